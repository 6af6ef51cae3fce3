// Panels and the bands they take off a region.

#include "gui_core/panel.hpp"

#include <algorithm>
#include <cmath>

namespace gui_core {

// Cuts bands off what is left of a region and runs a panel's content inside its band. A top band
// moves the cursor and the upper edge down, a bottom band raises the lower edge, and the rest runs
// the cursor to the end, so the central panel goes last or later bands get no height. A height
// beyond the space left is cut to it; a negative or non-finite one counts as 0.
Rect Ui::take_top(float height) {
  const float h = std::isfinite(height) ? std::max(height, 0.0f) : 0.0f;
  const Rect band{{max_rect_.min.x, cursor_.y}, {max_rect_.max.x, std::max(cursor_.y, std::min(cursor_.y + h, max_rect_.max.y))}};
  cursor_.y = band.max.y;
  max_rect_.min.y = band.max.y;
  used_ = used_.union_with(band);
  return band;
}

Rect Ui::take_bottom(float height) {
  const float h = std::isfinite(height) ? std::max(height, 0.0f) : 0.0f;
  // With the lower edge at 100 and the cursor at 80, a height of 30 gives 80 to 100, not 70 to
  // 100, so the band can't overlap those taken from the top.
  const Rect band{{max_rect_.min.x, std::max(cursor_.y, std::min(max_rect_.max.y - h, max_rect_.max.y))}, max_rect_.max};
  max_rect_.max.y = band.min.y;
  used_ = used_.union_with(band);
  return band;
}

Rect Ui::take_rest() {
  const Rect rest{{max_rect_.min.x, cursor_.y}, {max_rect_.max.x, std::max(cursor_.y, max_rect_.max.y)}};
  cursor_.y = rest.max.y;
  used_ = used_.union_with(rest);
  return rest;
}

namespace panel {
namespace {

Response framed(Ui& ui, Id id, Rect band, const Frame& f, const std::function<void(Ui&)>& body) {
  const Response r = ui.interact(band, id, Sense::hover());
  // Recorded before the body runs, so it lies behind the content.
  if (f.fill.a > 0 || !f.stroke.is_empty()) ui.painter().rect(band, f.radius, f.fill, f.stroke);
  const Margin& m = f.inner_margin;
  const Vec2 min{band.min.x + m.left, band.min.y + m.top};
  // Margins wider than the band give an empty rectangle, not an inverted one: 20 wide with 15 on
  // each side runs from 15 to 15.
  const Rect inner{min, {std::max(min.x, band.max.x - m.right), std::max(min.y, band.max.y - m.bottom)}};
  // The margins are the panel's too: content may paint into them, not past them.
  const Rect clip = ui.clip_rect().intersect(band);
  ui.child_in_place(id, inner, [&](Ui& content) {
    content.set_clip_rect(clip);
    body(content);
  });
  return r;
}

}  // namespace

Response top(Ui& ui, const PanelOptions& o, const std::function<void(Ui&)>& body) {
  return framed(ui, o.id, ui.take_top(o.height), o.frame, body);
}

Response bottom(Ui& ui, const PanelOptions& o, const std::function<void(Ui&)>& body) {
  return framed(ui, o.id, ui.take_bottom(o.height), o.frame, body);
}

Response central(Ui& ui, Id id, const Frame& frame, const std::function<void(Ui&)>& body) {
  return framed(ui, id, ui.take_rest(), frame, body);
}

}  // namespace panel
}  // namespace gui_core
