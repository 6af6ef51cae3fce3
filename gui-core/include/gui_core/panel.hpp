#pragma once
// Panels: bands of exact height taken off the top and bottom of a top-down
// region, and the central panel over what they leave. Each draws a frame
// (fill, outline, corners) and runs its content inside the frame's margins,
// clipped to the band, so content never spills under a neighbouring panel.
// Place the top and bottom panels before the central one.

#include <functional>

#include "gui_core/ui.hpp"

namespace gui_core {

struct Margin {
  float left = 0.0f;
  float right = 0.0f;
  float top = 0.0f;
  float bottom = 0.0f;
  static constexpr Margin same(float m) { return {m, m, m, m}; }
  static constexpr Margin symmetric(float x, float y) { return {x, x, y, y}; }
  friend constexpr bool operator==(const Margin&, const Margin&) = default;
};

struct Frame {
  Margin inner_margin;
  Color32 fill;
  Stroke stroke;
  CornerRadius radius;
};

struct PanelOptions {
  // The content's ids derive from it, whatever was drawn before the panel.
  Id id;
  // The band's height, margins included (less only where the region is smaller).
  float height = 0.0f;
  Frame frame;
};

namespace panel {

// The returned response covers the whole band (hover only).
Response top(Ui& ui, const PanelOptions& options, const std::function<void(Ui&)>& body);
Response bottom(Ui& ui, const PanelOptions& options, const std::function<void(Ui&)>& body);
// What the other panels left of the region.
Response central(Ui& ui, Id id, const Frame& frame, const std::function<void(Ui&)>& body);

}  // namespace panel
}  // namespace gui_core
