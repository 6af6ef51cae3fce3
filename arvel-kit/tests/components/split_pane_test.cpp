#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "arvel_kit/components/split_pane.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "kit_frame.hpp"

namespace arvel_kit {
namespace {

using gui_core::Rect;
using gui_core::Vec2;
using gui_core::headless::move;
using gui_core::headless::press;
using gui_core::headless::release;
using testing::KitFrame;
using testing::of_kind;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// The grid and mixer split of the workspace.
SplitPaneOptions mixer(SplitSide side = SplitSide::Right) {
  return {gui_core::Id::from_str("tbx-grid-mixer-split"), 356.0f, 296.0f, 380.0f, side};
}

struct Panes {
  Rect primary;
  Rect secondary;
};

// A split over a region `width` x 400 at the origin.
struct SplitFixture {
  KitFrame kf;
  SplitPaneOptions options = mixer();
  float size = kNan;
  float width = 1200.0f;
  Panes panes;
  bool discard = false;  // ask for a second pass in every frame
  gui_core::Id region;

  SplitFixture() { kf.script.screen = {1400, 700}; }

  gui_core::FrameOutput& frame(std::vector<gui_core::Event> events) {
    return kf.frame(std::move(events), [&](gui_core::Ui& root) {
      root.child({{0, 0}, {width, 400}}, [&](gui_core::Ui& ui) {
        region = ui.id();
        split_pane::show(
            ui, options, size, [&](gui_core::Ui& p) { panes.primary = p.max_rect(); },
            [&](gui_core::Ui& s) {
              panes.secondary = s.max_rect();
              if (discard) s.ctx().request_discard("measure the panes");
            });
      });
    });
  }
  // Where the divider is now: between the two panes.
  Vec2 divider_centre() const {
    const bool across = options.side == SplitSide::Left || options.side == SplitSide::Right;
    const Rect& first = options.side == SplitSide::Left || options.side == SplitSide::Top ? panes.primary
                                                                                          : panes.secondary;
    return across ? Vec2{first.max.x + 4.0f, 200.0f} : Vec2{width / 2.0f, first.max.y + 4.0f};
  }
  bool drag_record() const {
    const gui_core::Id handle = region.with_u64(options.id.value).with("handle");
    return kf.ctx.memory().read<SplitDrag>(handle.with("resize")).has_value();
  }
};

TEST(SplitPaneRange, MinimumsThatDoNotFitOrMakeNoSenseNeverGiveAnEmptyRange) {
  struct Case {
    float min_primary;
    float min_secondary;
    float room;
    float lowest;
    float highest;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {296, 380, 1192, 296, 812},            // room for both
      {296, 380, 592, 592.0f * 296 / 676, 592.0f * 296 / 676},  // shared in proportion
      {296, 380, 0, 0, 0},                   // no room at all: both panes collapse
      {-50, 380, 1192, 0, 812},              // a negative minimum counts as 0
      {296, -380, 100, 100.0f, 100.0f},      // ... and then the primary takes what there is
      {kNan, 380, 1192, 0, 812},             // so does a minimum that is not a number
      {296, inf, 1192, 296, 1192},           // or not finite
      {0, 0, 50, 0, 50},
      {1e30f, 1e30f, 592, 296, 296},         // huge minimums: half each
      {296, 380, kNan, 0, 0},
  };
  for (const auto& c : cases) {
    SplitPaneOptions o = mixer();
    o.min_primary = c.min_primary;
    o.min_secondary = c.min_secondary;
    const auto [lo, hi] = split_pane::allowed_range(o, c.room);
    EXPECT_FLOAT_EQ(lo, c.lowest) << c.min_primary << " " << c.min_secondary << " in " << c.room;
    EXPECT_FLOAT_EQ(hi, c.highest) << c.min_primary << " " << c.min_secondary << " in " << c.room;
    EXPECT_LE(lo, hi);
  }
}

TEST(SplitPaneDrag, ADoubleClickWithACrossedRangeTakesItsLowestEnd) {
  struct Case {
    std::pair<float, float> range;
    float shown;
  };
  const Case cases[] = {{{296, 812}, 356}, {{400, 812}, 400}, {{100, 300}, 300}, {{300, 100}, 300}};
  for (const auto& c : cases) {
    KitFrame kf;
    float size = 500.0f;
    float shown = 0.0f;
    gui_core::Response divider;
    divider.double_clicked = true;
    kf.idle([&](gui_core::Ui& ui) { shown = split_pane::drag_divider(mixer(), ui, divider, size, c.range, 500.0f); });
    EXPECT_EQ(shown, c.shown) << c.range.first << ".." << c.range.second;
    EXPECT_EQ(size, 356.0f) << "the default, unclamped";
  }
}

TEST(SplitPaneLayout, PanesAndDividerForEachSideAndWidth) {
  struct Case {
    SplitSide side;
    float width;
    float kept;
    float min_primary;
    float min_secondary;
    Rect primary;
    Rect secondary;
  };
  const float shared = 592.0f * 296.0f / 676.0f;
  const Case cases[] = {
      // 1200 wide on the right with no kept size: the default 356, 8-point divider, 836 for the rest.
      {SplitSide::Right, 1200, kNan, 296, 380, {{844, 0}, {1200, 400}}, {{0, 0}, {836, 400}}},
      {SplitSide::Left, 1200, kNan, 296, 380, {{0, 0}, {356, 400}}, {{364, 0}, {1200, 400}}},
      // 600 wide: the minimums do not fit and share the room; the divider cannot move.
      {SplitSide::Right, 600, 500, 296, 380, {{600 - shared, 0}, {600, 400}}, {{0, 0}, {592 - shared, 400}}},
      // 5 wide: a 5-point divider and two empty panes.
      {SplitSide::Right, 5, kNan, 296, 380, {{5, 0}, {5, 400}}, {{0, 0}, {0, 400}}},
      // A kept size below a negative minimum: the primary pane collapses to nothing.
      {SplitSide::Left, 1200, -20, -50, 380, {{0, 0}, {0, 400}}, {{8, 0}, {1200, 400}}},
      // Minimums far beyond the space: the room is shared, nothing spills out.
      {SplitSide::Left, 1200, kNan, 1e9f, 1e9f, {{0, 0}, {596, 400}}, {{604, 0}, {1200, 400}}},
      // A kept size beyond the range is shown clamped.
      {SplitSide::Left, 1200, 5000, 296, 380, {{0, 0}, {812, 400}}, {{820, 0}, {1200, 400}}},
      {SplitSide::Top, 1200, 100, 50, 200, {{0, 0}, {1200, 100}}, {{0, 108}, {1200, 400}}},
      {SplitSide::Bottom, 1200, 100, 50, 200, {{0, 300}, {1200, 400}}, {{0, 0}, {1200, 292}}},
      // Stacked panes 400 high cannot hold 50 + 380: shared in proportion.
      {SplitSide::Top, 1200, kNan, 50, 380, {{0, 0}, {1200, 392.0f * 50 / 430}},
       {{0, 392.0f * 50 / 430 + 8}, {1200, 400}}},
  };
  for (const auto& c : cases) {
    SplitFixture f;
    f.options.side = c.side;
    f.options.min_primary = c.min_primary;
    f.options.min_secondary = c.min_secondary;
    f.width = c.width;
    f.size = c.kept;
    f.frame({});
    const auto where = ::testing::Message() << "side " << static_cast<int>(c.side) << " width " << c.width;
    for (auto [got, want] : {std::pair{f.panes.primary, c.primary}, std::pair{f.panes.secondary, c.secondary}}) {
      EXPECT_NEAR(got.min.x, want.min.x, 1e-3) << where;
      EXPECT_NEAR(got.max.x, want.max.x, 1e-3) << where;
      EXPECT_NEAR(got.min.y, want.min.y, 1e-3) << where;
      EXPECT_NEAR(got.max.y, want.max.y, 1e-3) << where;
    }
    EXPECT_TRUE(std::isnan(c.kept) ? std::isnan(f.size) : f.size == c.kept) << "shown, never written: " << where;
  }
}

TEST(SplitPaneDrag, PressDragAndReleaseMoveTheDividerAndKeepTheSize) {
  struct Case {
    SplitSide side;
    Vec2 step;  // pointer movement per frame
    float expected;
  };
  const Case cases[] = {
      {SplitSide::Right, {-20, 0}, 396},  // towards the secondary pane: the primary grows
      {SplitSide::Left, {-20, 0}, 316},   // towards the primary pane: it shrinks
      {SplitSide::Right, {-400, 0}, 812},  // held at the highest size
      {SplitSide::Left, {-400, 0}, 296},   // and at the lowest
  };
  for (const auto& c : cases) {
    SplitFixture f;
    f.options.side = c.side;
    f.frame({});
    const Vec2 at = f.divider_centre();
    f.frame({move(at)});
    EXPECT_EQ(f.kf.out.cursor, gui_core::CursorIcon::ResizeHorizontal) << "hovered";
    f.frame({press(at)});
    EXPECT_TRUE(f.drag_record());
    f.frame({move(at + c.step)});
    EXPECT_EQ(f.kf.out.cursor, gui_core::CursorIcon::ResizeHorizontal) << "dragged";
    // The last move and the release arrive together: the release position counts.
    f.frame({move(at + c.step * 2.0f), release(at + c.step * 2.0f)});
    EXPECT_FLOAT_EQ(f.size, c.expected);
    EXPECT_FALSE(f.drag_record()) << "removed in the first frame without the button";
    const Rect primary = f.panes.primary;
    f.frame({move(at + c.step * 3.0f)});
    EXPECT_FLOAT_EQ(f.size, c.expected) << "no drag after the release";
    EXPECT_EQ(f.panes.primary, primary);
    EXPECT_NEAR(f.panes.primary.width(), c.expected, 1e-3);
  }
}

TEST(SplitPaneDrag, StackedPanesFollowTheVerticalPointerWithAVerticalCursor) {
  SplitFixture f;
  f.options = {gui_core::Id::from_str("tbx-score-bottom-split"), 150.0f, 60.0f, 120.0f, SplitSide::Bottom};
  f.frame({});
  const Vec2 at = f.divider_centre();
  f.frame({move(at)});
  EXPECT_EQ(f.kf.out.cursor, gui_core::CursorIcon::ResizeVertical);
  f.frame({press(at)});
  f.frame({move(at + Vec2{300, -30})});  // sideways movement does not count
  EXPECT_FLOAT_EQ(f.size, 180.0f);
  f.frame({release(at + Vec2{300, -30})});
  EXPECT_FLOAT_EQ(f.size, 180.0f);
  EXPECT_FLOAT_EQ(f.panes.primary.height(), 180.0f);
}

TEST(SplitPaneDrag, AClickLeavesTheSizeAndADoubleClickRestoresTheDefault) {
  SplitFixture f;
  f.size = 500.0f;
  f.frame({});
  const Vec2 at = f.divider_centre();
  f.frame({move(at), press(at)});
  f.frame({release(at + Vec2{3, 0})});  // within the click distance
  EXPECT_EQ(f.size, 500.0f);
  EXPECT_FALSE(f.drag_record());

  // The default lies outside the range: it is kept as it is and shown clamped.
  f.options.default_size = 5000.0f;
  f.frame({press(at), release(at)});
  EXPECT_EQ(f.size, 5000.0f);
  EXPECT_FLOAT_EQ(f.panes.primary.width(), 812.0f);
  EXPECT_FALSE(f.drag_record());
}

TEST(SplitPaneDrag, LosingTheWindowFocusEndsTheDrag) {
  SplitFixture f;
  f.frame({});
  const Vec2 at = f.divider_centre();
  f.frame({move(at), press(at)});
  f.frame({move(at - Vec2{30, 0})});
  EXPECT_FLOAT_EQ(f.size, 386.0f);
  f.frame({gui_core::WindowFocusEvent{false}});
  EXPECT_FALSE(f.drag_record());
  f.frame({gui_core::WindowFocusEvent{true}, move(at - Vec2{90, 0})});
  f.frame({release(at - Vec2{90, 0})});
  EXPECT_FLOAT_EQ(f.size, 386.0f);
}

TEST(SplitPaneDrag, ASecondPassOfTheFrameShowsTheSameSize) {
  SplitFixture f;
  f.discard = true;
  f.frame({});
  const Vec2 at = f.divider_centre();
  f.frame({move(at), press(at)});
  EXPECT_EQ(f.kf.out.passes, 2u);
  EXPECT_TRUE(f.drag_record());
  f.frame({move(at - Vec2{25, 0})});
  EXPECT_FLOAT_EQ(f.size, 381.0f);
  f.frame({release(at - Vec2{40, 0})});
  EXPECT_FLOAT_EQ(f.size, 396.0f) << "the release reached the first pass";
  EXPECT_FLOAT_EQ(f.panes.primary.width(), 396.0f) << "and the kept pass shows it";
}

TEST(SplitPanePaint, TheDividerLightsUpWhileHovered) {
  struct Case {
    bool hovered;
    float line_width;
    float grip_across;
    float grip_along;
  };
  for (const auto& c : {Case{false, 1.0f, 2.0f, 14.0f}, Case{true, 1.5f, 3.0f, 26.0f}}) {
    SplitFixture f;
    f.frame({});
    const Vec2 at = f.divider_centre();
    f.frame({move(c.hovered ? at : Vec2{100, 100})});
    const Theme& t = f.kf.theme;
    const auto shapes = f.kf.shapes();
    ASSERT_GE(shapes.size(), 2u);
    // The divider is painted last, over both panes, clipped to itself.
    const Rect divider{{836, 0}, {844, 400}};
    const auto* line = std::get_if<gui_core::PathShape>(&shapes[shapes.size() - 2].kind);
    const auto* grip = std::get_if<gui_core::RectShape>(&shapes.back().kind);
    ASSERT_NE(line, nullptr);
    ASSERT_NE(grip, nullptr);
    EXPECT_EQ(shapes.back().clip, divider);
    EXPECT_EQ(line->points, (std::vector<Vec2>{{840, 0}, {840, 400}}));
    EXPECT_EQ(line->stroke.width, c.line_width);
    EXPECT_EQ(line->stroke.color, c.hovered ? color::mix(t.border, t.accent, 0.55f) : t.border);
    EXPECT_FLOAT_EQ(grip->rect.width(), c.grip_across);
    EXPECT_FLOAT_EQ(grip->rect.height(), c.grip_along);
    EXPECT_EQ(grip->rect.center(), (Vec2{840, 200}));
    EXPECT_EQ(grip->radius, gui_core::CornerRadius::same(2));
    EXPECT_EQ(grip->fill, c.hovered ? t.accent : color::mix(t.border, t.text_muted, 0.35f));
    EXPECT_EQ(f.kf.out.cursor, c.hovered ? gui_core::CursorIcon::ResizeHorizontal : gui_core::CursorIcon::Default);
  }
}

}  // namespace
}  // namespace arvel_kit
