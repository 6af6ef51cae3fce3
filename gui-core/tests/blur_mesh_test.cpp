#include "../src/blur_mesh.hpp"

#include <gtest/gtest.h>

namespace gui_core {
namespace {

// The solid core of a shadow lies inside its rectangle, shrunk by half the
// blur on each side as far as the rectangle allows.
TEST(BlurMesh, TheSolidCoreStaysInsideEvenWhenTheBlurIsWiderThanTheRectangle) {
  struct Case {
    Rect rect;
    float blur;
    Rect core_bounds;
  };
  const Case cases[] = {
      {{{0, 0}, {300, 200}}, 20, {{10, 10}, {290, 190}}},
      {{{100, 50}, {400, 90}}, 44, {{122, 70}, {378, 70}}},  // 40 high: the core is a line
      {{{0, 0}, {10, 10}}, 44, {{5, 5}, {5, 5}}},
  };
  for (const auto& c : cases) {
    RectShape s{c.rect, CornerRadius::same(12), Color32::black(), {}, StrokeKind::Inside, c.blur};
    const MeshShape m = blur_mesh(s);
    ASSERT_FALSE(m.vertices.empty());
    const std::size_t n = m.vertices.size() / 2;
    Rect bounds = Rect::nothing();
    for (std::size_t i = 0; i < n; ++i) {
      const Vec2 p = m.vertices[i].pos;
      EXPECT_EQ(m.vertices[i].color, Color32::black());
      bounds = {{std::min(bounds.min.x, p.x), std::min(bounds.min.y, p.y)},
                {std::max(bounds.max.x, p.x), std::max(bounds.max.y, p.y)}};
    }
    EXPECT_NEAR(bounds.min.x, c.core_bounds.min.x, 1e-3f) << c.blur;
    EXPECT_NEAR(bounds.min.y, c.core_bounds.min.y, 1e-3f) << c.blur;
    EXPECT_NEAR(bounds.max.x, c.core_bounds.max.x, 1e-3f) << c.blur;
    EXPECT_NEAR(bounds.max.y, c.core_bounds.max.y, 1e-3f) << c.blur;
    for (std::size_t i = n; i < m.vertices.size(); ++i) EXPECT_EQ(m.vertices[i].color, Color32::transparent());
  }
}

}  // namespace
}  // namespace gui_core
