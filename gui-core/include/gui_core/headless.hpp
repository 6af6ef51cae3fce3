#pragma once
// Headless frames: no window and no renderer, a scripted clock that
// advances by a fixed step, and helpers that build input events. Tests,
// benchmarks and tools drive a context through it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui_core/ui.hpp"

namespace gui_core::headless {

struct Script {
  Context& ctx;
  double time = 1.0;
  double step = 1.0 / 60.0;
  Vec2 screen{800, 600};

  FrameOutput frame(std::vector<Event> events, const std::function<void(Ui&)>& ui) {
    return ctx.run(input(std::move(events)), ui);
  }
  // A frame with per-frame logic before its passes; `close` brings the
  // window system's close request.
  FrameOutput frame(std::vector<Event> events, const std::function<void(Context&)>& logic,
                    const std::function<void(Ui&)>& ui, bool close = false) {
    RawInput in = input(std::move(events));
    in.close_requested = close;
    return ctx.run(std::move(in), logic, ui);
  }
  RawInput input(std::vector<Event> events) {
    RawInput in;
    in.time = time;
    in.screen_size = screen;
    in.events = std::move(events);
    time += step;
    return in;
  }
  FrameOutput idle(const std::function<void(Ui&)>& ui) { return frame({}, ui); }
};

inline Event move(Vec2 p) { return PointerMovedEvent{p}; }
// A button event at the frame's time, or at `time` on the script's clock.
inline Event press(Vec2 p, PointerButton b = PointerButton::Primary, std::optional<double> time = std::nullopt) {
  return PointerButtonEvent{p, b, true, {}, time};
}
inline Event release(Vec2 p, PointerButton b = PointerButton::Primary, std::optional<double> time = std::nullopt) {
  return PointerButtonEvent{p, b, false, {}, time};
}
inline Event key(Key k, Modifiers m = {}) { return KeyEvent{k, true, false, m}; }
inline Event files_hovered(std::optional<Vec2> p = std::nullopt) { return FilesHoveredEvent{p}; }
inline Event files_left() { return FilesHoverEndedEvent{}; }
inline Event files_dropped(std::vector<std::string> paths) { return FilesDroppedEvent{std::move(paths)}; }
inline Event text(std::string_view t) { return TextEvent{std::string(t)}; }

// The first text shape of the last frame that holds exactly `wanted`.
inline std::optional<TextShape> find_text(const Context& ctx, std::string_view wanted) {
  for (const auto& [layer, shapes] : ctx.shapes_in_paint_order())
    for (const auto& sh : shapes)
      if (const auto* t = std::get_if<TextShape>(&sh.kind); t != nullptr && t->galley->text == wanted) return *t;
  return std::nullopt;
}
inline bool painted_text(const Context& ctx, std::string_view wanted) { return find_text(ctx, wanted).has_value(); }

}  // namespace gui_core::headless
