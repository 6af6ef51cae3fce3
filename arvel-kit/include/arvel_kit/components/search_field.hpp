#pragma once
// The search field: a rounded single-line input bound to the caller's query,
// with a leading search icon, a clear control, an optional key-cap hint and
// a focus halo. Escape clears, then leaves; while an input method composes,
// Escape is the input method's.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "arvel_kit/components/control_size.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

struct SearchFieldOptions {
  // 280 when absent.
  std::optional<float> width;
  gui_core::Id id;
  // The caller's text, edited in place.
  std::string* query = nullptr;
  std::string placeholder;
  std::string clear_label;
  // The placeholder when absent.
  std::optional<std::string> accessible_label;
  std::optional<std::string> shortcut_hint;
  ControlSize size = ControlSize::Auto;
};

struct SearchFieldResponse {
  // The text input's; changed when the text changed, also when cleared.
  gui_core::Response response;
  // The query was emptied this pass by Escape or by the clear control.
  bool cleared = false;
};

// The ids of one field, from its region and its caller's id.
struct SearchFieldIds {
  gui_core::Id base;
  gui_core::Id input;
  gui_core::Id composition;
  gui_core::Id clear;
  gui_core::Id lead;
  gui_core::Id focus;
};

// What the frame beneath the text is painted from.
struct SearchFrame {
  gui_core::Rect rect;
  float radius = 5.0f;
  // The focus emphasis 0..1.
  float focus = 0.0f;
  bool enabled = true;
  // The key cap's text, when it is to be shown.
  std::optional<std::string_view> keycap;
};

// Shapes reserved before the text input so the frame lies beneath the text.
using SearchFrameSlots = std::array<gui_core::ShapeSlot, 4>;

namespace search_field {

SearchFieldIds ids(const gui_core::Ui& ui, gui_core::Id id);
SearchFieldResponse show(gui_core::Ui& ui, const SearchFieldOptions& o);
// Empties the query of the text input `input` as one undoable step.
void clear(gui_core::Context& ctx, gui_core::Id input, std::string& query);
SearchFrameSlots reserve_frame(gui_core::Painter& p);
void paint_frame(gui_core::Painter& p, const SearchFrameSlots& slots, const Theme& t, const SearchFrame& f);
// The key cap with its right edge at `right`, centred on `cy`; returns its width.
float paint_keycap(gui_core::Painter& p, const Theme& t, std::string_view hint, float right, float cy);
float keycap_text_width(const gui_core::Painter& p, std::string_view hint);

}  // namespace search_field
}  // namespace arvel_kit
