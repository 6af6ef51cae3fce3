/*
 * Checks the zoom first as plain arithmetic and then through headless frames that feed scripted
 * events to the gesture and to the button row. The frame-driven tests build their own context and
 * script, so no input state carries over between tests. Several frames are often needed, because
 * held buttons, touches and layers from one pass affect the next. The two fixtures, one for a
 * scrolling score and one for the toolbar row, record positions while drawing, and the tests read
 * or click those afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <limits>
#include <optional>
#include <vector>

#include "arvel_kit/i18n/catalog.hpp"
#include "arvel_kit/i18n/window.hpp"
#include "arvel_kit/theme.hpp"
#include "arvel_notation_kit/components/staff/zoom.hpp"
#include "gui_core/headless.hpp"

namespace arvel_notation_kit {
namespace {

using gui_core::Context;
using gui_core::Event;
using gui_core::Modifiers;
using gui_core::Rect;
using gui_core::ScrollEvent;
using gui_core::ScrollUnit;
using gui_core::TouchEvent;
using gui_core::TouchPhase;
using gui_core::Ui;
using gui_core::Vec2;
using gui_core::ZoomEvent;
using gui_core::headless::move;
using gui_core::headless::press;
using gui_core::headless::release;
using gui_core::headless::Script;

// Movement is vertical only, and no modifier is held unless one is given.
ScrollEvent wheel(float dy, ScrollUnit unit, Modifiers m = {}) { return ScrollEvent{{0, dy}, unit, m}; }

TEST(StaffZoomSteps, TargetsFromTheStoredZoom) {
  struct Case {
    StaffZoom zoom;
    std::optional<StaffZoom> in;
    std::optional<StaffZoom> out;
  };
  // Stored values outside 550..2400 are included on purpose: 3000 goes out to 2400, not to 2000,
  // because the search starts from the stored number and not from a clamped one.
  const Case cases[] = {
      {1000, 1250, 750},
      {2400, std::nullopt, 2000},
      {550, 750, std::nullopt},
      {1100, 1250, 1000},  // between steps after a gesture
      {300, 550, std::nullopt},
      {3000, std::nullopt, 2400},
      {0, 550, std::nullopt},
      {65535, std::nullopt, 2400},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zoom::step_target(c.zoom, ZoomDirection::In), c.in) << c.zoom;
    EXPECT_EQ(zoom::step_target(c.zoom, ZoomDirection::Out), c.out) << c.zoom;
  }
  // Stepping in from the smallest step visits every step once.
  std::vector<StaffZoom> visited{STAFF_ZOOM_STEPS.front()};
  while (auto next = zoom::step_target(visited.back(), ZoomDirection::In)) visited.push_back(*next);
  // Comparing the whole sequence also proves the order and that no step is skipped. The loop above
  // ends because each target is greater than the last one visited.
  EXPECT_EQ(visited, std::vector<StaffZoom>(STAFF_ZOOM_STEPS.begin(), STAFF_ZOOM_STEPS.end()));
}

TEST(StaffZoomSteps, PercentReadsTheZoomAsClamped) {
  // The neighbours of a half show the rounding: 1234 gives 1239 / 10 = 123, while 1235 gives 1240
  // / 10 = 124. Out of range, 300 reads as 550 and so shows 55.
  const std::pair<StaffZoom, std::uint32_t> cases[] = {
      {1000, 100}, {1234, 123}, {1235, 124}, {1245, 125}, {300, 55}, {3000, 240}, {550, 55}, {2400, 240}, {1004, 100},
  };
  for (const auto& [z, p] : cases) EXPECT_EQ(zoom::percent(z), p) << z;
}

TEST(StaffZoomGesture, ScaledWithinTheRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    StaffZoom zoom;
    float factor;
    StaffZoom result;
  };
  // The factors zero, negative, infinite and NaN must still end inside the range. For example, -3
  // gives -3000, which is raised to 0 and then to 550, while 1.0006 gives 1000.6 and rounds to
  // 1001.
  const Case cases[] = {
      {2000, 1.5f, 2400},  // 3000 clamped
      {1000, 0.5f, 550},   // 500 clamped
      {1000, 1.1f, 1100},
      {1000, 1.0006f, 1001},
      {300, 2.0f, 1100},      // read as 550 first
      {3000, 0.5f, 1200},     // read as 2400 first
      {1000, 0.0f, 550},
      {1000, -3.0f, 550},
      {1000, inf, 2400},
      {1000, nan, 550},
  };
  for (const Case& c : cases) EXPECT_EQ(zoom::scaled(c.zoom, c.factor), c.result) << c.zoom << " x " << c.factor;
}

TEST(StaffZoomGesture, FactorOfThePass) {
  const Modifiers ctrl = Modifiers::ctrl_only();
  const Modifiers command{false, false, false, true};
  auto touch = [](std::uint64_t finger, TouchPhase phase, Vec2 pos) { return TouchEvent{1, finger, phase, pos}; };
  struct Case {
    const char* what;
    // One inner list per frame. Earlier frames set up state, such as a held button or resting
    // fingers, that the last frame is judged with.
    std::vector<std::vector<Event>> frames;
    float factor;  // in the last frame
  };
  // In the spreading case the fingers go from 20 to 30 apart, which gives 1.5. The Ctrl-wheel
  // event in the same frame must not add to it, since a pinch is returned before the events are
  // looked at.
  const Case cases[] = {
      {"nothing", {{}}, 1.0f},
      {"ctrl+wheel line", {{wheel(1, ScrollUnit::Line, ctrl)}}, std::exp2(36.0f / 220.0f)},
      {"command+wheel line out", {{wheel(-1, ScrollUnit::Line, command)}}, std::exp2(-36.0f / 220.0f)},
      {"ctrl+wheel page", {{wheel(1, ScrollUnit::Page, ctrl)}}, std::exp2(180.0f / 220.0f)},
      {"ctrl+wheel points", {{wheel(22, ScrollUnit::Point, ctrl)}}, std::exp2(0.1f)},
      {"wheel without ctrl", {{wheel(1, ScrollUnit::Line)}}, 1.0f},
      {"shift+wheel", {{wheel(1, ScrollUnit::Line, Modifiers::shift_only())}}, 1.0f},
      {"zoom events multiply", {{ZoomEvent{1.5f}, ZoomEvent{2.0f}}}, 3.0f},
      {"zoom and wheel combine", {{ZoomEvent{2.0f}, wheel(1, ScrollUnit::Line, ctrl)}}, 2.0f * std::exp2(36.0f / 220.0f)},
      {"primary held", {{press({5, 5})}, {wheel(1, ScrollUnit::Line, ctrl)}}, 1.0f},
      {"primary released in the pass", {{press({5, 5})}, {release({5, 5}), wheel(1, ScrollUnit::Line, ctrl)}}, 1.0f},
      {"two fingers spreading",
       {{touch(1, TouchPhase::Start, {100, 100}), touch(2, TouchPhase::Start, {120, 100})},
        {touch(2, TouchPhase::Move, {130, 100}), wheel(1, ScrollUnit::Line, ctrl)}},
       1.5f},
      {"two fingers resting", {{touch(1, TouchPhase::Start, {100, 100}), touch(2, TouchPhase::Start, {120, 100})}, {}},
       1.0f},
  };
  for (const Case& c : cases) {
    Context ctx;
    Script s{ctx};
    // Starts at a value no case expects, so a frame body that never ran would fail the comparison.
    float factor = 0.0f;
    // Every frame overwrites the factor, which leaves the one from the last frame.
    for (const auto& events : c.frames) s.frame(events, [&](Ui& root) { factor = zoom::pointer_zoom_factor(root.ctx()); });
    // Allows a few units of rounding, since the expected values are products and powers worked out
    // in floating point.
    EXPECT_FLOAT_EQ(factor, c.factor) << c.what;
  }
}

// A score of tall rows in a scroll area, with the gesture inside it.
struct Score {
  // Must stay declared before `script`, which is built from it; members are initialised in the
  // order of declaration.
  Context ctx;
  Script script{ctx};
  StaffZoom zoom = 1000;
  // Stands for the scroll position: the region starts at y 0, so a scroll of 48 puts the first row
  // at -48.
  float first_row_y = 0.0f;
  Rect score{{0, 0}, {400, 200}};
  bool cover_with_popup = false;

  void frame(std::vector<Event> events) {
    script.frame(std::move(events), [&](Ui& root) {
      root.child(score, [&](Ui& region) {
        region.scroll_area(gui_core::Id::from_str("score"), 200.0f, [&](Ui& in) {
          // Called inside the scroll area with the fixed rectangle of the score, not with the
          // rows, so the sensitive area does not move when the content scrolls.
          zoom::handle_zoom_gesture(in, score, zoom);
          // Twenty rows of 60 need at least 1200 points in a 200-point area, which leaves ample
          // room for a wheel movement to show up as scrolling.
          for (int i = 0; i < 20; ++i) {
            const auto r = in.allocate({380, 60}, gui_core::Sense::hover());
            if (i == 0) first_row_y = r.rect.min.y;
          }
        });
      });
      if (cover_with_popup) {
        // Covers 50..150 on both axes, so a pointer at (100, 100) is over the popup and not over
        // the score's own layer.
        root.ctx().show_area(gui_core::Id::from_str("popup"), gui_core::Order::Foreground, {50, 50},
                             [](Ui& p) { p.allocate({100, 100}, gui_core::Sense::hover()); });
      }
    });
  }
};

TEST(StaffZoomGesture, CtrlWheelOverTheScoreZoomsInsteadOfScrolling) {
  const Modifiers ctrl = Modifiers::ctrl_only();
  struct Case {
    const char* what;
    Vec2 pointer;
    std::vector<Event> input;
    bool popup = false;
    StaffZoom zoom;
    float scrolled;
  };
  // One line out multiplies by 2^(-36/220), about 0.8928, so 1000 becomes 893. The same wheel
  // movement without Ctrl scrolls 48 points, which shows that the zero in the first case comes
  // from the gesture clearing it.
  const Case cases[] = {
      {"ctrl+wheel zooms, no scroll", {100, 100}, {wheel(-1, ScrollUnit::Line, ctrl)}, false, 893, 0},
      {"wheel scrolls, no zoom", {100, 100}, {wheel(-1, ScrollUnit::Line)}, false, 1000, 48},
      {"outside the score nothing", {500, 100}, {wheel(-1, ScrollUnit::Line, ctrl)}, false, 1000, 0},
      {"pinch 1.00005 is no zoom", {100, 100}, {ZoomEvent{1.00005f}}, false, 1000, 0},
      {"pinch 1.25", {100, 100}, {ZoomEvent{1.25f}}, false, 1250, 0},
      {"a popup over the score takes it", {100, 100}, {wheel(-1, ScrollUnit::Line, ctrl)}, true, 1000, 0},
  };
  for (const Case& c : cases) {
    Score s;
    s.cover_with_popup = c.popup;
    // The popup is shown after the gesture has run in a pass, so the first pass cannot find it
    // under the pointer. These frames put pointer and layers in place before the input arrives.
    s.frame({move(c.pointer)});
    s.frame({move(c.pointer)});
    std::vector<Event> input = c.input;
    s.frame(input);
    // The row position is recorded while the area's content is laid out, so a scroll applied after
    // that needs one more pass to become visible.
    s.frame({});
    EXPECT_EQ(s.zoom, c.zoom) << c.what;
    EXPECT_EQ(s.first_row_y, -c.scrolled) << c.what;
  }
}

TEST(StaffZoomGesture, NoZoomWhileThePrimaryButtonIsHeld) {
  Score s;
  s.frame({move({100, 100})});
  s.frame({press({100, 100})});
  // The press came a frame earlier, so this pass holds no button event and only the remembered
  // button state can stop the zoom.
  s.frame({wheel(-1, ScrollUnit::Line, Modifiers::ctrl_only())});
  EXPECT_EQ(s.zoom, 1000);
}

TEST(StaffZoomGesture, OnlyInsideTheRegionsClip) {
  Context ctx;
  Script script{ctx};
  StaffZoom zoom = 1000;
  auto ui = [&](Ui& root) {
    root.child({{0, 0}, {200, 200}}, [&](Ui& region) {
      // Halves the visible part, so the rectangle passed to the gesture reaches 100 points below
      // what can be seen.
      region.set_clip_rect({{0, 0}, {200, 100}});
      zoom::handle_zoom_gesture(region, {{0, 0}, {200, 200}}, zoom);
    });
  };
  script.frame({move({50, 150}), ZoomEvent{2.0f}}, ui);
  EXPECT_EQ(zoom, 1000) << "the pointer is in the rectangle but clipped away";
  // The same event with the pointer at y 50, inside both the clip and the rectangle, doubles the
  // zoom. This shows that the position alone stopped the first frame.
  script.frame({move({50, 50}), ZoomEvent{2.0f}}, ui);
  EXPECT_EQ(zoom, 2000);
}

TEST(StaffZoomGesture, PinchWithTwoFingers) {
  Context ctx;
  Script script{ctx};
  StaffZoom zoom = 2000;
  auto touch = [](std::uint64_t finger, TouchPhase phase, Vec2 pos) { return TouchEvent{1, finger, phase, pos}; };
  auto ui = [&](Ui& root) { zoom::handle_zoom_gesture(root, {{0, 0}, {400, 400}}, zoom); };
  // The gesture needs a pointer position as well as touches, so the move places the pointer
  // between the fingers. Putting them down gives no change yet.
  script.frame({move({110, 100}), touch(1, TouchPhase::Start, {100, 100}), touch(2, TouchPhase::Start, {120, 100})}, ui);
  EXPECT_EQ(zoom, 2000);
  script.frame({touch(1, TouchPhase::Move, {95, 100}), touch(2, TouchPhase::Move, {125, 100})}, ui);
  EXPECT_EQ(zoom, 2400) << "1.5 x 2000 clamped";
  // The spread shrinks from 30 to 10 and is measured against the previous frame, not the start:
  // 2400 / 3 = 800, where 10/20 of the starting spread would give 1200. It also starts from the
  // clamped 2400, not from 3000.
  script.frame({touch(1, TouchPhase::Move, {105, 100}), touch(2, TouchPhase::Move, {115, 100})}, ui);
  EXPECT_EQ(zoom, 800) << "a third of the spread";
}

TEST(StaffZoomGesture, ClearScrollDeltaOnlyForTheCurrentViewport) {
  Context ctx;
  Script script{ctx};
  std::vector<Vec2> before;
  std::vector<Vec2> after;
  // Returns copies of the movements, so what is kept in `before` is not altered by the second
  // clear.
  auto deltas = [](const Context& c) {
    return c.with_events([](std::span<const Event> events) {
      std::vector<Vec2> out;
      for (const Event& e : events)
        if (const auto* s = std::get_if<ScrollEvent>(&e)) out.push_back(s->delta);
      return out;
    });
  };
  script.frame({wheel(3, ScrollUnit::Line), ScrollEvent{{2, 5}}}, [&](Ui& root) {
    // A foreign viewport id must leave the events alone. Reading the movements between the two
    // calls tells the effect of each apart.
    zoom::clear_scroll_delta(root.ctx(), gui_core::Id::from_str("another viewport"));
    before = deltas(root.ctx());
    zoom::clear_scroll_delta(root.ctx(), root.ctx().viewport_id());
    after = deltas(root.ctx());
  });
  EXPECT_EQ(before, (std::vector<Vec2>{{0, 3}, {2, 5}}));
  EXPECT_EQ(after, (std::vector<Vec2>{{0, 0}, {2, 0}})) << "the horizontal part stays";
}


namespace kit = arvel_kit;

// The control in a row of a region 400 wide, drawn frame by frame.
struct Toolbar {
  Context ctx;
  Script script{ctx};
  StaffZoom zoom = 1000;
  bool right_to_left = false;
  bool enabled = true;
  // Measured while drawing, so a frame must have run before left(), centre() or right() give
  // usable points.
  Rect row;
  gui_core::FrameOutput out;

  void frame(std::vector<Event> events = {}) {
    out = script.frame(std::move(events), [&](Ui& root) {
      kit::theme::apply_each_frame(
          kit::theme::make_request(kit::Appearance::Dark, kit::Accent::Blue, true, true), root);
      root.child({{0, 0}, {400, 60}}, [&](Ui& region) {
        // Wraps the whole row, so a disabled outer region can be tested apart from a step button
        // that disables itself.
        region.enabled_scope(enabled, [&](Ui& scope) {
          auto body = [&](Ui& r) {
            zoom::control(r, zoom, "Reset zoom");
            row = r.min_rect();
          };
          if (right_to_left) {
            scope.right_to_left(body);
          } else {
            scope.horizontal(body);
          }
        });
      });
    });
  }
  // `at` is fixed before these frames run, from the row of an earlier one. Press and release share
  // the last frame, so `out` afterwards belongs to the pass in which the click happened.
  void click(Vec2 at) {
    frame({move(at)});
    frame({gui_core::headless::press(at), gui_core::headless::release(at)});
  }
  // Five points in from the edge lands on the outermost button on that side, whichever direction
  // the row was laid out in.
  Vec2 left() const { return {row.min.x + 5, row.center().y}; }
  Vec2 centre() const { return row.center(); }
  Vec2 right() const { return {row.max.x - 5, row.center().y}; }
  // Gathers the text of all layers, so callers search it for one string and do not compare the
  // whole list.
  std::vector<std::string> texts() const {
    std::vector<std::string> out_texts;
    for (const auto& [layer, shapes] : ctx.shapes_in_paint_order())
      for (const auto& s : shapes)
        if (const auto* t = std::get_if<gui_core::TextShape>(&s.kind)) out_texts.push_back(t->galley->text);
    return out_texts;
  }
};

TEST(StaffZoomControl, StepsResetAndBoundsInBothRowDirections) {
  enum class Where { Left, Centre, Right };
  struct Case {
    StaffZoom zoom;
    Where where;
    StaffZoom result;
    const char* shown;  // before the click
  };
  // The left button means zoom out in both row directions, so one table serves both. At 300 it
  // stays 300: the label reads 55%, but no step lies below the stored value and nothing clamps it.
  const Case cases[] = {
      {1000, Where::Left, 750, "100%"},   {1000, Where::Right, 1250, "100%"},
      {1500, Where::Centre, 1000, "150%"}, {2400, Where::Right, 2400, "240%"},
      {2400, Where::Left, 2000, "240%"},  {550, Where::Left, 550, "55%"},
      {1100, Where::Left, 1000, "110%"},  {1100, Where::Right, 1250, "110%"},
      {300, Where::Right, 550, "55%"},    {300, Where::Left, 300, "55%"},
      {3000, Where::Left, 2400, "240%"},  {3000, Where::Right, 3000, "240%"},
      {1234, Where::Centre, 1000, "123%"}, {1235, Where::Centre, 1000, "124%"},
  };
  for (const bool rtl : {false, true}) {
    for (const Case& c : cases) {
      Toolbar t;
      t.right_to_left = rtl;
      t.zoom = c.zoom;
      t.frame();
      const auto shown = t.texts();
      EXPECT_NE(std::find(shown.begin(), shown.end(), c.shown), shown.end()) << c.zoom;
      const Vec2 at = c.where == Where::Left ? t.left() : c.where == Where::Right ? t.right() : t.centre();
      t.click(at);
      EXPECT_EQ(t.zoom, c.result) << c.zoom << (rtl ? " right to left" : " left to right");
      // Checked in both directions: a click on a disabled button must not ask for an immediate
      // repaint, and a real change must.
      EXPECT_EQ(t.out.repaint_after == 0.0, c.result != c.zoom) << "a repaint exactly when the zoom changed";
    }
  }
}

TEST(StaffZoomControl, StepButtonsDisabledAtTheBoundsAndNamedInTheLanguage) {
  struct Case {
    StaffZoom zoom;
    bool out_enabled;
    bool in_enabled;
  };
  const Case cases[] = {{2400, true, false}, {550, false, true}, {1000, true, true}, {3000, true, false}};
  for (const Case& c : cases) {
    Toolbar t;
    t.ctx.set_a11y_active(true);
    t.zoom = c.zoom;
    t.frame();
    std::map<std::string, bool> enabled;
    // Keyed by accessible label, so the lookups below also fail when a button has lost its name.
    for (const auto& [id, info] : t.ctx.a11y_nodes()) enabled[info.label.value_or("")] = info.enabled;
    EXPECT_EQ(enabled.at("Zoom out"), c.out_enabled) << c.zoom;
    EXPECT_EQ(enabled.at("Zoom in"), c.in_enabled) << c.zoom;
  }
  // At the default of 1000 both buttons have a target and would be enabled on their own, so only
  // the surrounding scope can disable them.
  Toolbar off;
  off.ctx.set_a11y_active(true);
  off.enabled = false;
  off.frame();
  for (const auto& [id, info] : off.ctx.a11y_nodes()) EXPECT_FALSE(info.enabled) << *info.label;
  off.click(off.right());
  EXPECT_EQ(off.zoom, 1000) << "a disabled region stays disabled";

  Toolbar de;
  de.ctx.set_a11y_active(true);
  // Stored before the frame, because the row looks up the active language in the context each time
  // it is drawn.
  kit::i18n::store_active_language(de.ctx, kit::CatalogLanguage::De);
  de.zoom = 1250;
  de.frame();
  const auto shown = de.texts();
  // German puts a no-break space between number and sign, so the plain "125%" would not match.
  EXPECT_NE(std::find(shown.begin(), shown.end(), "125\u00A0%"), shown.end());
  std::vector<std::string> labels;
  for (const auto& [id, info] : de.ctx.a11y_nodes()) labels.push_back(info.label.value_or(""));
  // The expected name is taken from the catalog, so a reworded translation does not break the
  // test. The step button only sets this text as its tooltip, and it has to arrive as the
  // accessible label too.
  EXPECT_NE(std::find(labels.begin(), labels.end(), std::string(kit::i18n::kit_text(kit::CatalogLanguage::De, "zoom.in"))),
            labels.end());
}

TEST(StaffZoomControl, KeyboardActivationSteps) {
  Toolbar t;
  t.frame();
  t.click(t.right());
  // Stops the test here if the click failed, since Enter depends on the focus that the click gave
  // and on a zoom of 1250 to step from.
  ASSERT_EQ(t.zoom, 1250);
  t.frame({gui_core::headless::key(gui_core::Key::Enter)});
  EXPECT_EQ(t.zoom, 1500) << "the focused zoom-in button steps again on Enter";
}

}  // namespace
}  // namespace arvel_notation_kit
