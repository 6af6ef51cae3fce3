/*
 * Drives a headless Context frame by frame with scripted input and checks what the widgets, the
 * frame output and the painted shapes report. Each test hands Script a list of events and a
 * callable that draws the widgets; the callable runs once per pass and leaves its Responses in
 * variables outside it, which are checked after the frame. Widgets are hit-tested against what an
 * earlier frame drew, so many tests begin with a frame that only moves the pointer, and some add
 * an empty frame before they look. Time comes from the script's own clock, so delays are crossed
 * by frames and not by waiting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <thread>

#include "gui_core/ui.hpp"
#include "gui_core/headless.hpp"

namespace gui_core {
namespace {

using headless::key;
using headless::move;
using headless::press;
using headless::release;
using headless::Script;

// The callable asks for a discard in each pass, so nothing but the limit ends the frame. With a
// limit of 3 the passes see will_discard as true, true, false; with a limit of 1 the single pass
// is kept although it asked.
TEST(Passes, DiscardRunsTheFrameAgainOnlyWithinTheLimit) {
  for (std::size_t limit : {1u, 2u, 3u}) {
    ContextOptions o;
    o.pass_limit = limit;
    Context ctx(o);
    Script s{ctx};
    std::vector<std::pair<std::size_t, bool>> seen;  // pass index, will discard
    const auto out = s.idle([&](Ui& ui) {
      ui.ctx().request_discard("measure before presenting");
      // will_discard is read after the request, in the same pass, so it tells whether the request
      // was granted and not merely whether one was made earlier.
      seen.emplace_back(ui.ctx().pass_index(), ui.ctx().will_discard());
    });
    EXPECT_EQ(out.passes, limit);
    ASSERT_EQ(seen.size(), limit);
    EXPECT_FALSE(seen.back().second) << "the last allowed pass is kept";
    // Covers the passes before the last. For limit 1 the loop body does not run, for limit 3 it
    // checks passes 0 and 1.
    for (std::size_t i = 0; i + 1 < limit; ++i) EXPECT_TRUE(seen[i].second);
    EXPECT_EQ(out.discard_reasons.front(), "measure before presenting");
    // The context is new and has run one frame, so its running pass number equals the passes of
    // that frame.
    EXPECT_EQ(ctx.pass_number(), limit);
  }
}

TEST(Passes, EventsReachTheFirstPassOnlyAndMemorySurvivesTheDiscard) {
  Context ctx;
  Script s{ctx};
  const Id rec = Id::from_str("rec");
  std::vector<std::size_t> event_counts;
  s.frame({key(Key::Escape), key(Key::Enter)}, [&](Ui& ui) {
    event_counts.push_back(ui.ctx().with_events([](std::span<const Event> e) { return e.size(); }));
    // The discard is asked for in pass 0 only, which gives exactly two passes. The writes happen
    // there too, so whatever is read after the frame has outlived the discarded pass.
    if (ui.ctx().pass_index() == 0) {
      ui.ctx().memory().write<int>(rec, 7);
      ui.ctx().remember_area_size(rec, {30, 40});
      ui.ctx().request_discard("again");
    }
  });
  // Both keys reach pass 0 and pass 1 gets an empty list; otherwise a discarded frame would act on
  // the same key press twice.
  EXPECT_EQ(event_counts, (std::vector<std::size_t>{2, 0}));
  EXPECT_EQ(ctx.memory().read<int>(rec), 7);
  EXPECT_EQ(ctx.area_size(rec), (Vec2{30, 40}));
}

TEST(Passes, RepaintRequestsKeepTheEarliest) {
  Context ctx;
  Script s{ctx};
  EXPECT_EQ(s.idle([](Ui&) {}).repaint_after, std::nullopt);
  const auto out = s.idle([](Ui& ui) {
    ui.ctx().request_repaint_after(0.5);
    // The shortest delay sits between two longer ones, so neither keeping the first request nor
    // keeping the last would pass.
    ui.ctx().request_repaint_after(0.016);
    ui.ctx().request_repaint_after(2.0);
  });
  EXPECT_EQ(out.repaint_after, 0.016);
}

// A widget at a fixed place, drawn every frame; the responses of the frames
// are collected.
struct Button {
  Rect rect{{100, 100}, {200, 140}};
  Id id = Id::from_str("button");
  Sense sense = Sense::click_and_drag();
  std::vector<Response> seen;
  // Appends one response per pass, so seen.back() is the newest. Tests pass the button through
  // std::ref so that the responses land in this object and not in a copy of the callable.
  void operator()(Ui& ui) { seen.push_back(ui.interact(rect, id, sense)); }
};

TEST(Passes, ARepaintHandleWakesTheLoopUntilItsContextIsGone) {
  RepaintHandle kept;
  // Lives outside the inner block because the wake callback holds a reference to it, and is atomic
  // because a request also comes from another thread.
  std::atomic<int> wakes{0};
  {
    Context ctx;
    kept = ctx.repaint_handle();
    kept.request();  // no wake yet: nothing happens
    ctx.set_repaint_wake([&wakes] { ++wakes; });
    // The thread gets its own copy of the handle. Joining it before the next request makes the
    // count below exact.
    std::thread other([handle = ctx.repaint_handle()] { handle.request(); });
    other.join();
    kept.request();
    // One wake from the thread and one from kept. The request made before the callback was set is
    // not delivered later, and two requests are not merged into one.
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_TRUE(kept.linked());
  }
  // The context is gone; a thread that kept the handle asks in vain.
  std::thread late([kept] { kept.request(); });
  // Joining first makes sure the late request has run before the counter and the link are checked.
  late.join();
  EXPECT_EQ(wakes.load(), 2);
  EXPECT_FALSE(kept.linked());
  EXPECT_FALSE(RepaintHandle{}.linked());
}

TEST(Pointer, ClickDoubleClickAndDragAreTold) {
  Context ctx;
  Script s{ctx};
  Button b;
  s.frame({move({150, 120})}, std::ref(b));  // the widget exists from now on
  s.frame({press({150, 120})}, std::ref(b));
  EXPECT_TRUE(b.seen.back().pressed);
  EXPECT_TRUE(b.seen.back().pointer_down_on);
  // The release is one point to the right of the press, so a small slip of the hand must still
  // count as a click.
  s.frame({release({151, 120})}, std::ref(b));
  EXPECT_TRUE(b.seen.back().clicked);
  EXPECT_FALSE(b.seen.back().double_clicked);
  // Press and release arrive in one frame here, while the first click was spread over two; both
  // forms count towards a double click.
  s.frame({press({151, 120}), release({151, 120})}, std::ref(b));
  EXPECT_TRUE(b.seen.back().double_clicked);

  s.step = 1.0;  // far apart: no double click, and a drag
  s.frame({press({150, 120})}, std::ref(b));
  s.frame({move({170, 125})}, std::ref(b));
  EXPECT_TRUE(b.seen.back().drag_started);
  EXPECT_TRUE(b.seen.back().dragged);
  // The delta holds the whole way from the press, (170 - 150, 125 - 120), so the movement that it
  // took to recognise the drag is not lost.
  EXPECT_EQ(b.seen.back().drag_delta, (Vec2{20, 5}));
  s.frame({release({170, 125})}, std::ref(b));
  EXPECT_TRUE(b.seen.back().drag_stopped);
  EXPECT_FALSE(b.seen.back().clicked) << "a drag is not a click";
}

// A frame takes one click, so the second click of a double click reaches a
// later frame, which on a busy machine may start long after the click: the
// button events' own times decide, and the frame's time only stands in for
// an event that has none.
TEST(Pointer, DoubleClicksAreJudgedByTheEventsTimes) {
  const Vec2 at{150, 120};
  struct Case {
    const char* what;
    double second_frame;                  // input time of the second click's frame
    std::optional<double> first, second;  // the clicks' event times
    bool double_click;
  };
  // In the first case the clicks are 0.15 s apart by their events but 4 s apart by their frames,
  // and they count as a double click. In the second the frames are 0.1 s apart and the events 0.55
  // s, and they do not. The last two have no event times, so the frame gaps of 0.1 s and 4 s
  // decide.
  const Case cases[] = {
      {"frames far apart, clicks close", 5.0, 1.00, 1.15, true},
      {"frames close, clicks far apart", 1.1, 0.50, 1.05, false},
      {"no event times: the frames' times", 1.1, std::nullopt, std::nullopt, true},
      {"no event times, frames far apart", 5.0, std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    Context ctx;
    Script s{ctx};
    Button b;
    s.frame({move(at)}, std::ref(b));
    s.time = 1.0;
    s.frame({press(at, PointerButton::Primary, c.first), release(at, PointerButton::Primary, c.first)}, std::ref(b));
    // Both clicks have to arrive as clicks first; without that, a false double_clicked would prove
    // nothing about the timing.
    ASSERT_TRUE(b.seen.back().clicked) << c.what;
    s.time = c.second_frame;
    s.frame({press(at, PointerButton::Primary, c.second), release(at, PointerButton::Primary, c.second)},
            std::ref(b));
    ASSERT_TRUE(b.seen.back().clicked) << c.what;
    EXPECT_EQ(b.seen.back().double_clicked, c.double_click) << c.what;
  }
}

// Both clicks of a double click in one batch of events: the frame takes the
// first, the second waits for the next frame and is still the second click.
TEST(Pointer, ADoubleClickDeferredToALateFrameStaysADoubleClick) {
  const Vec2 at{150, 120};
  Context ctx;
  Script s{ctx};
  Button b;
  s.frame({move(at)}, std::ref(b));
  s.time = 1.0;
  // The presses are 0.08 s apart and the releases 0.05 s, so by their own times the two clicks
  // belong together. The frame that will tell the second one runs two seconds later.
  const auto out = s.frame({press(at, PointerButton::Primary, 0.90), release(at, PointerButton::Primary, 0.95),
                            press(at, PointerButton::Primary, 0.98), release(at, PointerButton::Primary, 1.0)},
                           std::ref(b));
  EXPECT_TRUE(b.seen.back().clicked);
  EXPECT_FALSE(b.seen.back().double_clicked);
  // The held-back click must ask for a frame itself: no further input may come to wake the loop.
  ASSERT_TRUE(out.repaint_after.has_value());
  s.time = 3.0;  // the machine was busy
  // No events are passed in, so the click seen here can only be the one kept from the batch
  // before.
  s.idle(std::ref(b));
  EXPECT_TRUE(b.seen.back().double_clicked);
}

TEST(Pointer, ASecondaryClickMaySpanFrames) {
  Context ctx;
  Script s{ctx};
  Button b;
  s.frame({move({150, 120})}, std::ref(b));
  s.frame({press({150, 120}, PointerButton::Secondary)}, std::ref(b));
  EXPECT_FALSE(b.seen.back().secondary_clicked);
  // An empty frame between press and release: the pending secondary press has to be remembered
  // while nothing happens.
  s.frame({}, std::ref(b));
  s.frame({release({152, 121}, PointerButton::Secondary)}, std::ref(b));
  EXPECT_TRUE(b.seen.back().secondary_clicked) << "press and release a few frames apart";
  s.frame({press({150, 120}, PointerButton::Secondary)}, std::ref(b));
  // The release point lies outside the button, which spans 100 to 200 across and 100 to 140 down,
  // so the press is dropped without a click.
  s.frame({release({300, 300}, PointerButton::Secondary)}, std::ref(b));
  EXPECT_FALSE(b.seen.back().secondary_clicked) << "released elsewhere";
}

TEST(Pointer, TopmostLayerAndModalTakeThePointer) {
  Context ctx;
  Script s{ctx};
  const Id popup = Id::from_str("popup");
  bool modal = false;
  Response below;
  Response above;
  auto ui = [&](Ui& root) {
    // Covers the popup's place as well, so at (60, 60) both widgets lie under the pointer and only
    // the layer order can decide between them.
    below = root.interact({{0, 0}, {400, 400}}, Id::from_str("below"), Sense::clicks());
    ctx.show_area(popup, Order::Foreground, {50, 50}, [&](Ui& area) {
      above = area.allocate_with_id(Id::from_str("above"), {100, 100}, Sense::clicks());
      if (modal) ctx.set_modal_layer(area.layer());
    });
  };
  s.frame({move({60, 60})}, ui);
  // The first frame makes both widgets known, the second reports the hover among them.
  s.frame({}, ui);
  EXPECT_TRUE(above.hovered);
  EXPECT_FALSE(below.hovered);
  // This point is outside the popup, which ends at (150, 150), so the lower widget takes the
  // pointer again.
  s.frame({move({300, 300})}, ui);
  EXPECT_TRUE(below.hovered);
  modal = true;
  // The pointer stays at (300, 300), off the popup, so only the modal layer can take the hover
  // away. Two frames are needed since the layer is marked modal after the lower widget has already
  // been asked in that pass.
  s.frame({}, ui);
  s.frame({}, ui);
  EXPECT_FALSE(below.hovered) << "a modal layer blocks the layers beneath";
  EXPECT_EQ(ctx.top_modal_layer(), (LayerId{Order::Foreground, popup}));
  EXPECT_EQ(ctx.area_size(popup), (Vec2{100, 100}));
}

TEST(Pointer, DisabledRegionsDoNotInteract) {
  Context ctx;
  Script s{ctx};
  Response r;
  auto ui = [&](Ui& root) {
    root.enabled_scope(false, [&](Ui& off) { r = off.interact({{0, 0}, {50, 50}}, Id::from_str("x"), Sense::clicks()); });
  };
  s.frame({move({10, 10})}, ui);
  // A full click right on the widget, which is already known from the frame before, so being
  // disabled is the one thing that keeps it from answering.
  s.frame({press({10, 10}), release({10, 10})}, ui);
  EXPECT_FALSE(r.enabled);
  EXPECT_FALSE(r.clicked);
  EXPECT_FALSE(r.hovered);
}

TEST(Keyboard, TabMovesFocusAndFocusedClickTargetsTakeActivation) {
  Context ctx;
  Script s{ctx};
  std::vector<Response> rs(3);
  auto ui = [&](Ui& root) {
    // The ids share a base and differ by index, so each widget keeps its identity, and with it the
    // focus, from frame to frame.
    for (std::size_t i = 0; i < rs.size(); ++i) rs[i] = root.allocate_with_id(Id::from_str("w").with_u64(i), {40, 20}, Sense::clicks());
  };
  s.frame({key(Key::Tab)}, ui);
  // The responses are looked at one frame after the Tab, and that is also the frame in which
  // gained_focus is told.
  s.frame({}, ui);
  EXPECT_TRUE(rs[0].has_focus);
  EXPECT_TRUE(rs[0].gained_focus);
  // Going back from the first of three widgets wraps round to the last, index 2.
  s.frame({key(Key::Tab, Modifiers::shift_only())}, ui);
  s.frame({key(Key::Space)}, ui);
  EXPECT_TRUE(rs[2].has_focus);
  EXPECT_TRUE(rs[2].clicked) << "Space on the focused widget is a click";
  EXPECT_TRUE(rs[2].clicked_by_key);
  // The widget with index 2 had the focus when Space clicked it. Enter with Ctrl held is a
  // shortcut and must not activate a widget.
  s.frame({key(Key::Enter, Modifiers::ctrl_only())}, ui);
  EXPECT_FALSE(rs[2].clicked);
  s.frame({move({5, 5}), press({5, 5}), release({5, 5})}, ui);
  EXPECT_TRUE(rs[0].clicked);
  EXPECT_FALSE(rs[0].clicked_by_key) << "a pointer click";
}

TEST(Keyboard, FocusLossReleasesTheButtons) {
  Context ctx;
  Script s{ctx};
  s.frame({press({5, 5})}, [](Ui&) {});
  EXPECT_TRUE(ctx.button_down(PointerButton::Primary));
  // No release event is sent. A button let go while another window has the focus may never be
  // reported here, so losing the focus must lift it, or the press would last on.
  s.frame({WindowFocusEvent{false}}, [](Ui&) {});
  EXPECT_FALSE(ctx.button_down(PointerButton::Primary));
  EXPECT_FALSE(ctx.window_focused());
}

TEST(Text, LayoutMeasuresAndWraps) {
  Context ctx;
  Script s{ctx};
  s.idle([&](Ui&) {
    const FontId f{13.0f, FontFamily::Proportional};
    const auto one = ctx.layout_no_wrap("hello world", f, Color32::white());
    // An ASSERT inside the lambda returns from the lambda only, and needs it to return void; the
    // test function itself goes on after the frame.
    ASSERT_EQ(one->rows.size(), 1u);
    EXPECT_GT(one->rect.width(), 0.0f);
    EXPECT_FLOAT_EQ(one->rect.height(), 13.0f);
    const auto two = ctx.layout_no_wrap("a\nb", f, Color32::white());
    EXPECT_EQ(two->rows.size(), 2u);
    LayoutJob job;
    job.sections.push_back({"alpha beta gamma delta", f, Color32::white()});
    // The limit comes from a measured width and not from a fixed number. The new text has 22
    // characters against 11, so it cannot fit in six tenths of that width and has to break.
    job.wrap_width = one->rect.width() * 0.6f;
    const auto wrapped = ctx.layout(job);
    EXPECT_GT(wrapped->rows.size(), 1u);
    EXPECT_LE(wrapped->rect.width(), job.wrap_width + 0.5f);
    const auto empty = ctx.layout_no_wrap("", f, Color32::white());
    EXPECT_EQ(empty->rect.width(), 0.0f);
  });
}

TEST(Painting, SlotsAreFilledInPaintOrderAndLayersSortByOrder) {
  Context ctx;
  Script s{ctx};
  s.idle([&](Ui& root) {
    Painter p = root.painter();
    // Reserves a place in the paint order before the white rectangle. A background can thus be
    // drawn beneath content whose size is known only afterwards.
    const ShapeSlot slot = p.add_slot();
    p.rect_filled({{0, 0}, {10, 10}}, CornerRadius::same(2), Color32::white());
    p.set_slot(slot, {RectShape{{{1, 1}, {5, 5}}, {}, Color32::black(), {}, StrokeKind::Inside, 0}, {}});
    ctx.show_area(Id::from_str("tip"), Order::Tooltip, {0, 0}, [](Ui& t) { t.painter().circle_filled({3, 3}, 2, Color32::white()); });
  });
  // Ordered from bottom to top: the window's own layer comes first and the tooltip layer last,
  // which puts the tooltip over the rest.
  const auto layers = ctx.shapes_in_paint_order();
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers.back().first.order, Order::Tooltip);
  const auto& shapes = layers.front().second;
  ASSERT_EQ(shapes.size(), 2u);
  // The slot was filled after the white rectangle was added but still comes out at index 0.
  // std::get throws if the shape there is not a rectangle.
  EXPECT_EQ(std::get<RectShape>(shapes[0].kind).fill, Color32::black()) << "the slot keeps its place";
}

TEST(Scroll, WheelMovesWithinTheContent) {
  Context ctx;
  Script s{ctx};
  float first_y = 0;
  auto ui = [&](Ui& root) {
    root.scroll_area(Id::from_str("list"), 100.0f, [&](Ui& in) {
      for (int i = 0; i < 20; ++i) {
        const auto r = in.allocate({50, 20}, Sense::hover());
        // The first row starts at 0 when nothing is scrolled, so its y position is the scroll
        // offset with the sign turned round.
        if (i == 0) first_y = r.rect.min.y;
      }
    });
  };
  s.frame({move({10, 10})}, ui);
  EXPECT_EQ(first_y, 0.0f);
  s.frame({ScrollEvent{{0, -30}}}, ui);
  // The frame that gets the wheel may already have placed its rows; the one after it shows them at
  // the new offset.
  s.frame({}, ui);
  EXPECT_EQ(first_y, -30.0f);
  // Far more than the content has, to reach the end stop. The content is 457 high and the view
  // 100, so the offset stops at 357.
  s.frame({ScrollEvent{{0, -10000}}}, ui);
  s.frame({}, ui);
  // 20 rows of 20 with 3 between them, the last gap not counted; 100 visible.
  EXPECT_EQ(first_y, -(20.0f * 20 + 19 * 3 - 100));
}

TEST(Scroll, ShortContentTakesOnlyItsHeightFromTheFirstPass) {
  Context ctx;
  Script s{ctx};
  // Two rows make 40 points, which is under the limit of 300 and is taken as it is; forty rows
  // make 800 and are cut to 300.
  for (const float rows : {2.0f, 40.0f}) {
    Rect used;
    s.idle([&](Ui& root) {
      root.child({{0, 0}, {200, 600}}, [&](Ui& c) {
        // The row count is part of the id, so each case meets a scroll area that the shared
        // context has not seen before and has no remembered height for.
        c.scroll_area(Id::from_str("short").with_u64(static_cast<std::uint64_t>(rows)), 300.0f,
                      [&](Ui& in) { in.allocate({50, 20.0f * rows}, Sense::hover()); });
        // Read inside the child's callable, after the scroll area, so it holds the space that the
        // area took in this very pass.
        used = c.min_rect();
      });
    });
    EXPECT_EQ(used.height(), std::min(20.0f * rows, 300.0f)) << rows << " rows";
  }
}

TEST(Scroll, AChangedContentHeightAsksForAnotherFrame) {
  Context ctx;
  Script s{ctx};
  // Two rows are 43 high with the gap and four are 89. Both are below the limit of 100, so the
  // view's height follows the content, and a change in it needs one more frame to show.
  int rows = 2;
  auto ui = [&](Ui& root) {
    root.scroll_area(Id::from_str("list"), 100.0f, [&](Ui& in) {
      for (int i = 0; i < rows; ++i) in.allocate({50, 20}, Sense::hover());
    });
  };
  EXPECT_TRUE(s.frame({}, ui).repaint_after.has_value()) << "first sight of the content";
  // A settled view must stop asking, or the loop would draw without end while nothing changes.
  EXPECT_FALSE(s.frame({}, ui).repaint_after.has_value()) << "settled";
  rows = 4;
  EXPECT_TRUE(s.frame({}, ui).repaint_after.has_value()) << "grown: the view is still the old height";
  EXPECT_FALSE(s.frame({}, ui).repaint_after.has_value());
}

TEST(Keyboard, AFocusLockKeepsTabForTheFocusedWidget) {
  Context ctx;
  headless::Script s{ctx};
  std::vector<Response> rs(2);
  bool lock = false;
  auto ui = [&](Ui& root) {
    for (std::size_t i = 0; i < rs.size(); ++i) {
      rs[i] = root.allocate_with_id(Id::from_str("f").with_u64(i), {40, 20}, Sense::clicks());
      // Set for both widgets in each pass, though only the one that holds the focus has a Tab to
      // keep.
      if (lock) root.ctx().set_focus_lock_filter(rs[i].id, {true, false});
    }
  };
  s.frame({headless::key(Key::Tab)}, ui);
  s.frame({}, ui);
  ASSERT_TRUE(rs[0].has_focus);
  lock = true;
  // The Tab arrives in the same frame in which the filter is first set, and must already be held
  // back. Without the lock the focus would have moved on to the second widget.
  s.frame({headless::key(Key::Tab)}, ui);
  s.frame({}, ui);
  EXPECT_TRUE(rs[0].has_focus) << "the locked widget keeps Tab";
}

TEST(Spinner, AsksForFramesWhileShown) {
  Context ctx;
  headless::Script s{ctx};
  const auto out = s.idle([](Ui& ui) { ui.spinner(16, Color32::white()); });
  // The spinner has no input to wake it, so it asks for its own next frame: 0.016 s, about sixty
  // frames a second.
  EXPECT_EQ(out.repaint_after, 0.016);
}

TEST(Passes, ANonFiniteClockDoesNotUpsetTheToolkit) {
  Context ctx;
  // The values after the context are the start time and the step. Comparisons with NaN are false
  // and adding to it gives NaN again, so every later frame would keep the bad clock too.
  headless::Script s{ctx, std::nan(""), 0.0};
  EXPECT_EQ(s.idle([](Ui& ui) { ui.allocate({10, 10}, Sense::clicks()); }).passes, 1u);
}


TEST(Painting, AFrameWithMoreThan64KVerticesIsDrawn) {
  Context ctx;
  headless::Script s{ctx};
  const auto out = s.idle([](Ui& ui) {
    Painter p = ui.painter();
    // A grid of 100 columns and 60 rows, 8 points apart with rectangles 6 wide. Eleven vertices
    // for each rounded and outlined rectangle already give 66000, more than a 16-bit index can
    // address.
    for (int i = 0; i < 6000; ++i) {
      const float x = static_cast<float>(i % 100) * 8.0f;
      // The integer division is intended: it gives the row, so i = 5999 lands in column 99 and row
      // 59, at (792, 472).
      const float y = static_cast<float>(i / 100) * 8.0f;
      p.rect({{x, y}, {x + 6, y + 6}}, CornerRadius::same(3), Color32::white(), {1.0f, Color32::black()});
    }
  });
  EXPECT_EQ(out.passes, 1u);
}


TEST(Tooltip, AppearsOnlyAfterTheHoverDelay) {
  Context ctx;
  headless::Script s{ctx, 1.0, 0.1};
  auto ui = [](Ui& root) {
    const Response r = root.allocate_with_id(Id::from_str("tip-owner"), {80, 20}, Sense::clicks());
    root.tooltip(r, "Open a song");
  };
  // Looks for a tooltip layer that holds shapes, since an empty one shows nothing on the screen.
  auto has_tooltip_layer = [&] {
    for (const auto& [layer, shapes] : ctx.shapes_in_paint_order())
      if (layer.order == Order::Tooltip && !shapes.empty()) return true;
    return false;
  };
  s.frame({headless::move({10, 10})}, ui);
  const auto waiting = s.idle(ui);
  EXPECT_FALSE(has_tooltip_layer());
  // With the pointer at rest no event will come, so the tooltip has to ask for the frame in which
  // it appears.
  EXPECT_TRUE(waiting.repaint_after.has_value()) << "a frame is asked for when the delay ends";
  // Eight more steps of 0.1 s bring the hover to about 0.9 s, beyond the delay; the check above
  // was made after about 0.1 s.
  for (int i = 0; i < 8; ++i) s.idle(ui);
  EXPECT_TRUE(has_tooltip_layer());
  s.frame({headless::move({300, 300})}, ui);
  EXPECT_FALSE(has_tooltip_layer());
}

TEST(Tooltip, StaysInsideTheWindowNearItsEdges) {
  struct Case {
    Rect owner;
    Vec2 pointer;
    std::optional<Vec2> corner;  // where the box starts when nothing is in the way
  };
  // With free space the box starts 12 to the right of the pointer and 18 below it: (110, 110)
  // gives (122, 128). The same offset would put the second box at x = 807 and the third at y =
  // 613, past the edges their owners touch, so for these only staying inside is checked.
  const Case cases[] = {
      {{{100, 100}, {200, 120}}, {110, 110}, Vec2{122, 128}},
      {{{760, 0}, {800, 26}}, {795, 10}, std::nullopt},
      {{{0, 570}, {100, 600}}, {20, 595}, std::nullopt},
  };
  for (const Case& c : cases) {
    Context ctx;
    headless::Script s{ctx, 1.0, 0.1};
    auto ui = [&](Ui& root) {
      const Response r = root.interact(c.owner, Id::from_str("tip-owner"), Sense::clicks());
      root.tooltip(r, "Maximize the window");
    };
    s.frame({headless::move(c.pointer)}, ui);
    for (int i = 0; i < 10; ++i) s.idle(ui);
    std::optional<Rect> box;
    for (const auto& [layer, shapes] : ctx.shapes_in_paint_order())
      if (layer.order == Order::Tooltip && !shapes.empty()) box = std::get<RectShape>(shapes.front().kind).rect;
    // The first shape of the tooltip layer is taken as its box. Stopping here when none was
    // painted keeps the lines below from reading an empty optional.
    ASSERT_TRUE(box.has_value()) << c.pointer.x;
    EXPECT_TRUE(ctx.screen_rect().contains(box->min) && ctx.screen_rect().contains(box->max))
        << box->min.x << ", " << box->min.y << " .. " << box->max.x << ", " << box->max.y;
    if (c.corner) {
      EXPECT_EQ(box->min, *c.corner);
    }
  }
}

TEST(Scroll, LinesAndPagesCountInPoints) {
  struct Case {
    ScrollEvent wheel;
    float offset;
  };
  // One line counts as 48 points, and half a page as half of the visible 100, which is 50. All
  // three offsets are far below the end stop of 357, so none of them is cut.
  const Case cases[] = {
      {{{0, -10}, ScrollUnit::Point, {}}, 10},
      {{{0, -1}, ScrollUnit::Line, {}}, 48},
      {{{0, -0.5f}, ScrollUnit::Page, {}}, 50},  // the view is 100 high
  };
  for (const Case& c : cases) {
    Context ctx;
    Script s{ctx};
    float first_y = 0;
    auto ui = [&](Ui& root) {
      root.scroll_area(Id::from_str("list"), 100.0f, [&](Ui& in) {
        for (int i = 0; i < 20; ++i) {
          const auto r = in.allocate({50, 20}, Sense::hover());
          if (i == 0) first_y = r.rect.min.y;
        }
      });
    };
    s.frame({move({10, 10})}, ui);
    s.frame({c.wheel}, ui);
    s.frame({}, ui);
    // Content moves up as the offset grows, hence the minus sign.
    EXPECT_EQ(first_y, -c.offset);
  }
}

TEST(Touch, TwoFingersReportTheirSpreadChangeOnce) {
  Context ctx;
  Script s{ctx};
  auto touch = [](std::uint64_t finger, TouchPhase phase, Vec2 pos) { return TouchEvent{7, finger, phase, pos}; };
  std::vector<std::optional<float>> seen;
  bool discard = false;
  auto ui = [&](Ui& root) {
    // Gives the frame a second pass, to show that the zoom is told once. A caller that multiplies
    // its scale in each pass would otherwise zoom twice.
    if (discard && root.ctx().pass_index() == 0) root.ctx().request_discard("measure");
    seen.push_back(root.ctx().multi_touch_zoom());
  };
  s.frame({touch(1, TouchPhase::Start, {100, 100})}, ui);
  EXPECT_EQ(seen.back(), std::nullopt) << "one finger is no gesture";
  s.frame({touch(2, TouchPhase::Start, {140, 100})}, ui);
  // A new finger changes the spread by its arrival alone. That must not count as a zoom, so the
  // factor starts at 1.
  EXPECT_EQ(seen.back(), 1.0f) << "a finger came";
  seen.clear();
  discard = true;
  // The midpoint stays at x = 120 while the distance of each finger from it goes from 20 to 40,
  // which makes a factor of 2.
  s.frame({touch(1, TouchPhase::Move, {80, 100}), touch(2, TouchPhase::Move, {160, 100})}, ui);
  EXPECT_EQ(seen, (std::vector<std::optional<float>>{2.0f, 1.0f})) << "spread 20 to 40, in the first pass only";
  discard = false;
  s.frame({}, ui);
  EXPECT_EQ(seen.back(), 1.0f) << "still touching, not moving";
  s.frame({touch(2, TouchPhase::End, {160, 100})}, ui);
  EXPECT_EQ(seen.back(), std::nullopt);
  // Finger 1 is still down, so the new touch would make a gesture again with factor 1; the focus
  // loss later in the same batch ends it.
  s.frame({touch(2, TouchPhase::Start, {160, 100}), WindowFocusEvent{false}}, ui);
  EXPECT_EQ(seen.back(), std::nullopt) << "focus loss lifts every finger";
}

TEST(Popups, OpeningOneClosesTheOther) {
  Context ctx;
  const Id a = Id::from_str("popup-a");
  const Id b = Id::from_str("popup-b");
  // Popup state belongs to the context and changes at once, so no frame has to run between these
  // calls.
  ctx.open_popup(a);
  EXPECT_TRUE(ctx.is_popup_open(a));
  ctx.open_popup(b);
  EXPECT_FALSE(ctx.is_popup_open(a));
  EXPECT_TRUE(ctx.is_popup_open(b));
  ctx.close_popup(b);
  EXPECT_FALSE(ctx.any_popup_open());
}

TEST(Layers, ARaisedLayerStaysOnTopOfItsOrderUntilItIsNoLongerDrawn) {
  Context ctx;
  Script s{ctx};
  const Id a = Id::from_str("area-a");
  const Id b = Id::from_str("area-b");
  bool raise_a = false;
  bool draw_a = true;
  std::optional<Id> hovered;
  auto ui = [&](Ui&) {
    if (draw_a) {
      // Both areas cover the same square, so the order of the layers alone decides which widget is
      // hovered. This one is shown first and therefore starts underneath.
      ctx.show_area(a, Order::Foreground, {0, 0}, [&](Ui& area) { area.allocate_with_id(a.with("w"), {100, 100}, Sense::clicks()); });
    }
    ctx.show_area(b, Order::Foreground, {0, 0}, [&](Ui& area) { area.allocate_with_id(b.with("w"), {100, 100}, Sense::clicks()); });
    if (raise_a && draw_a) ctx.move_to_top({Order::Foreground, a});
    // The answer rests on the layers as an earlier frame left them. A raise thus shows in the
    // paint order after its own frame, but in the hover only one frame later.
    hovered = ctx.hovered_widget();
  };
  auto top_layer = [&] { return ctx.shapes_in_paint_order().back().first.id; };
  s.frame({move({50, 50})}, ui);
  s.frame({}, ui);
  EXPECT_EQ(hovered, b.with("w")) << "the later layer is on top";
  EXPECT_EQ(top_layer(), b);
  raise_a = true;
  s.frame({}, ui);
  EXPECT_EQ(top_layer(), a);
  s.frame({}, ui);
  EXPECT_EQ(hovered, a.with("w"));
  raise_a = false;
  s.frame({}, ui);
  EXPECT_EQ(top_layer(), a) << "a raise lasts beyond its pass";
  draw_a = false;
  // One frame without the area is enough to forget the raise; when it is drawn again it starts
  // from its place in the drawing order.
  s.frame({}, ui);
  draw_a = true;
  s.frame({}, ui);
  EXPECT_EQ(top_layer(), b) << "a layer that was not drawn loses its raise";
}

TEST(Pointer, TheDeltaCountsTheFirstPassOnly) {
  Context ctx;
  Script s{ctx};
  std::vector<Vec2> deltas;
  auto ui = [&](Ui& root) {
    deltas.push_back(ctx.pointer_delta());
    if (ctx.pass_index() == 0) root.ctx().request_discard("again");
  };
  s.frame({move({10, 10})}, ui);
  deltas.clear();
  s.frame({move({14, 7})}, ui);
  // The pointer went from (10, 10) to (14, 7), a delta of (4, -3). The second pass gets zero, so
  // code that adds up the delta in each pass moves by the right amount.
  EXPECT_EQ(deltas, (std::vector<Vec2>{{4, -3}, {0, 0}}));
}

TEST(Scroll, ARequestBringsARowIntoViewFromEitherSide) {
  Context ctx;
  Script s{ctx};
  std::optional<std::size_t> target;
  std::vector<Rect> rows;
  auto ui = [&](Ui& root) {
    // Cleared in each pass, so after the frame the index of a rectangle is the index of its row.
    rows.clear();
    root.scroll_area(Id::from_str("list"), 100, [&](Ui& inner) {
      for (std::size_t i = 0; i < 20; ++i) {
        const Response r = inner.allocate({100, 20}, Sense::clicks());
        rows.push_back(r.rect);
        // An empty optional compares unequal to any index, so no row is asked for until a target
        // is set.
        if (target == i) ctx.request_scroll_to(r.rect);
      }
    });
  };
  s.idle(ui);
  target = 15;
  // The first frame makes the request and the second shows the rows moved. Rows are 23 apart, so
  // row 15 spans 345 to 365 and an offset of 265 brings its bottom to the view's lower edge at
  // 100.
  s.idle(ui);
  s.idle(ui);
  EXPECT_GE(rows[15].min.y, 0.0f);
  EXPECT_NEAR(rows[15].max.y, 100.0f, 0.01f) << "scrolled down just far enough";
  // Row 2 starts at 46 and now lies above the view, so the offset goes back from 265 to 46 and no
  // further.
  target = 2;
  s.idle(ui);
  s.idle(ui);
  EXPECT_NEAR(rows[2].min.y, 0.0f, 0.01f) << "scrolled back up to the row's top";
  target.reset();
  s.idle(ui);
  EXPECT_NEAR(rows[2].min.y, 0.0f, 0.01f) << "no request, no movement";
}

}  // namespace
}  // namespace gui_core

namespace gui_core {
namespace {

TEST(FileDrag, HoverLastsFromTheDragUntilItLeavesOrDrops) {
  Context ctx;
  Script s{ctx};
  std::vector<bool> hovered;
  auto body = [&](Ui& ui) {
    // The first pass records the hover and asks for a second, which must find the same state:
    // unlike events, the hover is not used up by a pass.
    if (ui.ctx().pass_index() == 0) {
      hovered.push_back(ui.ctx().file_hover().has_value());
      ui.ctx().request_discard("second pass sees the same");
    } else {
      EXPECT_EQ(ui.ctx().file_hover().has_value(), hovered.back());
    }
  };
  s.frame({headless::files_hovered()}, body);
  EXPECT_FALSE(ctx.file_hover()->pos) << "no position told yet";
  s.frame({headless::files_hovered(Vec2{40, 50})}, body);
  s.idle(body);
  EXPECT_EQ(ctx.file_hover()->pos, (Vec2{40, 50}));
  // The drag goes on without telling where. The known position must not be reset, or a drop target
  // would lose its highlight for a moment.
  s.frame({headless::files_hovered()}, body);
  EXPECT_EQ(ctx.file_hover()->pos, (Vec2{40, 50})) << "a hover without a position keeps the last one";
  s.frame({headless::files_left()}, body);
  s.idle(body);
  // One entry per frame. The hover lasts through the idle frame in third place and ends in the
  // very frame that brings the leave event.
  EXPECT_EQ(hovered, (std::vector<bool>{true, true, true, true, false, false}));
  EXPECT_TRUE(ctx.dropped_files().empty());
}

TEST(FileDrag, DroppedPathsLastOneFrameAndEndTheHover) {
  Context ctx;
  Script s{ctx};
  std::vector<std::vector<std::string>> seen;
  auto body = [&](Ui& ui) {
    seen.push_back(ui.ctx().dropped_files());
    if (ui.ctx().pass_index() == 0) ui.ctx().request_discard("again");
  };
  // Two drop events come in one frame; their paths are joined in the order of arrival and neither
  // replaces the other.
  s.frame({headless::files_hovered(Vec2{1, 2}), headless::files_dropped({"/tmp/a.wav"}),
           headless::files_dropped({"/tmp/b.mid", "/tmp/c.tmbx"})},
          body);
  EXPECT_FALSE(ctx.file_hover());
  const std::vector<std::string> all{"/tmp/a.wav", "/tmp/b.mid", "/tmp/c.tmbx"};
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], all);
  EXPECT_EQ(seen[1], all) << "every pass of the frame sees the drop";
  // The paths go with the frame that brought them, so a file is not opened again in the next one.
  s.idle(body);
  EXPECT_TRUE(seen.back().empty());
}

}  // namespace
}  // namespace gui_core

namespace gui_core {
namespace {

// Two widgets side by side, drawn every frame; what each was told per frame.
struct Pair {
  std::array<Response, 2> r;
  void operator()(Ui& root) {
    // The widgets span x from 10 to 90 and from 110 to 190. Their responses are overwritten each
    // time, so what is left tells of the last pass alone.
    for (std::size_t i = 0; i < r.size(); ++i)
      r[i] = root.interact(Rect::from_min_size({10.0f + 100.0f * static_cast<float>(i), 10}, {80, 30}),
                           Id::from_str("pair").with_u64(i), Sense::clicks());
  }
};

TEST(Pointer, EveryClickOfAFrameIsToldInTurn) {
  const Vec2 a{50, 25};
  const Vec2 b{150, 25};
  struct Case {
    const char* what;
    std::vector<Event> events;
    std::vector<std::array<bool, 2>> clicked;  // per frame, from the one that got the events
    bool double_click_last = false;
  };
  // A frame takes events up to the first complete click; a press after it waits for the next
  // frame. With two widgets, frame 0 tells the click on the first and frame 1 the click on the
  // second. In the last case the waiting press reaches frame 1, where it is not yet a click.
  const Case cases[] = {
      {"one click", {press(a), release(a)}, {{true, false}}},
      {"two widgets", {press(a), release(a), move(b), press(b), release(b)}, {{true, false}, {false, true}}},
      {"the same widget twice", {press(a), release(a), press(a), release(a)}, {{true, false}, {true, false}}, true},
      {"a click and a press", {press(a), release(a), press(b)}, {{true, false}, {false, false}}},
  };
  for (const Case& c : cases) {
    Context ctx;
    Script s{ctx};
    Pair p;
    s.frame({move(a)}, std::ref(p));
    FrameOutput out = s.frame(c.events, std::ref(p));
    for (std::size_t f = 0; f < c.clicked.size(); ++f) {
      // Later frames bring no events of their own, so what they tell comes from the clicks still
      // waiting.
      if (f > 0) out = s.idle(std::ref(p));
      EXPECT_EQ(p.r[0].clicked, c.clicked[f][0]) << c.what << ", frame " << f;
      EXPECT_EQ(p.r[1].clicked, c.clicked[f][1]) << c.what << ", frame " << f;
      const bool more = f + 1 < c.clicked.size();
      // An empty optional is unequal to 0.0, so the last frame may ask for a later frame or for
      // none, but not for one at once.
      EXPECT_EQ(out.repaint_after == 0.0, more) << c.what << ": the next frame is asked for at once";
    }
    EXPECT_EQ(p.r[0].double_clicked, c.double_click_last) << c.what;
  }
  // Keys after a click stay in its frame.
  Context ctx;
  Script s{ctx};
  Pair p;
  std::size_t keys = 0;
  s.frame({move(a)}, std::ref(p));
  // The callable is wrapped so that the key events are counted in the frame of the click. A key is
  // not held back as a second press would be.
  s.frame({press(a), release(a), key(Key::Escape)}, [&](Ui& root) {
    p(root);
    keys = ctx.with_events([](std::span<const Event> e) {
      return static_cast<std::size_t>(
          std::count_if(e.begin(), e.end(), [](const Event& ev) { return std::holds_alternative<KeyEvent>(ev); }));
    });
  });
  EXPECT_TRUE(p.r[0].clicked);
  EXPECT_EQ(keys, 1u);
}

// A button in the window, and a modal area over it with two buttons of its
// own; a tooltip-order area above the modal.
struct ModalScene {
  bool modal = false;
  Response beneath;
  std::array<Response, 2> inside;
  Response above;
  std::size_t enter_left = 0;
  void operator()(Ui& root) {
    Context& ctx = root.ctx();
    // Drawn whether or not the modal is shown, so that the test can see it lose the pointer, the
    // focus and the keys while it is still there.
    beneath = root.interact({{10, 10}, {90, 40}}, Id::from_str("beneath"), Sense::clicks());
    if (modal) {
      ctx.show_area(Id::from_str("sheet"), Order::Foreground, {200, 200}, [&](Ui& area) {
        ctx.set_modal_layer(area.layer());
        for (std::size_t i = 0; i < inside.size(); ++i)
          inside[i] = area.allocate_with_id(Id::from_str("inside").with_u64(i), {60, 20}, Sense::clicks());
      });
      ctx.show_area(Id::from_str("above"), Order::Tooltip, {500, 500}, [&](Ui& area) {
        above = area.allocate_with_id(Id::from_str("above-button"), {60, 20}, Sense::clicks());
      });
    }
    // Counted after all widgets have had their turn, so it shows whether one of them used up the
    // Enter key.
    enter_left = ctx.with_events([](std::span<const Event> e) {
      return static_cast<std::size_t>(std::count_if(e.begin(), e.end(), [](const Event& ev) {
        const auto* k = std::get_if<KeyEvent>(&ev);
        return k != nullptr && k->key == Key::Enter;
      }));
    });
  }
};

TEST(Keyboard, AModalLayerHoldsTheKeyboard) {
  Context ctx;
  Script s{ctx};
  ModalScene m;
  s.frame({move({50, 25})}, std::ref(m));
  s.frame({press({50, 25}), release({50, 25})}, std::ref(m));
  ASSERT_TRUE(m.beneath.clicked);
  // The click has also given the button the focus, which is what the modal has to take away.
  ASSERT_EQ(ctx.focused(), Id::from_str("beneath"));

  m.modal = true;
  s.idle(std::ref(m));
  EXPECT_EQ(ctx.focused(), std::nullopt) << "opening a modal takes the focus from beneath it";
  // Made between frames, while the modal is still up. The next frame must refuse it, or the Enter
  // sent with it would click a button behind the modal.
  ctx.request_focus(Id::from_str("beneath"));  // as a stray request from the workspace would
  s.frame({key(Key::Enter)}, std::ref(m));
  EXPECT_FALSE(m.beneath.clicked) << "Enter does not reach the workspace button";
  EXPECT_FALSE(m.beneath.has_focus);
  EXPECT_EQ(m.enter_left, 1u) << "the modal still sees the key";
  EXPECT_EQ(ctx.focused(), std::nullopt);

  std::vector<std::optional<Id>> tabbed;
  // Four presses for three reachable widgets: the last one must come round to the first, and the
  // button beneath must be left out.
  for (int i = 0; i < 4; ++i) {
    s.frame({key(Key::Tab)}, std::ref(m));
    tabbed.push_back(ctx.focused());
  }
  const std::vector<std::optional<Id>> ring{Id::from_str("inside").with_u64(0), Id::from_str("inside").with_u64(1),
                                            Id::from_str("above-button"), Id::from_str("inside").with_u64(0)};
  EXPECT_EQ(tabbed, ring) << "Tab visits the modal and what lies above it only";
  // The round ended on the first inner button, so that is the one Space activates.
  s.frame({key(Key::Space)}, std::ref(m));
  EXPECT_TRUE(m.inside[0].clicked) << "activation works inside the modal";

  m.modal = false;
  // One frame without the modal goes first, so the Tab that follows meets a window whose keyboard
  // is free again.
  s.idle(std::ref(m));
  s.frame({key(Key::Tab)}, std::ref(m));
  EXPECT_EQ(ctx.focused(), Id::from_str("beneath")) << "once the modal is gone the window takes Tab again";
}

TEST(Touch, AFingerHeldStillIsALongTouch) {
  const Vec2 at{50, 25};
  auto touch = [](std::uint64_t finger, TouchPhase phase, Vec2 pos) { return TouchEvent{3, finger, phase, pos}; };
  struct Case {
    const char* what;
    std::vector<Event> meanwhile;  // a tenth of a second after the finger came
    bool long_touch;
  };
  // The long touch accepts a slip of (2, 1) but not a move of 20 points. That move and the second
  // finger at (80, 25) are both still inside the first widget, so the distance and the number of
  // fingers end the wait, not leaving the widget.
  const Case cases[] = {
      {"held still", {touch(1, TouchPhase::Move, at + Vec2{2, 1})}, true},
      {"moved away", {touch(1, TouchPhase::Move, at + Vec2{20, 0})}, false},
      {"lifted early", {touch(1, TouchPhase::End, at)}, false},
      {"a second finger", {touch(2, TouchPhase::Start, at + Vec2{30, 0})}, false},
  };
  for (const Case& c : cases) {
    Context ctx;
    Script s{ctx};
    s.step = 0.1;
    Pair p;
    s.frame({move(at)}, std::ref(p));
    // The platform turns the finger into a press too.
    const FrameOutput first = s.frame({touch(1, TouchPhase::Start, at), press(at)}, std::ref(p));
    // A finger at rest sends no more events, so the touch itself must ask for the frame in which
    // its half second is up.
    ASSERT_TRUE(first.repaint_after) << c.what;
    EXPECT_NEAR(*first.repaint_after, 0.5, 1e-9) << c.what << ": a frame is asked for when the time is up";
    s.frame(c.meanwhile, std::ref(p));
    int told = 0;
    // Eight steps of 0.1 s after the frame above reach 0.9 s, well past the half second, so a long
    // touch told again in a later frame would be counted too.
    for (int i = 0; i < 8; ++i) {
      s.idle(std::ref(p));
      if (!p.r[0].long_touched) continue;
      ++told;
      // The finger has slipped by (2, 1) meanwhile, yet the position told is that of the first
      // contact.
      EXPECT_EQ(p.r[0].interact_pointer_pos, at) << "where the finger came down";
    }
    EXPECT_EQ(told, c.long_touch ? 1 : 0) << c.what;
    if (!c.long_touch) continue;
    // The release would complete the press made by the same finger. The long touch has used that
    // press, so no click may follow.
    s.frame({touch(1, TouchPhase::End, at), release(at)}, std::ref(p));
    EXPECT_FALSE(p.r[0].clicked) << "lifting the finger after a long touch clicks nothing";
  }
}

TEST(Keyboard, WhetherATextEntryHasFocusIsKnownBeforeItDraws) {
  Context ctx;
  Script s{ctx};
  std::vector<bool> before_field;
  auto ui = [&](Ui& root) {
    // Asked before either widget is drawn, as code that handles shortcuts ahead of the widgets
    // would do, so the answer cannot depend on the field having run in this pass.
    before_field.push_back(ctx.text_input_focused());
    if (ctx.pass_index() == 0) ctx.request_discard("again");
    root.interact({{10, 10}, {90, 40}}, Id::from_str("button"), Sense::clicks());
    const Response field = root.interact({{110, 10}, {300, 40}}, Id::from_str("field"), Sense::click_and_drag());
    ctx.mark_text_input(field.id);
  };
  // Lets the context learn that the field takes text. With that known, the click in the next frame
  // counts as text focus from its first pass on.
  s.idle(ui);
  before_field.clear();
  s.frame({move({150, 25}), press({150, 25}), release({150, 25})}, ui);
  s.frame({key(Key::A)}, ui);
  s.frame({move({50, 25}), press({50, 25}), release({50, 25})}, ui);
  // Three frames of two passes each: the click on the field, the key, and the click on the button.
  // Each change holds from the first pass of its frame.
  EXPECT_EQ(before_field, (std::vector<bool>{true, true, true, true, false, false}))
      << "from the click that focuses the field, in every pass, until focus moves to a button";
}

TEST(Painting, TextFollowsTheOpacityOfItsRegion) {
  Context ctx;
  Script s{ctx};
  const FontId f{13.0f, FontFamily::Proportional};
  const Color32 ink = Color32::from_rgba_unmultiplied(200, 100, 50, 255);
  std::vector<std::pair<std::string, Color32>> shown;
  s.idle([&](Ui& root) {
    auto paint = [&](Ui& ui, const char* text, std::optional<Color32> colour) {
      // The galley is laid out in full ink colour and the fading is left to the painter, so one
      // layout serves at any opacity.
      ui.painter().galley({0, 0}, ctx.layout_no_wrap(text, f, ink), colour);
    };
    paint(root, "plain", std::nullopt);
    root.scope([&](Ui& faded) {
      faded.set_opacity(0.5f);
      paint(faded, "faded own colour", std::nullopt);
      paint(faded, "faded override", ink);
    });
    // Fully hidden text is still recorded as a shape, but its colour is transparent.
    root.scope([&](Ui& hidden) {
      hidden.set_opacity(0.0f);
      paint(hidden, "hidden", std::nullopt);
    });
    root.enabled_scope(false, [&](Ui& off) { paint(off, "disabled", std::nullopt); });
  });
  for (const auto& [layer, shapes] : ctx.shapes_in_paint_order())
    for (const auto& sh : shapes)
      if (const auto* t = std::get_if<TextShape>(&sh.kind))
        shown.emplace_back(t->galley->text, t->color_of(t->galley->sections[0]));
  // In paint order. An override colour is faded just as the text's own colour is, and a disabled
  // region fades its text by the same half as an opacity of 0.5.
  const std::vector<std::pair<std::string, Color32>> want{
      {"plain", ink},
      {"faded own colour", ink.gamma_multiply(0.5f)},
      {"faded override", ink.gamma_multiply(0.5f)},
      {"hidden", Color32::transparent()},
      {"disabled", ink.gamma_multiply(0.5f)},
  };
  EXPECT_EQ(shown, want);
}

}  // namespace
}  // namespace gui_core
