/*
 * Tests the small pieces of state that controls keep between passes and frames: one-shot flags,
 * consumed key presses, pointer summaries, a rubber-band gesture, accessibility reports and ids.
 * Scripted events are fed to a headless frame, and the interface function reads or consumes them
 * there. A frame can run more than once when a pass asks to be discarded, so several tests record
 * one entry per pass to show that an event is neither lost nor reported twice.
 */
#include <gtest/gtest.h>

#include "arvel_kit/primitives/state.hpp"
#include "gui_core/headless.hpp"

namespace arvel_kit {
namespace {

using gui_core::Context;
using gui_core::Key;
using gui_core::Modifiers;
using gui_core::Ui;
using gui_core::Vec2;
using gui_core::headless::key;
using gui_core::headless::move;
using gui_core::headless::press;
using gui_core::headless::release;
using gui_core::headless::Script;

TEST(KitFlags, TakeTwiceAfterOneStore) {
  Context ctx;
  const Id id = Id::from_str("dk-prog-cancel");
  kit::store_flag(ctx, id, true);
  // Taking a flag also removes it, so the second call finds nothing, which differs from finding
  // false.
  EXPECT_EQ(kit::take_flag(ctx, id), true);
  EXPECT_EQ(kit::take_flag(ctx, id), std::nullopt);
}

TEST(KitLatch, EventOnADiscardedPassIsReportedOnceOnTheNextKeptPass) {
  Context ctx;
  Script s{ctx};
  const Id latch = Id::from_str("sheet").with("decision");
  std::vector<bool> reported;
  bool discard = true;
  bool fresh = true;
  auto ui = [&](Ui& root) {
    // The discard is requested before latch_flag is called, so the latch can tell that this pass
    // will be thrown away.
    if (discard && root.ctx().pass_index() == 0) root.ctx().request_discard("measure sheet");
    // The press is seen only in the first (discarded) pass.
    const bool seen = fresh && root.ctx().pass_index() == 0;
    // On a pass to be discarded the event is stored and false is returned; the next kept pass
    // takes the stored event and returns true, although it sees no press itself.
    reported.push_back(kit::latch_flag(root.ctx(), latch, seen));
  };
  s.idle(ui);
  EXPECT_EQ(reported, (std::vector<bool>{false, true}));
  fresh = false;
  discard = false;
  reported.clear();
  s.idle(ui);
  EXPECT_EQ(reported, (std::vector<bool>{false})) << "reported once, not again";
  // An event on a kept pass is reported at once and clears any latch.
  fresh = true;
  reported.clear();
  s.idle(ui);
  EXPECT_EQ(reported, (std::vector<bool>{true}));
  EXPECT_EQ(ctx.memory().read<bool>(latch), std::nullopt);
}

TEST(KitInput, ConsumptionAndModifierRules) {
  struct Case {
    const char* what;
    std::vector<gui_core::Event> events;
    std::function<bool(Context&)> op;
    bool result;
    std::size_t left;
  };
  auto enter = [](Context& c) { return input::consume_enter(c, c.viewport_id()); };
  auto escape = [](Context& c) { return input::consume_escape(c, c.viewport_id()); };
  auto save = [](Context& c) { return input::consume_command_s(c, c.viewport_id()); };
  // left is the number of events still in the queue after the call. It shows that a match removes
  // every press of that key, as with the two escapes, and that a rejected key stays for others to
  // handle.
  const Case cases[] = {
      {"ctrl+enter stays", {key(Key::Enter, Modifiers::ctrl_only())}, enter, false, 1},
      {"shift+enter counts", {key(Key::Enter, Modifiers::shift_only())}, enter, true, 0},
      {"alt+enter counts", {key(Key::Enter, {true, false, false, false})}, enter, true, 0},
      {"two escapes, one call", {key(Key::Escape), key(Key::Escape), key(Key::Enter)}, escape, true, 1},
      {"release is not a press", {gui_core::KeyEvent{Key::Escape, false, false, {}}}, escape, false, 1},
      {"plain s is not save", {key(Key::S)}, save, false, 1},
      {"ctrl+s is save", {key(Key::S, Modifiers::ctrl_only())}, save, true, 0},
      {"other viewport untouched", {key(Key::Enter)},
       [](Context& c) { return input::consume_enter(c, Id::from_str("elsewhere")); }, false, 1},
  };
  for (const auto& c : cases) {
    Context ctx;
    Script s{ctx};
    bool result = false;
    std::size_t left = 0;
    // The operation and the count both run inside the frame, so the count sees the queue just as
    // the operation left it.
    s.frame(c.events, [&](Ui& ui) {
      result = c.op(ui.ctx());
      left = ui.ctx().with_events([](std::span<const gui_core::Event> e) { return e.size(); });
    });
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(left, c.left) << c.what;
  }
}

TEST(KitInput, ArrowsDownFirstThenUp) {
  Context ctx;
  Script s{ctx};
  std::vector<std::optional<int>> got;
  s.frame({key(Key::ArrowUp), key(Key::ArrowDown), key(Key::ArrowDown)}, [&](Ui& ui) {
    for (int i = 0; i < 3; ++i) got.push_back(input::consume_arrows_vertical(ui.ctx(), ui.ctx().viewport_id()));
  });
  // One call takes all presses of one direction, so both Downs give a single 1. Down is looked for
  // before Up whatever the order of events, and the third call finds the queue empty of arrows.
  EXPECT_EQ(got, (std::vector<std::optional<int>>{1, -1, std::nullopt}));
}

TEST(KitInput, PrimarySummaryAndPointerClicks) {
  Context ctx;
  Script s{ctx};
  PrimaryButtonSummary sum;
  PointerClicks clicks;
  auto ui = [&](Ui& root) {
    sum = input::primary_press_release(root.ctx());
    clicks = modal::pointer_clicks(root.ctx());
  };
  // A second press cannot share a frame with the first press and release. It is held back, so this
  // frame ends with the button up.
  s.frame({press({1, 2}), release({3, 4}), press({5, 6})}, ui);
  EXPECT_TRUE(sum.pressed);
  EXPECT_EQ(sum.press_pos, (Vec2{1, 2}));
  EXPECT_TRUE(sum.released);
  EXPECT_EQ(sum.release_pos, (Vec2{3, 4}));
  EXPECT_FALSE(sum.held);
  EXPECT_FALSE(sum.cancel);
  EXPECT_TRUE(clicks.primary_pressed && clicks.primary_released);
  // When a press and a release share a frame, the position is that of the release.
  EXPECT_EQ(clicks.position, (Vec2{3, 4}));
  s.idle(ui);
  EXPECT_EQ(sum.press_pos, (Vec2{5, 6})) << "the second press comes in the next frame";
  EXPECT_FALSE(sum.released) << "the last primary event is a press";
  EXPECT_TRUE(sum.held);
  EXPECT_TRUE(clicks.primary_pressed && !clicks.primary_released);
  EXPECT_EQ(clicks.position, (Vec2{5, 6}));
  s.frame({key(Key::Escape, Modifiers::ctrl_only())}, ui);
  EXPECT_TRUE(sum.cancel) << "Escape with any modifiers";
  s.frame({gui_core::WindowFocusEvent{false}}, ui);
  EXPECT_TRUE(sum.cancel);
  // No release was sent after the second press; losing the focus alone must clear the button. An
  // index as high as 9 simply reads as not down.
  EXPECT_FALSE(input::button_down(ctx, 0));
  EXPECT_FALSE(input::button_down(ctx, 9));
}

// A score-like canvas with a rubber band.
struct Canvas {
  gui_core::Rect rect{{100, 100}, {500, 400}};
  // Lives outside the frame function because the press and the release usually arrive in different
  // frames.
  MarqueeAnchor anchor;
  bool enabled = true;
  std::optional<std::pair<Vec2, Vec2>> result;
  void operator()(Ui& ui) {
    ui.enabled_scope(enabled, [&](Ui& u) {
      const auto r = u.interact(rect, Id::from_str("tbx-score"), gui_core::Sense::clicks());
      // Overwritten on every pass, so after a frame it holds the outcome of the last pass.
      result = interact::marquee_release(u, r, anchor);
    });
  }
};

TEST(KitMarquee, GestureStateMachine) {
  struct Case {
    const char* what;
    std::vector<std::vector<gui_core::Event>> frames;
    bool reported;
  };
  // The area spans 100..500 by 100..400, so a press at (50, 50) never starts a gesture. The short
  // drag moves by (3, 2), about 3.6 points, and still counts as a click. Escape or a lost focus
  // ends the gesture, so the later release reports nothing.
  const Case cases[] = {
      {"press, drag away, release", {{press({150, 150})}, {move({300, 300})}, {release({300, 300})}}, true},
      {"release within the click distance", {{press({150, 150})}, {release({153, 152})}}, false},
      {"press outside the area", {{press({50, 50})}, {move({300, 300})}, {release({300, 300})}}, false},
      {"escape while held", {{press({150, 150})}, {key(Key::Escape)}, {release({300, 300})}}, false},
      {"focus lost while held", {{press({150, 150})}, {gui_core::WindowFocusEvent{false}}, {release({300, 300})}},
       false},
      {"press and release in one pass", {{press({150, 150}), release({300, 300})}}, true},
  };
  for (const auto& c : cases) {
    Context ctx;
    Script s{ctx};
    Canvas canvas;
    // std::ref makes the frame work on this canvas itself; with a copy, the anchor and result read
    // below would not change. This frame lays out the area before the gesture begins.
    s.frame({move({120, 120})}, std::ref(canvas));
    int reports = 0;
    std::optional<std::pair<Vec2, Vec2>> last;
    for (const auto& f : c.frames) {
      s.frame(f, std::ref(canvas));
      if (canvas.result) {
        ++reports;
        last = canvas.result;
      }
    }
    EXPECT_EQ(reports, c.reported ? 1 : 0) << c.what;
    if (c.reported && last) {
      EXPECT_EQ(last->first, (Vec2{150, 150})) << c.what;
      EXPECT_EQ(last->second, (Vec2{300, 300})) << c.what;
    }
    // The anchor must be empty after every case, reported or not, so that nothing leaks into the
    // next gesture.
    EXPECT_EQ(canvas.anchor.pressed, 0u) << c.what;
  }
}

TEST(KitMarquee, ToolkitDragOfTheAreaIsNotAGestureAndRepeatedPassesLeaveTheAnchor) {
  {
    Context ctx;
    Script s{ctx};
    MarqueeAnchor anchor;
    int reports = 0;
    auto ui = [&](Ui& u) {
      // With click_and_drag the toolkit treats the movement as a drag of the area itself, so the
      // same press, move and release must not report a rubber band.
      const auto r = u.interact({{0, 0}, {400, 400}}, Id::from_str("grid"), gui_core::Sense::click_and_drag());
      reports += interact::marquee_release(u, r, anchor) ? 1 : 0;
    };
    s.frame({move({10, 10})}, ui);
    s.frame({press({10, 10})}, ui);
    s.frame({move({200, 200})}, ui);
    s.frame({release({200, 200})}, ui);
    EXPECT_EQ(reports, 0);
  }
  Context ctx;
  Script s{ctx};
  Canvas canvas;
  s.frame({move({120, 120})}, std::ref(canvas));
  s.frame({press({150, 150})}, std::ref(canvas));
  std::vector<std::uint32_t> during;
  // The button is still held from the frame before. Pass 0 asks for a second pass, and both must
  // find the anchor unchanged.
  s.frame({}, [&](Ui& ui) {
    if (ui.ctx().pass_index() == 0) ui.ctx().request_discard("again");
    canvas(ui);
    during.push_back(canvas.anchor.pressed);
  });
  EXPECT_EQ(during, (std::vector<std::uint32_t>{1, 1}));
  // The area is switched off while the button is still down, so the anchor has to be cleared
  // without any release event.
  canvas.enabled = false;
  s.frame({}, std::ref(canvas));
  EXPECT_EQ(canvas.anchor.pressed, 0u) << "a disabled area forgets the gesture";
}

TEST(KitA11y, ProgressValuesAndEventPrecedence) {
  Context ctx;
  Script s{ctx};
  // Switched on before the first frame, since the checks below read the recorded nodes and events.
  ctx.set_a11y_active(true);
  struct Case {
    std::optional<float> fraction;
    std::optional<double> value;
  };
  // Fractions become whole percentages with halves rounded up: 12.5 gives 13. Without a fraction
  // the node keeps its role but has no value, so unknown progress is not shown as 0.
  const Case cases[] = {{0.456f, 46.0}, {0.125f, 13.0}, {std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    s.idle([&](Ui& ui) {
      const auto r = ui.allocate({100, 8}, gui_core::Sense::hover());
      a11y::report_progress(ui, r, "Separating", c.fraction);
      const auto& node = ui.ctx().a11y_nodes().at(r.id);
      EXPECT_EQ(node.value, c.value);
      EXPECT_EQ(node.role, gui_core::A11yRole::ProgressIndicator);
    });
  }
  // Lays out the button under the pointer one frame before the click is sent to the same id.
  s.frame({move({10, 10})}, [](Ui& ui) { ui.allocate_with_id(Id::from_str("b"), {50, 20}, gui_core::Sense::clicks()); });
  s.frame({press({10, 10}), release({10, 10})}, [](Ui& ui) {
    auto r = ui.allocate_with_id(Id::from_str("b"), {50, 20}, gui_core::Sense::clicks());
    // The response is now both clicked and changed. Only one event may come out, and the click
    // wins.
    r.mark_changed();
    a11y::report_button(ui, r, "Open", false);
  });
  ASSERT_EQ(ctx.a11y_events().size(), 1u);
  EXPECT_EQ(ctx.a11y_events()[0].kind, gui_core::A11yEventKind::Clicked);
  EXPECT_EQ(ctx.a11y_events()[0].info.label, "Open");
  // The last argument of report_button is false, yet selected must be empty rather than false.
  EXPECT_EQ(ctx.a11y_events()[0].info.selected, std::nullopt);
}

TEST(KitIds, GlueFormsAreTheToolkitForms) {
  const Id p = Id::from_str("tbx-split");
  // Ids serve as keys for stored state, so each glue form must equal the toolkit's own form;
  // otherwise state written under one would not be found under the other.
  EXPECT_EQ(kit_glue::hash_str(p, "resize"), p.with("resize"));
  EXPECT_EQ(kit_glue::id_with_u64(p, 7), p.with_u64(7));
  EXPECT_EQ(kit_glue::id_with_str_index(p, "seg", 2), p.with_index("seg", 2));
  EXPECT_EQ(kit_glue::id_with_str_indices(p, "dk-sc-row", 1, 2), p.with_indices("dk-sc-row", 1, 2));
  EXPECT_EQ(kit_glue::hash_str_default("kestrune-window-control", 1), Id::from_str_int("kestrune-window-control", 1));
  // The number must take part in the hash, or controls that share a name would share one id.
  EXPECT_NE(kit_glue::hash_str_default("kestrune-window-control", 1), kit_glue::hash_str_default("kestrune-window-control", 2));
}

}  // namespace
}  // namespace arvel_kit
