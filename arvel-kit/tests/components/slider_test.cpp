/*
 * Checks where the slider handle is centred, which shapes it paints in each state, and the colour
 * scaling used for its outline. The paint test feeds a hand-made Response to slider::paint, so no
 * pointer input is needed, and then reads the shapes by position. Its expected colours use the
 * kit's own mixing helpers, so it checks which colours are combined; the last test pins
 * scale_linear to literal values.
 */
#include <gtest/gtest.h>

#include <limits>

#include "arvel_kit/components/slider.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "kit_frame.hpp"

namespace arvel_kit {
namespace {

using gui_core::Color32;
using gui_core::PathShape;
using gui_core::Rect;
using gui_core::RectShape;
using testing::black_at;
using testing::KitFrame;
using testing::white_at;

TEST(SliderHandle, CentreStaysInsideTheRectangleAndIsPinnedWhenItCannot) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Rect rect;
    float requested;
    float centre;
  };
  // The handle is 18 points wide, so its centre may run from 100 + 9 = 109 to 300 - 9 = 291. A NaN
  // request takes the low end. With less than 18 points the middle is used, even when the edges
  // are swapped: (300 + 100) / 2 = 200.
  const Case cases[] = {
      {{{100, 0}, {300, 20}}, 200, 200},
      {{{100, 0}, {300, 20}}, 50, 109},   // left of the rectangle: left edge on the left edge
      {{{100, 0}, {300, 20}}, 400, 291},
      {{{100, 0}, {300, 20}}, nan, 109},
      {{{100, 0}, {118, 20}}, 300, 109},  // exactly one handle wide
      {{{100, 0}, {110, 20}}, 50, 105},   // narrower than the handle: pinned to the middle
      {{{100, 0}, {110, 20}}, nan, 105},
      {{{100, 0}, {100, 20}}, 130, 100},
      {{{300, 0}, {100, 20}}, 130, 200},  // inverted
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(slider::handle_center_x(c.rect, c.requested), c.centre)
        << c.rect.min.x << ".." << c.rect.max.x << " at " << c.requested;
  }
}

TEST(SliderHandle, PaintOrderAndColoursByStateAndPalette) {
  enum class State { Idle, Hovered, Dragged };
  for (const Appearance a : {Appearance::Dark, Appearance::Light}) {
    for (const State s : {State::Idle, State::Hovered, State::Dragged}) {
      KitFrame kf(a);
      gui_core::Response handle;
      handle.hovered = s == State::Hovered;
      handle.dragged = s == State::Dragged;
      kf.idle([&](gui_core::Ui& ui) {
        gui_core::Painter p = ui.painter();
        slider::paint(p, kf.theme, {{100, 40}, {110, 60}}, handle, 50, 400);  // narrow: pinned at 105
      });
      const Theme& t = kf.theme;
      const bool dark = a == Appearance::Dark;
      // Hovered and dragged share one fill; only the outline and the centre line tell them apart.
      const bool hot = s != State::Idle;
      const auto shapes = kf.shapes();
      // Stops the test before the fixed indices below could run past the end.
      ASSERT_EQ(shapes.size(), 8u);
      // 9 points to each side of 105, so the body reaches past the 10-point rectangle instead of
      // shrinking with it.
      const Rect body{{96, 41.5f}, {114, 58.5f}};

      const auto& shadow = std::get<RectShape>(shapes[0].kind);
      EXPECT_EQ(shadow.rect, body.translate({0, 1}));
      EXPECT_EQ(shadow.blur, dark ? 4.0f : 3.0f);
      EXPECT_EQ(shadow.fill, black_at(dark ? 64 : 13));

      const auto& fill = std::get<RectShape>(shapes[1].kind);
      const Color32 fill_colour = dark ? color::mix(t.raised, t.hover, hot ? 0.85f : 0.55f) : t.raised;
      EXPECT_EQ(fill.rect, body);
      EXPECT_EQ(fill.fill, fill_colour);
      EXPECT_EQ(fill.radius, gui_core::CornerRadius::same(3));

      const auto& grip = std::get<RectShape>(shapes[2].kind);
      EXPECT_EQ(grip.rect, (Rect{{101.5f, 43}, {108.5f, 57}}));
      EXPECT_EQ(grip.fill, black_at(dark ? 52 : 18));

      // The two lines lie 5 points to either side of the centre and are painted over the grip.
      for (std::size_t i : {3u, 4u}) {
        const auto& line = std::get<PathShape>(shapes[i].kind);
        const float x = i == 3 ? 100.0f : 110.0f;
        EXPECT_EQ(line.points, (std::vector<gui_core::Vec2>{{x, 44.5f}, {x, 55.5f}}));
        EXPECT_EQ(line.stroke, (gui_core::Stroke{1.0f, dark ? white_at(26) : black_at(28)}));
      }

      const auto& highlight = std::get<PathShape>(shapes[5].kind);
      EXPECT_FLOAT_EQ(highlight.points[0].y, body.min.y + 1.0f);

      const auto& outline = std::get<RectShape>(shapes[6].kind);
      // The idle colour, replaced when one of the two states below applies.
      Color32 outline_colour = color::mix(fill_colour, t.border, 0.8f);
      if (s == State::Hovered) outline_colour = color::scale_linear(t.accent, 0.82f);
      if (s == State::Dragged) outline_colour = t.accent;
      EXPECT_EQ(outline.rect, body);
      EXPECT_EQ(outline.stroke, (gui_core::Stroke{1.0f, outline_colour}));
      EXPECT_EQ(outline.stroke_kind, gui_core::StrokeKind::Inside);
      // The outline is painted after the grip and its lines, so a filled one would cover them.
      EXPECT_EQ(outline.fill, Color32::transparent());

      const auto& centre = std::get<PathShape>(shapes[7].kind);
      Color32 centre_colour = dark ? Color32::from_rgba_unmultiplied(0xF5, 0xF8, 0xFC, 235) : t.text;
      if (s == State::Hovered) centre_colour = dark ? color::mix(t.accent, Color32::white(), 0.35f) : t.accent;
      if (s == State::Dragged) centre_colour = t.accent;
      EXPECT_EQ(centre.points, (std::vector<gui_core::Vec2>{{105, 43.5f}, {105, 56.5f}}));
      EXPECT_EQ(centre.stroke, (gui_core::Stroke{1.8f, centre_colour}));
    }
  }
}

TEST(ColorScaleLinear, ScalesInLinearLight) {
  EXPECT_EQ(color::scale_linear(Color32::white(), 1.0f), Color32::white());
  EXPECT_EQ(color::scale_linear(Color32::white(), 0.0f), Color32::transparent());
  // Half the light of white is brighter than half its sRGB value.
  const Color32 half = color::scale_linear(Color32::white(), 0.5f);
  // Alpha is scaled directly, 255 * 0.5 rounding to 128, while the colour channels go through
  // linear light and come back as 188.
  EXPECT_EQ(half, Color32::from_rgba_premultiplied(188, 188, 188, 128));
  // Black has no light to scale, so only alpha changes: 255 * 0.18 = 45.9, rounded to 46.
  EXPECT_EQ(color::scale_linear(Color32::from_rgb(0, 0, 0), 0.18f), Color32::from_rgba_premultiplied(0, 0, 0, 46));
}

}  // namespace
}  // namespace arvel_kit
