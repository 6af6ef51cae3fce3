/*
 * Draws a toggle in a headless window, feeds it scripted pointer and key events, and judges it by
 * the returned Response and the shapes it painted. Each test wraps toggle::show in a body lambda
 * over its own bool, which the toggle flips in place, so the same state carries from frame to
 * frame. Most run an idle frame first, then send events at (10, 10), a point inside the widget.
 * Shapes are those of the latest frame, so each check has to come before the next one is run.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "arvel_kit/components/toggle.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "widget_harness.hpp"

namespace arvel_kit {
namespace {

using gui_core::Color32;
using gui_core::Key;
using gui_core::PathShape;
using gui_core::Response;
using gui_core::TextShape;
using gui_core::Ui;
using gui_core::Vec2;
using gui_core::headless::key;
using gui_core::headless::move;
using gui_core::headless::press;
using gui_core::headless::release;
using testing::Harness;

struct Knob {
  Vec2 centre;
  float radius = 0.0f;
};

// The white disc; its shadow is the black one beneath.
std::optional<Knob> knob(const Harness& h) {
  // The first closed white path wins. Its outline points average out to the centre, and the
  // distance from there to the first point gives the radius.
  for (const auto& p : h.shapes<PathShape>()) {
    // Skipping paths without points keeps the division by the point count and the read of
    // points[0] below valid.
    if (!p.closed || p.fill != Color32::white() || p.points.empty()) continue;
    Vec2 sum = std::accumulate(p.points.begin(), p.points.end(), Vec2{});
    const Vec2 c = sum * (1.0f / static_cast<float>(p.points.size()));
    return Knob{c, gui_core::distance(c, p.points[0])};
  }
  return std::nullopt;
}

TEST(ToggleSize, WidthAndHeight) {
  struct Case {
    const char* what;
    std::string label;
    bool show_label;
    ControlSize size;
    bool comfortable;
    float extra;  // beyond the label width; 38 means no label
    float height;
  };
  // The first row, for example, expects the measured width of "Metronome" plus 49, and a height of
  // 28.
  const Case cases[] = {
      {"label shown", "Metronome", true, ControlSize::Auto, true, 49, 28},
      {"label hidden: 38 whatever the label", "Metronome", false, ControlSize::Large, true, 38, 34},
      {"empty label", "", true, ControlSize::Auto, false, 38, 24},
      {"small", "Loop", true, ControlSize::Small, true, 49, 24},
  };
  for (const auto& c : cases) {
    Harness h;
    // The harness installs the theme from `request` at the start of each frame, so the density has
    // to be set before the first one runs.
    h.request = theme::make_request(Appearance::Dark, Accent::Blue, c.comfortable, false);
    bool value = false;
    Response r;
    h.idle([&](Ui& ui) { r = toggle::show(ui, {c.label, value, c.size, c.show_label}); });
    // Auto has no font size of its own. It is resolved against the theme the frame has just
    // installed, and the result picks 12, 13 or 13.5.
    const ControlSize s = control_size::resolve(c.size, h.theme());
    const float text = s == ControlSize::Large ? 13.5f : s == ControlSize::Medium ? 13.0f : 12.0f;
    // Here 38 doubles as the marker for a row without a label. Such rows skip measuring, since a
    // hidden "Metronome" must add nothing to the width.
    const float lw = c.extra == 38 ? 0.0f
                                   : h.ctx.layout_no_wrap(c.label, {text, gui_core::FontFamily::Proportional},
                                                          Color32::white())->size().x;
    EXPECT_FLOAT_EQ(r.rect.width(), lw + c.extra) << c.what;
    EXPECT_EQ(r.rect.height(), c.height) << c.what;
  }
}

TEST(ToggleLabel, HiddenLabelIsOnlyTheHoverText) {
  for (const bool shown : {true, false}) {
    Harness h;
    bool value = false;
    auto body = [&](Ui& ui) { toggle::show(ui, {"Follow playback", value, ControlSize::Auto, shown}); };
    h.idle(body);
    h.frame({move({10, 10})}, body);
    // Frames advance 0.016 s, so 40 of them hold the pointer still for about 0.64 s.
    for (int i = 0; i < 40; ++i) h.idle(body);  // past the tooltip delay
    std::size_t in_tooltip = 0;
    std::size_t beside = 0;
    for (const auto& [layer, list] : h.ctx.shapes_in_paint_order()) {
      for (const auto& s : list) {
        const auto* t = std::get_if<TextShape>(&s.kind);
        if (t == nullptr || t->galley->text != "Follow playback") continue;
        // The layer tells the two uses of the text apart: a shown label must never be repeated in
        // a tooltip, and a hidden one must appear there exactly once.
        ++(layer.order == gui_core::Order::Tooltip ? in_tooltip : beside);
      }
    }
    EXPECT_EQ(beside, shown ? 1u : 0u);
    EXPECT_EQ(in_tooltip, shown ? 0u : 1u);
  }
}

TEST(ToggleActivation, ClickAndSpaceFlipOnceAndSpaceIsConsumed) {
  Harness h;
  bool value = false;
  Response r;
  std::size_t spaces = 0;
  auto body = [&](Ui& ui) {
    r = toggle::show(ui, {"Loop", value, ControlSize::Auto, true});
    // Counted after the toggle has run in the same pass, so a Space press it had left for other
    // widgets would show up here.
    spaces = testing::key_presses(ui.ctx(), Key::Space);
  };
  h.idle(body);
  EXPECT_FALSE(r.changed);
  h.frame({move({10, 10}), press({10, 10}), release({10, 10})}, body);
  EXPECT_TRUE(value);
  EXPECT_TRUE(r.changed);
  h.idle(body);
  EXPECT_FALSE(r.changed);
  // Nothing but the click above has given the toggle focus, so this key press relies on it.
  h.frame({key(Key::Space)}, body);
  EXPECT_FALSE(value);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(spaces, 0u);
  EXPECT_EQ(h.ctx.a11y_events().back().info.role, gui_core::A11yRole::CheckBox);
  // The latest accessibility event must carry the state after the second flip, which is off again.
  EXPECT_EQ(h.ctx.a11y_events().back().info.selected, false);
}

TEST(ToggleKnob, TravelsFrom12To26AndShrinksWhilePressed) {
  // Both motion settings start and end at the same offsets; they differ only in the first frame
  // after the release.
  for (const bool reduced : {false, true}) {
    Harness h;
    h.request = theme::make_request(Appearance::Light, Accent::Blue, true, reduced);
    bool value = false;
    Response r;
    auto body = [&](Ui& ui) { r = toggle::show(ui, {"Loop", value, ControlSize::Auto, true}); };
    h.idle(body);
    auto k = knob(h);
    ASSERT_TRUE(k);
    EXPECT_NEAR(k->centre.x - r.rect.min.x, 12.0f, 0.01f);
    EXPECT_NEAR(k->radius, 7.0f, 0.01f);

    // Pressed but not released, so the value has not flipped yet. The knob must already be down
    // from 7 to 6 in this very frame, even with motion on.
    h.frame({move({10, 10}), press({10, 10})}, body);
    EXPECT_NEAR(knob(h)->radius, 6.0f, 0.01f) << "held down";
    h.frame({release({10, 10})}, body);
    ASSERT_TRUE(value);
    const float first = knob(h)->centre.x - r.rect.min.x;
    if (reduced) {
      EXPECT_NEAR(first, 26.0f, 0.01f);
    } else {
      // With motion on, the first frame must still be more than half a point short of the end,
      // which proves the knob slides instead of jumping.
      EXPECT_LT(first, 26.0f - 0.5f);
    }
    EXPECT_NEAR(knob(h)->radius, 7.0f, 0.01f);
    for (int i = 0; i < 10; ++i) h.idle(body);  // 0.16 s
    EXPECT_NEAR(knob(h)->centre.x - r.rect.min.x, 26.0f, 0.01f);
  }
}

TEST(ToggleHover, HaloIsTheAccentScaledInLinearLight) {
  Harness h;
  // Reduced motion is on, so the halo can be compared at its final colour in the first hovered
  // frame.
  h.request = theme::make_request(Appearance::Dark, Accent::Blue, true, true);
  bool value = false;
  auto body = [&](Ui& ui) { toggle::show(ui, {"Loop", value, ControlSize::Auto, true}); };
  h.idle(body);
  h.frame({move({10, 10})}, body);
  // The halo is recognised by its stroke, 1.0 wide and outside the rectangle. The focus ring is
  // also outside but 1.5 wide, so it is not collected.
  std::vector<Color32> halos;
  for (const auto& s : h.shapes<gui_core::RectShape>())
    if (s.stroke.width == 1.0f && s.stroke_kind == gui_core::StrokeKind::Outside) halos.push_back(s.stroke.color);
  ASSERT_EQ(halos.size(), 1u);
  EXPECT_EQ(halos[0], color::scale_linear(h.theme().accent, 0.35f));
}

TEST(ToggleFocus, RingOnlyWhileTheWindowIsFocused) {
  Harness h;
  bool value = false;
  Response r;
  auto body = [&](Ui& ui) { r = toggle::show(ui, {"Loop", value, ControlSize::Auto, true}); };
  // Counts in the latest frame only, so it is called after each frame whose ring matters.
  auto rings = [&] {
    std::size_t n = 0;
    for (const auto& s : h.shapes<gui_core::RectShape>())
      n += s.stroke.width == 1.5f && s.stroke_kind == gui_core::StrokeKind::Outside ? 1 : 0;
    return n;
  };
  h.idle(body);
  h.frame({move({10, 10}), press({10, 10}), release({10, 10})}, body);
  // Moving the pointer far off leaves focus as the only reason for an outline.
  h.frame({move({500, 500})}, body);
  EXPECT_EQ(rings(), 1u);
  h.frame({gui_core::WindowFocusEvent{false}}, body);
  EXPECT_EQ(rings(), 0u);
}

}  // namespace
}  // namespace arvel_kit
