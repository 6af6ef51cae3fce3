/*
 * Checks how a Ui places, clips, identifies and fades what is put in it, by running small closures
 * through a headless script. Each test builds a Context with a Script on top of it and reads
 * rectangles, ids or opacity inside the closure, where the Ui is live, or afterwards from captured
 * variables. The opacity test also looks at the shapes the context still holds once the frame is
 * done.
 */
#include <gtest/gtest.h>

#include <limits>

#include "gui_core/headless.hpp"
#include "gui_core/ui.hpp"

namespace gui_core {
namespace {

TEST(Layout, RightToLeftRowsFillFromTheRightEdge) {
  Context ctx;
  headless::Script s{ctx};
  const float gap = ctx.style()->spacing.item_spacing.x;
  Rect row;
  Rect first;
  Rect second;
  Rect third;
  Vec2 left;
  s.idle([&](Ui& ui) {
    ui.child({{100, 50}, {400, 80}}, [&](Ui& c) {
      c.right_to_left([&](Ui& r) {
        EXPECT_EQ(r.layout_dir(), LayoutDir::RightToLeft);
        first = r.allocate({40, 20}, Sense::hover()).rect;
        // One gap is already taken off after the first item, before there is a second. The 5
        // points of add_space come on top of it, so the second item ends at 360 - gap - 5.
        EXPECT_FLOAT_EQ(r.available_size().x, 300 - 40 - gap);
        r.add_space(5);
        second = r.allocate({30, 10}, Sense::hover()).rect;
        left = r.available_size();
        r.scope([&](Ui& inner) { third = inner.allocate({20, 10}, Sense::hover()).rect; });
      });
      row = c.min_rect();
    });
  });
  EXPECT_EQ(first, (Rect{{360, 50}, {400, 70}}));
  EXPECT_EQ(second, (Rect{{360 - gap - 5 - 30, 50}, {360 - gap - 5, 60}}));
  EXPECT_FLOAT_EQ(left.x, second.min.x - gap - 100);
  EXPECT_FLOAT_EQ(left.y, 30);
  EXPECT_EQ(third, (Rect{{second.min.x - gap - 20, 50}, {second.min.x - gap, 60}})) << "a scope keeps the direction";
  EXPECT_EQ(row, first.union_with(second).union_with(third)) << "the parent counts what the row used";
}

TEST(Layout, ARectIsVisibleWhenItOverlapsTheClip) {
  Context ctx;
  headless::Script s{ctx};
  struct Case {
    Rect r;
    bool visible;
  };
  const Case cases[] = {
      {{{30, 30}, {40, 40}}, true},   // inside
      {{{10, 10}, {25, 25}}, true},   // across a corner
      {{{60, 20}, {70, 50}}, false},  // touches the right edge only
      {{{0, 0}, {10, 10}}, false},    // outside
      {{{30, 30}, {30, 40}}, false},  // no width
  };
  s.idle([&](Ui& ui) {
    ui.child_with_id(ui.id().with("clipped"), {{20, 20}, {60, 50}}, [&](Ui& c) {
      for (const Case& k : cases) EXPECT_EQ(c.is_rect_visible(k.r), k.visible) << k.r.min.x << "," << k.r.min.y;
    });
  });
}

TEST(Layout, AChildWithAnIdOfItsOwnKeepsItsIdsAndClipsToItsRectangle) {
  Context ctx;
  headless::Script s{ctx};
  auto inner_id = [&](int children_before) {
    Id id;
    s.idle([&](Ui& ui) {
      // These siblings come before the pane and vary in number between calls. The pane's id is
      // made from the parent's id and a fixed name, so none or three of them must give the same
      // inner id.
      for (int i = 0; i < children_before; ++i) ui.child({{0, 0}, {10, 10}}, [](Ui&) {});
      ui.child_with_id(ui.id().with("pane"), {{20, 20}, {60, 50}}, [&](Ui& c) {
        EXPECT_EQ(c.clip_rect(), (Rect{{20, 20}, {60, 50}}));
        EXPECT_EQ(c.max_rect(), (Rect{{20, 20}, {60, 50}}));
        id = c.allocate({5, 5}, Sense::hover()).id;
      });
    });
    return id;
  };
  EXPECT_EQ(inner_id(0), inner_id(3));
}

TEST(Layout, OpacityMultipliesIntoChildrenAndIgnoresNonFiniteValues) {
  Context ctx;
  headless::Script s{ctx};
  s.idle([&](Ui& ui) {
    ui.set_opacity(0.5f);
    ui.set_opacity(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(ui.opacity(), 0.5f);
    ui.scope([&](Ui& c) {
      c.set_opacity(0.5f);
      EXPECT_FLOAT_EQ(c.painter().opacity(), 0.25f);
      c.painter().rect_filled({{0, 0}, {10, 10}}, {}, Color32::white());
    });
    ui.set_opacity(-3.0f);
    EXPECT_FLOAT_EQ(ui.opacity(), 0.0f);
  });
  // The rectangle was painted at 0.5 * 0.5 = 0.25 and keeps that, although the parent's opacity
  // drops to 0 later in the same closure. 255 * 0.25 is 63.75, which rounds to 64.
  const auto layers = ctx.shapes_in_paint_order();
  ASSERT_FALSE(layers.empty());
  const auto& shape = std::get<RectShape>(layers.front().second.back().kind);
  EXPECT_EQ(shape.fill.a, 64) << "white at a quarter of its opacity";
}

}  // namespace
}  // namespace gui_core
