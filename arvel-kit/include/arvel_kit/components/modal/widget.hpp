#pragma once
// The kit's generic centred dialog card for the application's own dialogs:
// a titled header with an optional tone badge and close button, a scrolling
// body and an optional footer, over a scrim that takes every click outside
// the card, so nothing beneath the modal sees them.
//
//   arvel_kit::ModalOptions o;
//   o.id = id; o.title = "Tempo"; o.close_label = "Close";
//   auto r = arvel_kit::modal::show(ctx, o, [&](gui_core::Ui& body) { ... },
//                                   [&](gui_core::Ui& footer) { ... });
//   if (r.dismissed) close();

#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "arvel_kit/icons.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

struct ModalOptions {
  gui_core::Id id;
  std::string title;
  std::optional<std::string> subtitle;
  std::string close_label;
  // Wanted card width; not a number means the available width.
  float width = std::numeric_limits<float>::quiet_NaN();
  std::optional<float> max_height;
  Icon icon = kNoIcon;
  // Tint of the header badge; `Tone::None` hides the badge.
  Tone tone = Tone::None;
  bool show_close_button = true;
  bool close_on_click_outside = true;
  bool close_on_escape = true;
  bool instant = false;
};

struct ModalResponse {
  gui_core::Rect rect;
  bool dismissed = false;
};

struct ModalHeader {
  std::string_view title;
  const std::optional<std::string>* subtitle = nullptr;
  std::string_view close_label;
  Icon icon = kNoIcon;
  Tone tone = Tone::None;
  bool show_close_button = true;
};

namespace modal {

inline constexpr std::string_view kAreaSalt = "dialog";
inline constexpr std::string_view kFooterSalt = "footer-height";
inline constexpr std::string_view kBodySalt = "modal-body";
inline constexpr std::string_view kMeasureReason = "measure startup dialog before presenting the workspace";
inline constexpr float kDefaultFooterHeight = 54.0f;

// The part of the window a modal may use.
gui_core::Rect viewport_rect(const gui_core::Context& ctx);
// Card width and height limit inside a usable rectangle of `usable` points.
gui_core::Vec2 card_limits(gui_core::Vec2 usable, float width, std::optional<float> max_height);
// The body's scrolling limit.
float body_height_limit(float height_limit, float header_height, float footer_height, bool has_footer);

ModalResponse show(gui_core::Context& ctx, const ModalOptions& options, const std::function<void(gui_core::Ui&)>& body,
                   const std::function<void(gui_core::Ui&)>& footer = {});

// The header band; returns the band's rectangle.
gui_core::Rect show_chrome(gui_core::Ui& ui, const Theme& t, const ModalHeader& header, bool& dismissed, float width);

}  // namespace modal
}  // namespace arvel_kit
