#pragma once
// A headless window for kit widget tests: each frame installs the theme of
// `request`, then runs the body in the root region; the shapes of the last
// pass are read back by kind.

#include <functional>
#include <span>
#include <variant>
#include <vector>

#include "arvel_kit/theme.hpp"
#include "gui_core/headless.hpp"

namespace arvel_kit::testing {

// Every shape of the last frame, layers in paint order.
inline std::vector<gui_core::Shape> all_shapes(const gui_core::Context& ctx) {
  std::vector<gui_core::Shape> out;
  for (const auto& [layer, list] : ctx.shapes_in_paint_order()) out.insert(out.end(), list.begin(), list.end());
  return out;
}

template <class T>
std::vector<T> of_kind(const std::vector<gui_core::Shape>& shapes) {
  std::vector<T> out;
  for (const auto& s : shapes)
    if (const auto* k = std::get_if<T>(&s.kind)) out.push_back(*k);
  return out;
}

struct Harness {
  gui_core::Context ctx;
  gui_core::headless::Script script{ctx};
  ThemeRequest request = theme::make_request(Appearance::Dark, Accent::Blue, true, false);

  gui_core::FrameOutput frame(std::vector<gui_core::Event> events, const std::function<void(gui_core::Ui&)>& body) {
    return script.frame(std::move(events), [&](gui_core::Ui& root) {
      theme::apply_each_frame(request, root);
      body(root);
    });
  }
  gui_core::FrameOutput idle(const std::function<void(gui_core::Ui&)>& body) { return frame({}, body); }
  Theme theme() const { return theme::for_ctx(ctx); }

  // Shapes of one kind from every layer, in paint order.
  template <class T>
  std::vector<T> shapes() const {
    return of_kind<T>(testing::all_shapes(ctx));
  }
  std::vector<gui_core::Shape> all_shapes() const { return testing::all_shapes(ctx); }
};

// Key events left in the pass after the widgets ran.
inline std::size_t key_presses(const gui_core::Context& ctx, gui_core::Key k) {
  return ctx.with_events([k](std::span<const gui_core::Event> events) {
    std::size_t n = 0;
    for (const auto& e : events)
      if (const auto* key = std::get_if<gui_core::KeyEvent>(&e); key != nullptr && key->pressed && key->key == k) ++n;
    return n;
  });
}

}  // namespace arvel_kit::testing
