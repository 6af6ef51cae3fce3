#pragma once
// Scroll areas: what a caller asks of one and what it tells back. The area
// itself is Ui::scroll_area.

#include <limits>
#include <optional>

#include "gui_core/geometry.hpp"
#include "gui_core/id.hpp"

namespace gui_core {

class Context;
struct Style;

struct ScrollAreaOptions {
  // Combined with the parent region's id into the area's id.
  Id id;
  bool horizontal = false;
  bool vertical = true;
  // The area is at most this large, and at most what the region has left.
  Vec2 max_size{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
  // Shrink the area to its content where the content is smaller.
  bool shrink_width = false;
  bool shrink_height = true;
  // Bars on the scrolling axes even while the content fits.
  bool always_show_bars = false;
  // Offsets to show from this pass on (following the playhead); the others
  // stay as the user left them.
  std::optional<float> offset_x;
  std::optional<float> offset_y;
};

struct ScrollAreaOutput {
  // Where the area keeps its state (scroll::set_offset).
  Id id;
  // The offset after this pass's wheel and bar input, which the next pass shows.
  Vec2 offset;
  // The part of the content shown, on screen: the area less its bars'
  // room. The content's region is clipped to it.
  Rect viewport;
  // The whole area, bars included.
  Rect rect;
  Vec2 content_size;
};

namespace scroll {
// The area's offset as stored, for an area id of ScrollAreaOutput.
Vec2 offset(const Context& ctx, Id area);
// Stores an offset for the area's next pass (kept inside the content then).
void set_offset(Context& ctx, Id area, Vec2 offset);
// The room a bar takes beside the content: none where bars float over it.
float bar_reserve(const Style& style);
}  // namespace scroll

}  // namespace gui_core
