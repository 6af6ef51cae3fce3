#pragma once
// A row of labelled segments bound to a caller's index, with a fading
// selection indicator per segment and arrow-key navigation.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "arvel_kit/components/control_size.hpp"
#include "arvel_kit/icons.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit {

struct SegmentedControlOptions {
  // The natural width of the segments when absent.
  std::optional<float> width;
  // Combined with the region's id.
  gui_core::Id id;
  bool focus_on_click = true;
  ControlSize size = ControlSize::Auto;
};

struct Segment {
  std::string label;
  Icon icon = kNoIcon;
  bool enabled = true;
};

struct SegmentKeys {
  bool acted = false;
  std::size_t position = 0;
};

namespace segmented_control {
// Writes a newly chosen index into `current`; the result is the union of the
// control's and every segment's, marked changed when the index changed.
gui_core::Response show(gui_core::Ui& ui, const SegmentedControlOptions& options, std::size_t& current,
                        std::span<const Segment> segments);
// One segment: indicator, icon, label and focus ring. `ui` is the control's
// region; a segment whose result is disabled in an enabled region is faded.
void paint_selection(gui_core::Ui& ui, gui_core::Rect control, gui_core::Rect segment, const Theme& t,
                     float text_size, std::uint8_t indicator_radius, std::string_view label, Icon icon, bool current,
                     const gui_core::Response& r);
// The focused segment's keys, taken from the viewport's input: ArrowRight,
// ArrowLeft, Home or End without modifiers, the first found in that order.
// `position` is the focused segment among the `enabled` indices.
SegmentKeys handle_keys(gui_core::Context& ctx, std::size_t position, std::span<const std::size_t> enabled);
}  // namespace segmented_control

}  // namespace arvel_kit
