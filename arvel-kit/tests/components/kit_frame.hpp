#pragma once
// Headless frames with the kit's theme installed that also keep the theme and
// output of the last frame; shapes are read back as in widget_harness.hpp.

#include <functional>
#include <variant>
#include <vector>

#include "arvel_kit/theme.hpp"
#include "gui_core/headless.hpp"
#include "widget_harness.hpp"

namespace arvel_kit::testing {

struct KitFrame {
  explicit KitFrame(Appearance appearance = Appearance::Dark, bool reduced_motion = false)
      : request(theme::make_request(appearance, Accent::Blue, true, reduced_motion)) {}
  // With another pass limit than the program's.
  KitFrame(Appearance appearance, bool reduced_motion, std::size_t pass_limit)
      : request(theme::make_request(appearance, Accent::Blue, true, reduced_motion)), ctx(passes(pass_limit)) {}

  static gui_core::ContextOptions passes(std::size_t limit) {
    gui_core::ContextOptions o;
    o.pass_limit = limit;
    return o;
  }

  ThemeRequest request;
  gui_core::Context ctx;
  gui_core::headless::Script script{ctx, 1.0, 1.0 / 60.0, {800, 600}};
  Theme theme;
  gui_core::FrameOutput out;

  gui_core::FrameOutput& frame(std::vector<gui_core::Event> events, const std::function<void(gui_core::Ui&)>& body) {
    out = script.frame(std::move(events), [&](gui_core::Ui& root) {
      theme = theme::apply_each_frame(request, root);
      body(root);
    });
    return out;
  }
  gui_core::FrameOutput& idle(const std::function<void(gui_core::Ui&)>& body) { return frame({}, body); }

  // Every shape of the last frame, layers in paint order.
  std::vector<gui_core::Shape> shapes() const { return all_shapes(ctx); }
};

inline gui_core::Color32 white_at(std::uint8_t alpha) { return gui_core::Color32::from_rgba_unmultiplied(255, 255, 255, alpha); }
inline gui_core::Color32 black_at(std::uint8_t alpha) { return gui_core::Color32::from_rgba_unmultiplied(0, 0, 0, alpha); }

}  // namespace arvel_kit::testing
