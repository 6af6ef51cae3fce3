#pragma once
// The dialog sheet: a card centred over a scrim with an optional titled
// header band, a scrolling body and an optional footer band, dismissed by its
// close button, Escape or a click outside the card. The sheet keeps no open
// state: it is open exactly while its caller presents it in every pass.
//
// Usage, every pass while the dialog is shown:
//
//   arvel_kit::SheetOptions o;
//   o.id = dialog_id;
//   o.header = arvel_kit::SheetBare{true};   // or SheetTitled{icon, tone, true, title, subtitle}
//   o.width = 460.0f;
//   o.close_label = std::string(strings[1]);
//   std::uint8_t choice = 0;                  // the footer writes its decision here
//   auto r = arvel_kit::sheet::present(
//       ctx, o, [&](gui_core::Ui& body) { /* draw the body */ return 0; },
//       [&](gui_core::Ui& footer) {
//         footer.right_to_left([&](gui_core::Ui& row) {
//           if (arvel_kit::button::show(row, save).clicked) choice = 2;
//         });
//       });
//   // Report a decision once even when this pass is thrown away:
//   choice = arvel_kit::decision::report_choice(ctx, dialog_id.with("decision"), 0, choice);
//   if (r.dismissed) { /* close */ }
//
// The body runs first, then the footer, both in every pass (also in passes
// the GUI discards); read what the footer wrote only after present returns.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "arvel_kit/dialogs/motion/timeline.hpp"
#include "arvel_kit/icons.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

// No header band; the close button, when wanted, floats in the top-right corner.
struct SheetBare {
  bool close_button = false;
};

// A header band with an icon tile, a title, an optional subtitle and an
// optional close button at its right end.
struct SheetTitled {
  Icon icon = kNoIcon;
  Tone tone = Tone::Neutral;
  bool close_button = false;
  std::string title;
  std::optional<std::string> subtitle;
};

using SheetHeader = std::variant<SheetBare, SheetTitled>;

struct SheetOptions {
  gui_core::Id id;
  SheetHeader header = SheetBare{};
  // Wanted card width; not a number means the available width.
  float width = std::numeric_limits<float>::quiet_NaN();
  std::optional<float> max_height;
  std::string close_label;
  bool close_on_escape = true;
  bool close_on_click_outside = true;
  // No entrance; the first (sizing) pass is discarded so the first frame
  // shown is already laid out.
  bool instant = false;
  std::optional<gui_core::Id> shake_id;
};

template <class R>
struct SheetResponse {
  R inner{};
  gui_core::Rect rect;
  // True only in the pass that saw the close button, Escape or a click outside.
  bool dismissed = false;
};

struct CardLimits {
  float width = 0.0f;
  float height = 0.0f;
};

// What the presenter hands to the area's content in one pass.
struct SheetPass {
  const SheetOptions* options = nullptr;
  Theme theme;
  DialogEntrance entrance;
  gui_core::Rect window;
  float width = 0.0f;
  float height_limit = 0.0f;
  float footer_height = 0.0f;
  // The area has no remembered size yet: it is laid out but not shown.
  bool sizing = false;
  bool* dismissed = nullptr;
  const std::function<void(gui_core::Ui&)>* body = nullptr;
  const std::function<void(gui_core::Ui&)>* footer = nullptr;
};

namespace sheet {

inline constexpr std::string_view kAreaSalt = "dialog";
inline constexpr std::string_view kFooterSalt = "dk-footer-h";
inline constexpr std::string_view kBodyScrollSalt = "dk-body-scroll";
inline constexpr std::string_view kMeasureReason = "measure arvel_kit::dialogs sheet before presenting workspace";
inline constexpr float kDefaultFooterHeight = 58.0f;

// Card width and height limit in a window of `window` points.
CardLimits card_limits(gui_core::Vec2 window, float width, std::optional<float> max_height);
// The body's scrolling limit from the card's height limit and the band sizes.
float body_height_limit(float height_limit, float header_height, float top_margin, float bottom_margin,
                        float footer_height);

// The presenter without its result type; `present` below wraps it.
SheetResponse<std::monostate> present_erased(gui_core::Context& ctx, const SheetOptions& options,
                                             const std::function<void(gui_core::Ui&)>& body,
                                             const std::function<void(gui_core::Ui&)>* footer);

// The area's content: scrim, shadow, card, outline and floating close
// button. Returns the card rectangle.
gui_core::Rect body(gui_core::Ui& area, const SheetPass& pass);

// Header band; returns the band's height (0 when bare) and the body's top margin.
std::pair<float, float> header_band(gui_core::Ui& ui, const SheetHeader& header, const Theme& t,
                                    std::string_view close_label, bool& dismissed, float width);
// The floating close button of a bare sheet.
void close_button_slot(gui_core::Ui& ui, gui_core::Rect card, std::string_view close_label, bool& dismissed);
// Whether the backdrop saw a primary click outside the card (edges are inside).
bool clicked_outside(const gui_core::Context& ctx, const gui_core::Response& backdrop, gui_core::Rect card);
// Registers `layer` as the modal layer; true when it is now the topmost one.
bool claim_modal_layer(gui_core::Context& ctx, gui_core::LayerId layer);
std::optional<float> load_footer_height(const gui_core::Context& ctx, gui_core::Id key);
void paint_scrim(gui_core::Context& ctx, gui_core::Ui& ui, const Theme& t, float opacity);

namespace detail {
template <class Body>
using BodyResult = std::conditional_t<std::is_void_v<std::invoke_result_t<Body&, gui_core::Ui&>>, std::monostate,
                                      std::invoke_result_t<Body&, gui_core::Ui&>>;

template <class Body, class R>
std::function<void(gui_core::Ui&)> run_into(Body& body, std::optional<R>& inner) {
  return [&body, &inner](gui_core::Ui& ui) {
    if constexpr (std::is_void_v<std::invoke_result_t<Body&, gui_core::Ui&>>) {
      body(ui);
      inner.emplace();
    } else {
      inner.emplace(body(ui));
    }
  };
}

template <class R>
SheetResponse<R> respond(const SheetResponse<std::monostate>& r, std::optional<R>& inner) {
  return SheetResponse<R>{inner ? std::move(*inner) : R{}, r.rect, r.dismissed};
}
}  // namespace detail

template <class Body, class Footer>
auto present(gui_core::Context& ctx, const SheetOptions& options, Body&& body, Footer&& footer) {
  std::optional<detail::BodyResult<Body>> inner;
  const std::function<void(gui_core::Ui&)> run_footer = [&footer](gui_core::Ui& ui) { footer(ui); };
  return detail::respond(present_erased(ctx, options, detail::run_into(body, inner), &run_footer), inner);
}

template <class Body>
auto present(gui_core::Context& ctx, const SheetOptions& options, Body&& body) {
  std::optional<detail::BodyResult<Body>> inner;
  return detail::respond(present_erased(ctx, options, detail::run_into(body, inner), nullptr), inner);
}

}  // namespace sheet
}  // namespace arvel_kit
