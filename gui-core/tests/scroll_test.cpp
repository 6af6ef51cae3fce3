// Scroll areas on either axis or both: offsets the caller sets and reads,
// the viewport less the bars, the wheel (which views before and after the
// area still see) and the bars' handle and track.

#include <gtest/gtest.h>

#include <memory>

#include "gui_core/headless.hpp"
#include "gui_core/ui.hpp"

namespace gui_core {
namespace {

using headless::move;
using headless::press;
using headless::release;
using headless::Script;

// The area starts at the origin, so the content's top-left corner is simply the negated offset: at
// an offset of (300, 10) the block lies at (-300, -10).
constexpr Rect kArea{{0, 0}, {200, 100}};

// Works on a copy of the context's style, so only the scroll bars differ and the shared style
// stays as it was.
StylePtr scroll_style(const Context& ctx, bool floating) {
  auto s = std::make_shared<Style>(*ctx.style());
  s->spacing.scroll = floating ? ScrollStyle::floating_thin() : ScrollStyle::thin();
  return s;
}

// One area over kArea holding one block of content.
struct Area {
  // Has to stay above `s`, which is built from it: members are initialised in the order of their
  // declaration.
  Context ctx;
  Script s{ctx};
  ScrollAreaOptions options;
  Vec2 content{1000, 500};
  bool floating = true;
  std::function<void(Ui&)> before;  // a view drawn before the area, inside the same region
  std::function<void(Ui&)> inside;
  ScrollAreaOutput out;
  // Where the last pass placed the content. It moves against the offset, so its corner equals the
  // viewport's corner less the offset.
  Rect block;
  Vec2 delta_after;

  Area() { options.id = Id::from_str("area"); options.horizontal = true; }
  // Runs one frame with the area inside a region that carries the chosen bar style. Each pass
  // overwrites `out`, `block` and `delta_after`, so after the call they hold what the last pass
  // saw.
  FrameOutput frame(std::vector<Event> events = {}) {
    return s.frame(std::move(events), [this](Ui& root) {
      root.child_with_style(kArea, scroll_style(ctx, floating), [&](Ui& region) {
        if (before) before(region);
        out = region.scroll_area(options, [&](Ui& c) {
          block = c.allocate(content, Sense::hover()).rect;
          if (inside) inside(c);
        });
        delta_after = ctx.scroll_delta();
      });
    });
  }
};

// The first frame runs without an offset, the second sets one and the third clears the options
// again. The limit is the content less the viewport, 1000 - 200 = 800 sideways and 500 - 100 = 400
// down, so 5000 on both axes ends at (800, 400). An axis that is switched off ignores the number
// given for it.
TEST(ScrollArea, ShowsTheOffsetTheCallerSetsAndTellsItBack) {
  struct Case {
    const char* name;
    bool horizontal;
    bool vertical;
    std::optional<float> x;
    std::optional<float> y;
    Vec2 shown;
  };
  const Case cases[] = {
      {"both axes", true, true, 100, 50, {100, 50}},
      {"beyond the content: kept inside", true, true, 5000, 5000, {800, 400}},
      {"below zero", true, true, -20, -1, {0, 0}},
      {"one axis set, the other left", true, true, std::nullopt, 30, {0, 30}},
      {"sideways only", true, false, 120, 80, {120, 0}},
      {"down only", false, true, 120, 80, {0, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Area a;
    a.options.horizontal = c.horizontal;
    a.options.vertical = c.vertical;
    a.frame();
    a.options.offset_x = c.x;
    a.options.offset_y = c.y;
    a.frame();
    EXPECT_EQ(a.block.min, a.out.viewport.min - c.shown) << "shown in the pass that set it";
    EXPECT_EQ(a.out.offset, c.shown);
    a.options.offset_x.reset();
    a.options.offset_y.reset();
    a.frame();
    EXPECT_EQ(a.out.offset, c.shown) << "and kept when no longer set";
    // The state stored under the area's id must agree with the offset the area reported.
    EXPECT_EQ(scroll::offset(a.ctx, a.out.id), c.shown);
  }
}

TEST(ScrollArea, AnOffsetStoredAfterThePassShowsInTheNext) {
  Area a;
  a.frame();
  // The id comes from the first frame's output, so that frame has to run before an offset can be
  // stored for the area.
  scroll::set_offset(a.ctx, a.out.id, {300, 10});
  a.frame();
  EXPECT_EQ(a.block.min, (Vec2{-300, -10}));
  EXPECT_EQ(a.out.offset, (Vec2{300, 10}));
}

// No earlier frame has measured the content here, yet the very first one must end with 5000
// brought down to 1000 - 200 = 800.
TEST(ScrollArea, AnOffsetSetBeforeTheContentIsKnownIsKeptInsideItAfterwards) {
  Area a;
  a.options.offset_x = 5000;
  a.frame();
  EXPECT_EQ(a.out.offset.x, 800.0f);
}

// A bar beside the content costs the other axis 14 points. Content 95 tall fits the 100 of the
// area, but the sideways bar leaves only 86, so the vertical bar appears too and the viewport
// shrinks on both axes.
TEST(ScrollArea, TheViewportIsTheAreaLessTheRoomOfItsBars) {
  struct Case {
    const char* name;
    bool floating;
    bool always;
    Vec2 content;
    Vec2 viewport;
  };
  const float r = 14.0f;  // bar 10 and its inner margin 4
  const Case cases[] = {
      {"floating bars lie over the content", true, false, {1000, 500}, {200, 100}},
      {"both bars beside it", false, false, {1000, 500}, {200 - r, 100 - r}},
      {"only the overflowing axis", false, false, {1000, 50}, {200, 100 - r}},
      {"the other bar's room makes the content overflow", false, false, {1000, 95}, {200 - r, 100 - r}},
      {"shown always", false, true, {100, 50}, {200 - r, 100 - r}},
      {"nothing to scroll", false, false, {100, 50}, {200, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Area a;
    a.floating = c.floating;
    a.options.always_show_bars = c.always;
    // Content only 50 tall must not pull the area in, because the test expects the area's
    // rectangle to remain all of kArea.
    a.options.shrink_height = false;
    a.content = c.content;
    a.frame();
    a.frame();
    EXPECT_EQ(a.out.rect, kArea);
    EXPECT_EQ(a.out.viewport, Rect::from_min_size(kArea.min, c.viewport));
  }
  Context ctx;
  EXPECT_EQ(scroll::bar_reserve(*scroll_style(ctx, false)), r);
  EXPECT_EQ(scroll::bar_reserve(*scroll_style(ctx, true)), 0.0f);
}

// A wheel delta of -30 raises the offset by 30. Moving the area does not clear the delta, so a
// view drawn later still reads it. With Ctrl held the delta reads as zero and the area stays put,
// while the wheel event itself can still be found in the event list.
TEST(ScrollArea, TheWheelMovesOneAreaAndStaysVisibleToTheViews) {
  const Modifiers ctrl = Modifiers::ctrl_only();
  struct Case {
    const char* name;
    bool horizontal;
    bool vertical;
    Vec2 pointer;
    ScrollEvent wheel;
    bool view_takes;  // a view before the area takes the scrolling
    Vec2 offset;
    Vec2 delta;       // what a view after the area reads
  };
  const Case cases[] = {
      {"the wheel scrolls", true, true, {50, 50}, {{0, -30}, ScrollUnit::Point, {}}, false, {0, 30}, {0, -30}},
      {"sideways too", true, true, {50, 50}, {{-20, -30}, ScrollUnit::Point, {}}, false, {20, 30}, {-20, -30}},
      {"taken by a view first", true, true, {50, 50}, {{0, -30}, ScrollUnit::Point, {}}, true, {0, 0}, {0, -30}},
      {"Ctrl and the wheel zoom", true, true, {50, 50}, {{0, -30}, ScrollUnit::Point, ctrl}, false, {0, 0}, {0, 0}},
      {"a vertical wheel moves a sideways area", true, false, {50, 50}, {{0, -30}, ScrollUnit::Point, {}}, false, {30, 0}, {0, -30}},
      {"not under the pointer", true, true, {300, 300}, {{0, -30}, ScrollUnit::Point, {}}, false, {0, 0}, {0, -30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Area a;
    a.options.horizontal = c.horizontal;
    a.options.vertical = c.vertical;
    // Both lists grow over all frames of the case; `back()` is therefore the entry from the latest
    // pass, the one that received the wheel.
    std::vector<Vec2> seen_before;
    std::vector<bool> zoom_seen;
    a.before = [&](Ui& ui) {
      seen_before.push_back(ui.ctx().scroll_delta());
      zoom_seen.push_back(ui.ctx().with_events([](std::span<const Event> events) {
        return std::any_of(events.begin(), events.end(), [](const Event& e) {
          const auto* s = std::get_if<ScrollEvent>(&e);
          return s != nullptr && s->modifiers.ctrl;
        });
      }));
      // Taking the scroll keeps the area from moving but leaves the delta readable, which is why
      // this case expects offset 0 and delta -30 together.
      if (c.view_takes && ui.ctx().scroll_delta() != Vec2{}) ui.ctx().take_scroll();
    };
    // The pointer is in place two frames ahead of the wheel, so the area under it is already
    // settled when the wheel arrives.
    a.frame({move(c.pointer)});
    a.frame();
    const FrameOutput wheeled = a.frame({c.wheel});
    EXPECT_EQ(seen_before.back(), c.delta) << "seen before the area";
    EXPECT_EQ(a.delta_after, c.delta) << "and after it";
    EXPECT_EQ(zoom_seen.back(), c.wheel.modifiers.ctrl) << "a zoom before the area finds its wheel";
    EXPECT_EQ(a.out.offset, c.offset);
    EXPECT_EQ(wheeled.repaint_after.has_value(), c.offset != Vec2{}) << "a frame comes to show the new offset";
    a.frame();
    EXPECT_EQ(a.block.min, a.out.viewport.min - c.offset);
  }
}

// Both areas overflow downwards and could use the wheel: the outer holds a block of 80 plus an
// inner area of up to 40 in a height of 100, the inner holds 400 in its 40. Only the inner one may
// move.
TEST(ScrollArea, AnInnerAreaUnderThePointerTakesTheWheelFromTheOuter) {
  Area a;
  ScrollAreaOutput inner;
  a.inside = [&](Ui& c) {
    ScrollAreaOptions o;
    o.id = Id::from_str("inner");
    o.max_size.y = 40;
    inner = c.scroll_area(o, [](Ui& in) { in.allocate({100, 400}, Sense::hover()); });
  };
  a.content = {150, 80};  // the block above the inner area
  a.options.horizontal = false;
  // Pins the outer area to its top while the layout settles, so the inner area lies under the
  // pointer at (20, 90). It is released before the wheel, since a set offset would hide an outer
  // area that wrongly scrolled.
  a.options.offset_y = 0;
  a.frame({move({20, 100 - 10})});
  a.frame();
  a.options.offset_y.reset();
  ASSERT_TRUE(inner.rect.contains({20, 90})) << inner.rect.min.y;
  a.frame({ScrollEvent{{0, -25}}});
  EXPECT_EQ(inner.offset.y, 25.0f);
  EXPECT_EQ(a.out.offset.y, 0.0f);
}

// A press on the handle keeps the grabbed point under the pointer, while a press on the track
// first centres the handle there. So a press at 50 puts the handle's start at 50 - 6 = 44, a drag
// of -20 takes it to 24, and the offset is 24 / 88 * 900, about 245.5.
TEST(ScrollArea, TheBarsHandleFollowsTheDragAndATrackPressBringsItThere) {
  // Down: a view of 100 on 1000 gives the least handle, 12, on a track of
  // 100: 88 points of travel for 900 of offset. Sideways: a view of 200 on
  // 2000 gives a handle of 20 on a track of 200: 180 points for 1800.
  struct Case {
    const char* name;
    bool vertical;
    float press;  // along the track
    float drag;
    float offset;
    bool one_frame = false;  // pressed and released in the same frame
  };
  const Case cases[] = {
      {"dragging the handle", true, 6, 44, 44.0f / 88 * 900},
      {"a quick click on the track", true, 90, 0, (90.0f - 6) / 88 * 900, true},
      {"dragging it past the end", true, 6, 400, 900},
      {"a press below the handle brings its middle there", true, 90, 0, (90.0f - 6) / 88 * 900},
      {"a press on the track, then a drag", true, 50, -20, (50.0f - 6 - 20) / 88 * 900},
      {"the sideways bar", false, 10, 90, 90.0f / 180 * 1800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Area a;
    a.options.horizontal = !c.vertical;
    a.options.vertical = c.vertical;
    // The sideways case has content only 80 tall; an area shrunk to that would no longer have its
    // bar under the pointer at y = 95.
    a.options.shrink_height = false;
    a.content = c.vertical ? Vec2{150, 1000} : Vec2{2000, 80};
    const Vec2 at = c.vertical ? Vec2{195, c.press} : Vec2{c.press, 95};
    const Vec2 by = c.vertical ? Vec2{0, c.drag} : Vec2{c.drag, 0};
    a.frame();
    a.frame({move(at)});
    // With both events in one frame no later frame sees the button held, so the jump has to come
    // from the press itself.
    if (c.one_frame) {
      a.frame({press(at), release(at)});
    } else {
      a.frame({press(at)});
      a.frame({move(at + by)});
      a.frame({release(at + by)});
    }
    EXPECT_NEAR(c.vertical ? a.out.offset.y : a.out.offset.x, c.offset, 0.01f);
    // The content is checked one frame later, once it has been laid out with the offset the bar
    // produced.
    a.frame();
    EXPECT_NEAR(c.vertical ? -a.block.min.y : -a.block.min.x, c.offset, 0.01f) << "the content follows";
  }
}

}  // namespace
}  // namespace gui_core
