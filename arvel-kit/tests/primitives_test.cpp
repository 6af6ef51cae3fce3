/*
 * Pins down the numbers behind colour mixing, painted shapes, text shortening and number
 * formatting. Colour, mesh and format functions are called directly and their results compared.
 * Painting functions run in a headless frame through the painted helper, which hands back the
 * recorded shapes so that their geometry, colour and order can be read. Shortening is tested first
 * with a measurer of fixed character width, where results can be worked out by hand, and then on a
 * real font, where only the fit is checked.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "gui_core/headless.hpp"

namespace arvel_kit {
namespace {

using gui_core::Color32;
using gui_core::CornerRadius;
using gui_core::Rect;

TEST(ColorMix, RoundingClampingAndAlpha) {
  const Color32 white = Color32::white();
  const Color32 clear = Color32::transparent();
  EXPECT_EQ(color::mix(white, clear, 1.0f), clear);
  EXPECT_EQ(color::mix(white, clear, 1.7f), clear) << "t is clamped";
  const Color32 half = color::mix(white, clear, 0.5f);
  EXPECT_EQ(half.a, 128);  // 127.5 rounds up
  // The mix works on channels before alpha is multiplied in, and clear counts as black. White and
  // clear therefore meet at 128 in all four channels, a half-transparent grey rather than a
  // half-transparent white.
  EXPECT_EQ(half, Color32::from_rgba_unmultiplied(128, 128, 128, 128));
  EXPECT_EQ(color::mix(Color32::from_rgb(0, 0, 0), Color32::from_rgb(255, 255, 255), 0.5f),
            Color32::from_rgb(128, 128, 128));
  // A negative t is clamped to 0, which returns the first colour unchanged.
  EXPECT_EQ(color::mix(Color32::from_rgb(10, 20, 30), white, -3.0f), Color32::from_rgb(10, 20, 30));
}

TEST(ColorShade, DarkenLightenAndOvershoot) {
  // Darkening multiplies by 1 - amount: 200 * 0.92 = 184.
  EXPECT_EQ(color::shade(Color32::from_rgb(200, 100, 50), true, 0.08f), Color32::from_rgb(184, 92, 46));
  // Lightening moves each channel towards 255 by the given share and rounds halves up: 200 + 55 *
  // 0.5 = 227.5 gives 228.
  EXPECT_EQ(color::shade(Color32::from_rgb(200, 100, 50), false, 0.5f), Color32::from_rgb(228, 178, 153));
  EXPECT_EQ(color::shade(Color32::from_rgb(200, 100, 50), false, 1.5f), Color32::from_rgb(255, 255, 255));
  // Unlike t in mix, the amount is not clamped; the channels are. Darkening by -1 doubles them, so
  // 200 becomes 400 and is cut to 255, while 100 and 50 become 200 and 100.
  EXPECT_EQ(color::shade(Color32::from_rgb(200, 100, 50), true, -1.0f), Color32::from_rgb(255, 200, 100));
  // Alpha is kept, so a fully transparent colour stays transparent however much it is lightened.
  EXPECT_EQ(color::shade(Color32::transparent(), false, 0.5f), Color32::transparent());
}

// Runs `paint` in one headless frame and returns the shapes of the root layer.
template <class F>
std::vector<gui_core::Shape> painted(F&& paint) {
  gui_core::Context ctx;
  gui_core::headless::Script s{ctx};
  s.idle([&](gui_core::Ui& ui) {
    gui_core::Painter p = ui.painter();
    paint(p);
  });
  const auto layers = ctx.shapes_in_paint_order();
  // No layer at all gives an empty list, which lets a test check that nothing was drawn. The
  // shapes are returned by value because the Context ends with this call.
  return layers.empty() ? std::vector<gui_core::Shape>{} : layers.front().second;
}

TEST(PaintShadow, MovedGrownAndBlurredOrNothing) {
  const gui_core::Shadow sh{0, 10, 36, 4, Color32::from_rgba_premultiplied(0, 0, 0, 150)};
  const auto shapes = painted([&](gui_core::Painter& p) {
    paint::shadow(p, {{10, 10}, {110, 60}}, {6, 6, 253, 0}, sh);
  });
  ASSERT_EQ(shapes.size(), 1u);
  const auto& r = std::get<gui_core::RectShape>(shapes[0].kind);
  // The offset moves the rectangle down by 10 to y 20..70, then the spread of 4 grows it on every
  // side: x 6..114, y 16..74.
  EXPECT_EQ(r.rect, (Rect{{6, 16}, {114, 74}}));
  // The spread is added to each corner radius as well, and the sum stops at 255: 253 + 4 would be
  // 257.
  EXPECT_EQ(r.radius, (CornerRadius{10, 10, 255, 4}));
  EXPECT_EQ(r.blur, 36.0f);
  // Each pair spoils one thing: first a rectangle only 1 point high, then a shadow with a default
  // colour. Either must draw nothing.
  for (auto [rect, shadow] : {std::pair{Rect{{0, 0}, {100, 1}}, sh},
                              std::pair{Rect{{0, 0}, {100, 50}}, gui_core::Shadow{0, 10, 36, 0, {}}}}) {
    EXPECT_TRUE(painted([&](gui_core::Painter& p) { paint::shadow(p, rect, {}, shadow); }).empty());
  }
}

TEST(PaintTopHighlight, SpanAndColour) {
  // An inset of 2 at both ends uses up the whole width of 4, so no line is left to draw.
  EXPECT_TRUE(painted([](gui_core::Painter& p) {
                paint::top_highlight(p, {{0, 0}, {4, 20}}, {}, Color32::white());
              }).empty());
  const auto shapes = painted([](gui_core::Painter& p) {
    paint::top_highlight(p, {{100, 50}, {140, 70}}, {6, 0, 0, 0}, Color32::white());
  });
  ASSERT_EQ(shapes.size(), 1u);
  const auto& line = std::get<gui_core::PathShape>(shapes[0].kind);
  ASSERT_EQ(line.points.size(), 2u);
  // The left end steps in by its corner radius, 100 + 6. The right corner has radius 0 but still
  // gets the least inset of 2, 140 - 2. The line lies 1 point below the top edge.
  EXPECT_EQ(line.points[0], (gui_core::Vec2{106, 51}));
  EXPECT_EQ(line.points[1], (gui_core::Vec2{138, 51}));
  EXPECT_EQ(line.stroke.width, 1.0f);
  EXPECT_EQ(line.stroke.color, Color32::from_rgba_unmultiplied(255, 255, 255, 140));
}

TEST(PaintFocusRing, HaloOutsideThenRingInside) {
  const auto shapes = painted([](gui_core::Painter& p) {
    paint::focus_ring(p, {{10, 10}, {50, 30}}, CornerRadius::same(254), Color32::from_rgb(80, 90, 240));
  });
  ASSERT_EQ(shapes.size(), 2u);
  const auto& halo = std::get<gui_core::RectShape>(shapes[0].kind);
  // The halo's rectangle is the given one grown by 1.5, the width of the ring. The radius grows
  // too and stops at 255, since 254 + 1.5 would pass it.
  EXPECT_EQ(halo.rect, (Rect{{8.5f, 8.5f}, {51.5f, 31.5f}}));
  EXPECT_EQ(halo.radius, CornerRadius::same(255));
  EXPECT_EQ(halo.stroke.width, 3.0f);
  EXPECT_EQ(halo.stroke_kind, gui_core::StrokeKind::Outside);
  EXPECT_EQ(halo.stroke.color, Color32::from_rgba_unmultiplied(80, 90, 240, 44));
  const auto& ring = std::get<gui_core::RectShape>(shapes[1].kind);
  EXPECT_EQ(ring.stroke, (gui_core::Stroke{1.5f, Color32::from_rgb(80, 90, 240)}));
  EXPECT_EQ(ring.stroke_kind, gui_core::StrokeKind::Inside);
}

TEST(PaintGradient, RowsColoursAndTriangles) {
  const Color32 top = Color32::from_rgb(0, 0, 0);
  const Color32 bottom = Color32::from_rgb(200, 100, 0);
  // 40 x 8 with radius 12: the radius is cut to 4; no middle rows.
  const auto m = paint::vertical_gradient_mesh({{0, 0}, {40, 8}}, CornerRadius::same(12), top, bottom);
  ASSERT_FALSE(m.vertices.empty());
  EXPECT_EQ(m.vertices.front().pos.y, 0.0f);
  EXPECT_EQ(m.vertices.back().pos.y, 8.0f);
  EXPECT_EQ(m.vertices.front().color, top);
  EXPECT_EQ(m.vertices.back().color, bottom);
  EXPECT_EQ(m.vertices[0].pos.x, 4.0f) << "the top row lies at the corner's full inset";
  EXPECT_EQ(m.vertices[1].pos.x, 36.0f);
  // A row is two vertices, left then right, so row i starts at index 2 * i.
  const std::size_t rows = m.vertices.size() / 2;
  // Two triangles join each pair of neighbouring rows. For the first pair, 0 and 1 are the top
  // left and right and 2 and 3 those below, split along the diagonal from 0 to 3.
  EXPECT_EQ(m.indices.size(), (rows - 1) * 6);
  EXPECT_EQ(std::vector<std::uint32_t>(m.indices.begin(), m.indices.begin() + 6),
            (std::vector<std::uint32_t>{0, 1, 3, 0, 3, 2}));
  // Rows must go strictly downwards with a real gap, so corner rows and edge rows may not coincide
  // and form slivers.
  for (std::size_t i = 1; i < rows; ++i) EXPECT_GT(m.vertices[2 * i].pos.y - m.vertices[2 * i - 2].pos.y, 0.05f);

  // Square corners: top, 31 middle rows, bottom; midway colour is the smoothstep half.
  const auto sq = paint::vertical_gradient_mesh({{0, 0}, {10, 64}}, {}, top, bottom);
  ASSERT_EQ(sq.vertices.size(), 2u * 33u);
  // Thirty-three rows over 64 points lie 2 apart. Vertex 32 is the left one of row 16, so y is 32.
  EXPECT_EQ(sq.vertices[32].pos.y, 32.0f);
  EXPECT_EQ(sq.vertices[32].color, Color32::from_rgb(100, 50, 0));

  EXPECT_TRUE(paint::vertical_gradient_mesh({{0, 0}, {0.5f, 10}}, {}, top, bottom).vertices.empty());
  // Equal end colours need no mesh: one plain rectangle is painted instead.
  const auto flat = painted([&](gui_core::Painter& p) { paint::vertical_gradient(p, {{0, 0}, {10, 10}}, {}, top, top); });
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<gui_core::RectShape>(flat[0].kind));
}

// Every character is 10 points wide; the ellipsis too.
float fixed_width(std::string_view s) {
  float w = 0.0f;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a two-byte
  // letter and the three-byte ellipsis are 10 wide each.
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) w += 10.0f;
  return w;
}

TEST(TextElide, FixedMeasurer) {
  struct Case {
    std::string_view text;
    float max;
    std::string_view kept;
    bool elided;
  };
  // The text is kept whole up to max + 0.5. At 49.0 the limit is 49.5: "Hello" is 50, four letters
  // with the ellipsis are 50 too, and three letters with it are 40. The ellipsis is returned even
  // where it does not fit, as with a max of 5.
  const Case cases[] = {
      {"Hello", 50.0f, "Hello", false},
      {"Hello", 49.5f, "Hello", false},  // fits at max + 0.5
      {"Hello", 49.0f, "Hel\u2026", true},
      {"Hello", 5.0f, "\u2026", true},
      {"Hello", 10.0f, "\u2026", true},
      {"a b c d", 50.0f, "a b \u2026", true},  // trailing spaces are kept
      {"\u00e9\u00e9\u00e9\u00e9", 30.0f, "\u00e9\u00e9\u2026", true},  // never splits a character
      {"", 0.0f, "", false},
  };
  for (const auto& c : cases) {
    int calls = 0;
    auto measure = [&](std::string_view s) {
      ++calls;
      return fixed_width(s);
    };
    const auto [kept, elided] = text::elide_end_with(measure, c.text, c.max);
    EXPECT_EQ(kept, c.kept) << c.text << " @ " << c.max;
    EXPECT_EQ(elided, c.elided);
    const double n = static_cast<double>(fixed_width(c.text) / 10.0f);
    // Allows two fixed measurements plus a binary search over the characters: for the five letters
    // of "Hello", 2 + ceil(log2(6)) = 5 calls. Trying one length after another could exceed this
    // on long text.
    EXPECT_LE(calls, 2 + static_cast<int>(std::ceil(std::log2(n + 1)))) << c.text;
  }
}

TEST(TextElide, OnTheRealFontTheResultFits) {
  gui_core::Context ctx;
  gui_core::headless::Script s{ctx};
  s.idle([&](gui_core::Ui& ui) {
    const gui_core::Painter p = ui.painter();
    const gui_core::FontId f{13.0f, gui_core::FontFamily::Proportional};
    const float full = text::measure_width(p, "A long file name.wav", f);
    const Elided e = text::elide_end(p, "A long file name.wav", f, full / 2);
    EXPECT_TRUE(e.elided);
    // The same half point of tolerance applies as in the fixed-width cases.
    EXPECT_LE(e.galley->rect.width(), full / 2 + 0.5f);
    EXPECT_FALSE(text::elide_end(p, "A long file name.wav", f, full).elided);
  });
}

TEST(TextPaintAligned, AnchorsTheRectangle) {
  gui_core::Context ctx;
  gui_core::headless::Script s{ctx};
  s.idle([&](gui_core::Ui& ui) {
    gui_core::Painter p = ui.painter();
    const gui_core::FontId f{13.0f, gui_core::FontFamily::Proportional};
    const Rect r = text::paint_aligned(p, Anchor::right_center(), "Tempo", f, {200, 100}, Color32::white());
    EXPECT_FLOAT_EQ(r.max.x, 200.0f);
    EXPECT_FLOAT_EQ(r.center().y, 100.0f);
    // A number is accepted in place of text and must take the same width as its digits.
    const Rect n = text::paint_aligned(p, Anchor::left_top(), 120, f, {0, 0}, Color32::white());
    EXPECT_FLOAT_EQ(n.width(), text::measure_width(p, "120", f));
  });
}

TEST(NumericFormat, SignDecimalsSuffixAndFormatter) {
  struct Case {
    double value;
    std::uint32_t decimals;
    std::string_view suffix;
    bool plus;
    std::string_view out;
  };
  // A value that shows as zero gets no plus sign even when plus is set. The exact ties -6.25 and
  // 2.5 go to the even digit, giving -6.2 and 2.
  const Case cases[] = {
      {0.0004, 2, "", true, "0.00"},   {1.0, 1, " dB", true, "+1.0 dB"}, {-6.25, 1, " dB", true, "-6.2 dB"},
      {120.0, 0, " BPM", false, "120 BPM"}, {0.0006, 3, "", true, "+0.001"}, {2.5, 0, "", false, "2"},
  };
  for (const auto& c : cases) EXPECT_EQ(numeric::format(c.value, c.decimals, c.suffix, c.plus), c.out) << c.value;
  // A custom formatter takes over the whole output: decimals, suffix and plus sign are all
  // ignored.
  EXPECT_EQ(numeric::format(3.0, 2, "x", true, [](double v) { return "v=" + std::to_string(static_cast<int>(v)); }),
            "v=3");
}

}  // namespace
}  // namespace arvel_kit
