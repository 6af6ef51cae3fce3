/*
 * Paints icons in a headless context and measures the geometry that comes out, instead of
 * comparing pixels. Shapes flow from `painted` through `paths` to `capsule_of`, which turns the 14
 * points of a stroke back into a line; `frame`, `line` and `round_corners` are also called
 * directly. Icons are laid out on a 20 by 20 grid, so a 20 point square has a unit of 1 and
 * expected points can be read as grid coordinates. Each call of `painted` makes its own context,
 * so no shapes carry over between calls.
 */
#include "arvel_kit/icons.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "gui_core/headless.hpp"

namespace arvel_kit::icons {
namespace {

using gui_core::Color32;
using gui_core::Rect;
using gui_core::Vec2;

// Shapes that `paint` records in one headless pass.
template <class F>
std::vector<gui_core::Shape> painted(F&& paint) {
  gui_core::Context ctx;
  gui_core::headless::Script script{ctx};
  std::vector<gui_core::Shape> out;
  script.idle([&](gui_core::Ui& ui) {
    gui_core::Painter p = ui.painter();
    paint(p);
  });
  // Layers are flattened from back to front, so an index into the result follows paint order. The
  // tests below rely on this when they take `ps[0]` or `zoom[1]` as a certain stroke of an icon.
  for (auto& [layer, shapes] : ctx.shapes_in_paint_order())
    for (auto& s : shapes) out.push_back(s);
  return out;
}

std::vector<gui_core::PathShape> paths(const std::vector<gui_core::Shape>& shapes) {
  std::vector<gui_core::PathShape> out;
  for (const auto& s : shapes)
    if (auto* p = std::get_if<gui_core::PathShape>(&s.kind)) out.push_back(*p);
  return out;
}

// The points of a capsule drawn by `line`, as its two end centres and half width.
struct Capsule {
  Vec2 a;
  Vec2 b;
  float half;
};
Capsule capsule_of(const gui_core::PathShape& p) {
  // Indices up to 13 are read below, so pass only paths that `line` drew as a capsule; dots have
  // another number of points.
  EXPECT_EQ(p.points.size(), 14u);
  EXPECT_TRUE(p.closed);
  Capsule c;
  // Points 0 and 6 lie on the end circle, 7 and 13 on the start circle.
  c.b = (p.points[0] + p.points[6]) * 0.5f;
  c.a = (p.points[7] + p.points[13]) * 0.5f;
  // Points 0 and 6 face each other across the end circle, so their distance is the full width:
  // points at (0, 1) and (0, -1) give a centre of (0, 0) and a half width of 1.
  c.half = distance(p.points[0], p.points[6]) / 2.0f;
  return c;
}

void expect_near(Vec2 got, Vec2 want, float eps = 1e-3f) {
  EXPECT_NEAR(got.x, want.x, eps);
  EXPECT_NEAR(got.y, want.y, eps);
}

TEST(IconFrame, FitsTheCentredSquareOrDrawsNothing) {
  gui_core::Context ctx;
  gui_core::Painter p(ctx, {}, Rect{{-1e6f, -1e6f}, {1e6f, 1e6f}});
  struct Case {
    Rect rect;
    bool usable;
    Vec2 origin;
    float unit;
  };
  // NaN fails every ordered comparison, so a check such as "side <= 0" would let it pass. It is
  // tried both in a corner that sets the origin and in one that sets the size.
  const float nan = std::nanf("");
  const Case cases[] = {
      {{{0, 0}, {40, 20}}, true, {10, 0}, 1.0f},
      {{{0, 0}, {20, 40}}, true, {0, 10}, 1.0f},
      {{{5, 5}, {21, 21}}, true, {5, 5}, 0.8f},
      {{{nan, 0}, {20, 20}}, false, {}, 0},  // the height gives the side, but the origin is unknown
      {{{0, 0}, {0, 20}}, false, {}, 0},
      {{{0, 0}, {20, -5}}, false, {}, 0},
      {{{0, 0}, {20, nan}}, false, {}, 0},
      {{{0, 0}, {INFINITY, INFINITY}}, false, {}, 0},
  };
  // The shorter side sets the unit and the longer one is centred: 40 by 20 gives a side of 20, a
  // unit of 20 / 20 = 1 and an origin of (40 - 20) / 2 = 10 across.
  for (const auto& c : cases) {
    auto f = frame(p, c.rect, Color32::white());
    ASSERT_EQ(f.has_value(), c.usable) << c.rect.max.x << " " << c.rect.max.y;
    if (!f) continue;
    EXPECT_FLOAT_EQ(f->origin_x, c.origin.x);
    EXPECT_FLOAT_EQ(f->origin_y, c.origin.y);
    EXPECT_FLOAT_EQ(f->unit, c.unit);
    EXPECT_FLOAT_EQ(f->stroke_width, c.unit * 1.42f);
  }
}

TEST(IconLines, CloseIsTwoCapsulesAndSmallStrokesKeepAMinimumWidth) {
  const auto shapes = painted([](gui_core::Painter& p) {
    EXPECT_TRUE(paint(76, p, {{100, 50}, {116, 66}}, Color32::white()));
  });
  const auto ps = paths(shapes);
  ASSERT_EQ(ps.size(), 2u);
  const Capsule first = capsule_of(ps[0]);
  const Capsule second = capsule_of(ps[1]);
  // The square is 16 points wide, so a unit is 0.8. The cross runs from 5 to 15 units: 100 + 5 *
  // 0.8 = 104 and 100 + 15 * 0.8 = 112. Its width is 1.42 * 0.8 = 1.136.
  expect_near(first.a, {104, 54});
  expect_near(first.b, {112, 62});
  expect_near(second.a, {112, 54});
  expect_near(second.b, {104, 62});
  EXPECT_NEAR(first.half * 2.0f, 1.136f, 1e-3f);
  // A capsule is a filled outline. A stroke on top of the fill would make the line wider than its
  // points say.
  EXPECT_EQ(ps[0].fill, Color32::white());
  EXPECT_TRUE(ps[0].stroke.is_empty());

  // At 10 points a unit is 0.5: the half width stops at 0.45, dots at 0.75.
  const auto tiny = painted([](gui_core::Painter& p) { paint(132, p, {{0, 0}, {10, 10}}, Color32::white()); });
  const auto tps = paths(tiny);
  ASSERT_FALSE(tps.empty());
  // Unclamped, the half width would be 1.42 * 0.5 / 2 = 0.355. The last path of icon 132 has to be
  // a capsule for this check.
  EXPECT_NEAR(capsule_of(tps.back()).half, 0.45f, 1e-4f);
  // Icon 132's dot of radius 0.9 units would be 0.45 points: it is drawn at 0.75.
  bool saw_dot = false;
  for (const auto& p : tps) {
    if (p.points.size() != 24) continue;
    Vec2 c{};
    // The mean of points spread evenly on a circle is its centre, which picks out the dot at (10,
    // 6.6) units, or (5, 3.3) points here.
    for (auto pt : p.points) c = c + pt * (1.0f / 24.0f);
    if (distance(c, {5.0f, 3.3f}) < 1e-3f) {
      saw_dot = true;
      EXPECT_NEAR(distance(p.points[0], c), 0.75f, 1e-4f);
    }
  }
  EXPECT_TRUE(saw_dot);
}

TEST(IconLines, ADegenerateLineIsADot) {
  gui_core::Context ctx;
  gui_core::headless::Script script{ctx};
  script.idle([](gui_core::Ui& ui) {
    gui_core::Painter p = ui.painter();
    auto f = frame(p, {{0, 0}, {20, 20}}, Color32::white());
    ASSERT_TRUE(f);
    // Both ends coincide, so there is no direction from which to build the sides of a capsule.
    line(*f, 5, 5, 5, 5, 1.42f);
  });
  const auto layers = ctx.shapes_in_paint_order();
  ASSERT_FALSE(layers.empty());
  ASSERT_EQ(layers.front().second.size(), 1u);
  // The alternative is tested first because `std::get` throws on the wrong one; a path is still
  // allowed as long as it is not a capsule.
  EXPECT_FALSE(std::holds_alternative<gui_core::PathShape>(layers.front().second.front().kind) &&
               std::get<gui_core::PathShape>(layers.front().second.front().kind).points.size() == 14);
}

TEST(IconFillets, ARightAngleGetsSixPointsOnItsFillet) {
  const float pts[] = {0, 0, 10, 0, 10, 10};
  const auto out = round_corners(pts, 3, false, 2.0f);
  // An open path keeps its two ends as they are, and the one corner between them is replaced by
  // six points.
  ASSERT_EQ(out.size(), 1u + 6u + 1u);
  expect_near(out.front(), {0, 0});
  expect_near(out.back(), {10, 10});
  // tan(45°) = 1: tangent points 2 units from the corner, centre at (8, 2).
  expect_near(out[1], {8, 0});
  expect_near(out[6], {10, 2});
  for (std::size_t i = 1; i <= 6; ++i) EXPECT_NEAR(distance(out[i], {8, 2}), 2.0f, 1e-4f) << i;
  // The fillet shrinks to 45 % of a short edge.
  const float shorty[] = {0, 0, 1, 0, 1, 10};
  const auto s = round_corners(shorty, 3, false, 2.0f);
  ASSERT_EQ(s.size(), 8u);
  // 45 % of the edge of length 1 is 0.45, so the fillet begins at 1 - 0.45 = 0.55 instead of 2
  // units before the corner.
  expect_near(s[1], {0.55f, 0});
  // A closed triangle rounds all three corners.
  const float tri[] = {10, 2.9f, 17.5f, 16.3f, 2.5f, 16.3f};
  EXPECT_EQ(round_corners(tri, 3, true, 1.45f).size(), 18u);
}

TEST(IconFillets, CornersThatCannotBeRoundedStaySharp) {
  struct Case {
    std::vector<float> pts;
    bool closed;
    float radius;
    std::size_t want;
  };
  const Case cases[] = {
      {{0, 0, 10, 0}, false, 2.0f, 2},                  // too few points
      {{0, 0, 10, 0, 10, 10}, false, 0.02f, 3},         // radius too small
      {{0, 0, 10, 0, 20, 0.05f}, false, 2.0f, 3},       // nearly straight
      {{0, 0, 10, 0, 0, 0.05f}, false, 2.0f, 3},        // folded back
      {{0, 0, 10, 0, 10.00005f, 0}, false, 2.0f, 3},    // an edge shorter than 0.0001
      {{0, 0, 10, 0, 10, 0.05f}, false, 2.0f, 3},       // fillet below 0.03 units
  };
  // A sharp corner stays one point, so an unchanged count means no rounding. In the last case the
  // edge of 0.05 allows a fillet of only 0.45 * 0.05 = 0.0225, which is under the limit of 0.03.
  for (const auto& c : cases) {
    EXPECT_EQ(round_corners(c.pts.data(), c.pts.size() / 2, c.closed, c.radius).size(), c.want)
        << c.pts[4] << "," << c.pts[5];
  }
}

TEST(IconStrokes, OpaqueOpenPathsGetRoundEndsTranslucentOnesDoNot) {
  auto caps = [](Color32 c) {
    const auto shapes = painted([c](gui_core::Painter& p) { paint(131, p, {{0, 0}, {20, 20}}, c); });
    std::size_t n = 0;
    for (const auto& s : shapes)
      if (auto* path = std::get_if<gui_core::PathShape>(&s.kind); path && path->closed && path->fill.a != 0) ++n;
    return std::pair{shapes.size(), n};
  };
  const auto opaque = caps(Color32::white());
  EXPECT_EQ(opaque.first, 3u) << "the stroke and two caps";
  // Caps overlap the stroke they finish. With half transparent paint the overlap would be blended
  // twice and show as darker or lighter spots, so the stroke is drawn alone.
  const auto translucent = caps(Color32::from_rgba_unmultiplied(255, 255, 255, 128));
  EXPECT_EQ(translucent.first, 1u);
  EXPECT_TRUE(painted([](gui_core::Painter& p) { paint(131, p, {{0, 0}, {20, 20}}, Color32::transparent()); }).empty());
}

TEST(IconSet, EveryUsedIdDrawsAndOthersDoNot) {
  const Icon used[] = {1,   4,   5,   10,  28,  43,  44,  45,  46,  50,  51,  54,  55,  56,  57,  61,  64,
                       65,  68,  74,  75,  76,  77,  78,  79,  81,  82,  93,  98,  99,  100, 101, 102, 104,
                       105, 106, 108, 109, 112, 115, 116, 124, 131, 132, 133, 134, 139, 177, 183, 195, 196,
                       197, 200, 201, 202, 205, 206, 209, 217};
  for (Icon id : used) {
    EXPECT_NE(std::find(drawn().begin(), drawn().end(), id), drawn().end()) << int{id};
  }
  // Runs through all 256 ids so that three things agree for each: membership in `drawn()`, the
  // result of `paint`, and whether any shape came out. An id added to only one of them fails here.
  for (int id = 0; id < 256; ++id) {
    const bool listed = std::find(drawn().begin(), drawn().end(), id) != drawn().end();
    std::vector<gui_core::Shape> shapes;
    bool result = false;
    shapes = painted([&](gui_core::Painter& p) {
      result = paint(static_cast<Icon>(id), p, {{0, 0}, {20, 20}}, Color32::white());
    });
    EXPECT_EQ(result, listed) << id;
    EXPECT_EQ(!shapes.empty(), listed) << id;
  }
  // Starts as true so that the false checked below can only come from `paint` refusing the empty
  // rectangle.
  bool drew = true;
  EXPECT_TRUE(painted([&](gui_core::Painter& p) { drew = paint(1, p, {{0, 0}, {0, 0}}, Color32::white()); }).empty());
  EXPECT_FALSE(drew);
}

TEST(IconSet, TellingIconsUseTheirCoordinates) {
  // The gear: 8 teeth of 4 points, every corner rounded into 6 points, and the hub.
  const auto gear = paths(painted([](gui_core::Painter& p) { paint(195, p, {{0, 0}, {20, 20}}, Color32::white()); }));
  ASSERT_EQ(gear.size(), 2u);
  // 8 * 4 = 32 corners with 6 points each make 192 points. A corner left sharp would add one point
  // instead of six and lower the count.
  EXPECT_EQ(gear[0].points.size(), 32u * 6u);
  EXPECT_TRUE(gear[0].closed);
  for (auto pt : gear[1].points) EXPECT_NEAR(distance(pt, {10, 10}), 2.4f, 1e-3f);
  // The magnifier's handle of zoom in starts at (12.4, 12.4); the lens has radius 5.2.
  const auto zoom = paths(painted([](gui_core::Painter& p) { paint(44, p, {{0, 0}, {40, 40}}, Color32::white()); }));
  ASSERT_EQ(zoom.size(), 4u);
  // At 40 points a unit is 2, so the lens centre (8.6, 8.6) lands on 17.2 and its radius of 5.2
  // becomes 10.4. The handle runs from 12.4 * 2 = 24.8 to 17 * 2 = 34.
  for (auto pt : zoom[0].points) EXPECT_NEAR(distance(pt, {17.2f, 17.2f}), 10.4f, 1e-3f);
  const Capsule handle = capsule_of(zoom[1]);
  expect_near(handle.a, {24.8f, 24.8f});
  expect_near(handle.b, {34, 34});
}

}  // namespace
}  // namespace arvel_kit::icons
