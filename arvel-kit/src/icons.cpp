/*
 * Draws toolbar-style icons from vector shapes laid out on a grid 20 units across. paint() asks
 * frame() for the largest centred square in the target rect, which fixes the origin, scale, stroke
 * width and colours, then tries one number-range function after another until one recognises the
 * icon. Those functions call the shape helpers, which take grid coordinates, convert them with
 * f.map and hand the result to the painter. Outline helpers use stroke_color, while line(), dot()
 * and the filled shapes use fill; a fully transparent colour turns its group off.
 */
#include "arvel_kit/icons.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base_core/num.hpp"

namespace arvel_kit::icons {
namespace {

using gui_core::Color32;
using gui_core::Stroke;
using gui_core::Vec2;

constexpr float kPi = std::numbers::pi_v<float>;

bool no_colour(Color32 c) { return c == Color32::transparent(); }

// Yields an empty stroke for a transparent colour or an unusable width, and callers test
// is_empty() to skip the drawing. Writing the test as !(width > 0) also rejects NaN, which width
// <= 0 would let through.
Stroke stroke_of(const IconFrame& f) {
  if (!(f.stroke_width > 0.0f) || no_colour(f.stroke_color)) return {};
  return {f.stroke_width, f.stroke_color};
}

std::vector<Vec2> to_screen(const IconFrame& f, const std::vector<Vec2>& grid) {
  std::vector<Vec2> out;
  out.reserve(grid.size());
  for (auto p : grid) out.push_back(f.map(p.x, p.y));
  return out;
}

// Draws either the fill or the outline, not both. Fewer than three points enclose no area, so they
// are dropped. pts is taken by value so that it can be moved on into the painter.
void closed_path(const IconFrame& f, std::vector<Vec2> pts, bool filled) {
  if (pts.size() < 3) return;
  if (filled) {
    if (!no_colour(f.fill)) f.painter->path(std::move(pts), true, f.fill, {});
    return;
  }
  const Stroke s = stroke_of(f);
  if (!s.is_empty()) f.painter->path(std::move(pts), true, Color32::transparent(), s);
}

// Converts a radius in grid units to whole screen units: at unit 1.5 a radius of 0.9 gives 1.35,
// which rounds to 1. The limit of 127 is applied before the value is narrowed to 8 bits.
std::uint8_t corner_points(const IconFrame& f, float radius) {
  const float r = base_core::num::round_half_away(radius * f.unit);
  return base_core::num::saturating_cast<std::uint8_t>(base_core::num::clamp_pass_nan(r, 0.0f, 127.0f));
}

}  // namespace

// Replaces each corner by a short arc that touches both of its edges. points holds x and y
// alternately, so it must contain 2 * count floats. With fewer than three points, or a radius that
// is NaN or at most 0.02, the points come back unchanged.
std::vector<Vec2> round_corners(const float* points, std::size_t count, bool closed, float radius) {
  std::vector<Vec2> in;
  in.reserve(count);
  for (std::size_t i = 0; i < count; ++i) in.push_back({points[2 * i], points[2 * i + 1]});
  if (count < 3 || !(radius > 0.02f)) return in;
  std::vector<Vec2> out;
  // A corner yields at most six points, so this reserve covers the worst case.
  out.reserve(count * 6);
  for (std::size_t i = 0; i < count; ++i) {
    const Vec2 c = in[i];
    // The two ends of an open path have one neighbour each and therefore no angle to round.
    const bool corner = closed || (i > 0 && i + 1 < count);
    if (!corner) {
      out.push_back(c);
      continue;
    }
    // Adding count before taking 1 away keeps the unsigned index from wrapping below zero: for i =
    // 0 and count = 4 it gives 3, the last point.
    const Vec2 p = in[(i + count - 1) % count];
    const Vec2 n = in[(i + 1) % count];
    const Vec2 a = p - c;
    const Vec2 b = n - c;
    const float la = a.length();
    const float lb = b.length();
    auto sharp = [&] { out.push_back(c); };
    // A neighbour that coincides with the corner gives no direction, and the divisions by la and
    // lb below would blow up.
    if (la < 0.0001f || lb < 0.0001f) {
      sharp();
      continue;
    }
    const Vec2 ua = a * (1.0f / la);
    const Vec2 ub = b * (1.0f / lb);
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos returns
    // NaN.
    const float cosv = std::clamp(ua.x * ub.x + ua.y * ub.y, -1.0f, 1.0f);
    // A cosine beyond 0.996 means the edges are within about 5 degrees of a straight line or of
    // folding back on themselves. The tangent and sine below become extreme there, so the corner
    // stays as it is.
    if (std::abs(cosv) > 0.996f) {
      sharp();
      continue;
    }
    const float half = std::acos(cosv) / 2.0f;
    const float t = std::tan(half);
    const float s = std::sin(half);
    if (std::abs(t) < 0.0001f || std::abs(s) < 0.0001f) {
      sharp();
      continue;
    }
    // d is the distance from the corner to where the arc touches each edge. The cap of 45% of an
    // edge leaves room for the arc at its other end, since two of them use at most 90%. The radius
    // then shrinks to match: a right angle with radius 0.9 and edges 1 long gets d = 0.45 and rr =
    // 0.45.
    const float d = std::min({radius / t, 0.45f * la, 0.45f * lb});
    const float rr = d * t;
    if (rr < 0.03f) {
      sharp();
      continue;
    }
    const Vec2 bis = ua + ub;
    const float lbis = bis.length();
    if (lbis < 0.0001f) {
      sharp();
      continue;
    }
    // The centre lies on the bisector of the corner, rr / sin(half angle) away from it. For a
    // right angle and rr = 0.9 that is about 1.27.
    const Vec2 centre = c + bis * (1.0f / lbis) * (rr / s);
    const Vec2 t0 = c + ua * d;
    const Vec2 t1 = c + ub * d;
    const float a0 = std::atan2(t0.y - centre.y, t0.x - centre.x);
    // The difference of two atan2 results can exceed half a turn, and the loops below bring it
    // back so the arc takes the short way round. From 170 to -170 degrees the raw value is -340,
    // which becomes 20.
    float sweep = std::atan2(t1.y - centre.y, t1.x - centre.x) - a0;
    while (sweep > kPi) sweep -= 2.0f * kPi;
    while (sweep < -kPi) sweep += 2.0f * kPi;
    // Five equal steps give six points, the first on t0 and the last on t1, so the arc joins the
    // straight edges without a gap.
    for (int k = 0; k <= 5; ++k) {
      const float ang = a0 + sweep * static_cast<float>(k) / 5.0f;
      out.push_back({centre.x + rr * std::cos(ang), centre.y + rr * std::sin(ang)});
    }
  }
  return out;
}

// Strokes a path in screen coordinates and gives it round ends by placing a disc of half the
// stroke width on each end point.
void stroke_open_path(const IconFrame& f, std::vector<Vec2> pts) {
  if (pts.size() < 2) return;
  const Stroke s = stroke_of(f);
  if (s.is_empty()) return;
  // The end points are copied here because pts is moved into the painter before the discs are
  // drawn.
  const Vec2 first = pts.front();
  const Vec2 last = pts.back();
  f.painter->path(std::move(pts), false, Color32::transparent(), s);
  // With a translucent colour the discs would blend a second time over the line beneath them and
  // show as darker spots, so the round ends are left out.
  if (f.stroke_color.a == 255) {
    f.painter->circle_filled(first, f.stroke_width / 2.0f, f.stroke_color);
    f.painter->circle_filled(last, f.stroke_width / 2.0f, f.stroke_color);
  }
}

// Corners are rounded in grid units before the mapping to the screen, so the radius scales with
// the icon. The polygon functions below do the same.
void polyline(const IconFrame& f, const float* points, std::size_t count, float radius) {
  stroke_open_path(f, to_screen(f, round_corners(points, count, false, radius)));
}

void polygon(const IconFrame& f, const float* points, std::size_t count, float radius) {
  closed_path(f, to_screen(f, round_corners(points, count, true, radius)), false);
}

void polygon_filled(const IconFrame& f, const float* points, std::size_t count, float radius) {
  closed_path(f, to_screen(f, round_corners(points, count, true, radius)), true);
}

// Builds the segment as a filled capsule instead of a stroke, so it takes its colour from fill and
// its own width in grid units, not stroke_width.
void line(const IconFrame& f, float x0, float y0, float x1, float y1, float width) {
  if (no_colour(f.fill)) return;
  // The floor of 0.45 keeps thin lines visible in small icons: a width of 1.42 at unit 0.5 would
  // give a half width of 0.355 and is raised to 0.45.
  const float half = std::max(width / 2.0f * f.unit, 0.45f);
  const Vec2 a = f.map(x0, y0);
  const Vec2 b = f.map(x1, y1);
  // A segment without length has no direction for the end caps, so it becomes a disc.
  if (distance(a, b) < 0.001f) {
    f.painter->circle_filled(a, half, f.fill);
    return;
  }
  const float ang = std::atan2(b.y - a.y, b.x - a.x);
  std::vector<Vec2> pts;
  pts.reserve(14);
  // Seven points in steps of 30 degrees form the half circle around b, from 90 degrees before the
  // line's direction to 90 degrees after it. The second loop carries on from that angle around a,
  // so the outline does not cross itself.
  for (int k = 0; k < 7; ++k) {
    const float t = ang - kPi / 2.0f + static_cast<float>(k) * kPi / 6.0f;
    pts.push_back({b.x + half * std::cos(t), b.y + half * std::sin(t)});
  }
  for (int k = 0; k < 7; ++k) {
    const float t = ang + kPi / 2.0f + static_cast<float>(k) * kPi / 6.0f;
    pts.push_back({a.x + half * std::cos(t), a.y + half * std::sin(t)});
  }
  f.painter->path(std::move(pts), true, f.fill, {});
}

// Angles are in radians and may run either way, since the points are interpolated from start to
// end. n segments need n + 1 points, and fewer than 6 segments are raised to 6.
void ellipse_arc(const IconFrame& f, int segments, float cx, float cy, float rx, float ry, float start, float end) {
  const int n = std::max(segments, 6);
  std::vector<Vec2> pts;
  pts.reserve(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    const float ang = start + (end - start) * t;
    pts.push_back(f.map(cx + rx * std::cos(ang), cy + ry * std::sin(ang)));
  }
  stroke_open_path(f, std::move(pts));
}

void arc(const IconFrame& f, int segments, float cx, float cy, float r, float start, float end) {
  const int n = std::max(segments, 4);
  std::vector<Vec2> pts;
  pts.reserve(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) {
    const float ang = start + (end - start) * static_cast<float>(i) / static_cast<float>(n);
    pts.push_back(f.map(cx + r * std::cos(ang), cy + r * std::sin(ang)));
  }
  stroke_open_path(f, std::move(pts));
}

// Uses n points, not n + 1, because the path is closed by the painter; repeating the first point
// would add an edge of zero length.
void ellipse(const IconFrame& f, int segments, float cx, float cy, float rx, float ry) {
  const int n = std::max(segments, 12);
  std::vector<Vec2> pts;
  pts.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const float ang = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(n);
    pts.push_back(f.map(cx + rx * std::cos(ang), cy + ry * std::sin(ang)));
  }
  closed_path(f, std::move(pts), false);
}

// Samples a cubic Bezier curve at even steps of t. The four weights add up to 1, for example
// 0.125, 0.375, 0.375 and 0.125 at t = 0.5, and the curve starts exactly at the first point and
// ends at the last.
void bezier(const IconFrame& f, int segments, float x0, float y0, float x1, float y1, float x2, float y2, float x3,
            float y3) {
  const int n = std::max(segments, 8);
  std::vector<Vec2> pts;
  pts.reserve(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    const float u = 1.0f - t;
    const float b0 = u * u * u;
    const float b1 = 3.0f * u * u * t;
    const float b2 = 3.0f * u * t * t;
    const float b3 = t * t * t;
    pts.push_back(f.map(b0 * x0 + b1 * x1 + b2 * x2 + b3 * x3, b0 * y0 + b1 * y1 + b2 * y2 + b3 * y3));
  }
  stroke_open_path(f, std::move(pts));
}

void rect_filled(const IconFrame& f, float x0, float y0, float x1, float y1, float radius) {
  if (no_colour(f.fill)) return;
  f.painter->rect_filled({f.map(x0, y0), f.map(x1, y1)}, gui_core::CornerRadius::same(corner_points(f, radius)),
                         f.fill);
}

void rect_stroked(const IconFrame& f, float x0, float y0, float x1, float y1, float radius) {
  const Stroke s = stroke_of(f);
  if (s.is_empty()) return;
  f.painter->rect_stroke({f.map(x0, y0), f.map(x1, y1)}, gui_core::CornerRadius::same(corner_points(f, radius)), s,
                         gui_core::StrokeKind::Inside);
}

// Centres the stroke on the rectangle's edge, unlike rect_stroked, which keeps it inside. Use it
// where the edge has to line up with strokes that run along their path.
void rect_stroked_mid(const IconFrame& f, float x0, float y0, float x1, float y1, float radius) {
  const Stroke s = stroke_of(f);
  if (s.is_empty()) return;
  f.painter->rect_stroke({f.map(x0, y0), f.map(x1, y1)}, gui_core::CornerRadius::same(corner_points(f, radius)), s,
                         gui_core::StrokeKind::Middle);
}

void circle(const IconFrame& f, float cx, float cy, float r) {
  // Enough points that the outline stays round at large sizes.
  ellipse(f, 32, cx, cy, r, r);
}

// The radius is held at 0.75 screen units or more so that dots do not vanish in small icons.
void dot(const IconFrame& f, float cx, float cy, float r) {
  if (no_colour(f.fill)) return;
  f.painter->circle_filled(f.map(cx, cy), std::max(r * f.unit, 0.75f), f.fill);
}

// Returns nothing for a rect that is empty, inverted or not finite. For a rect 40 wide and 30 high
// the side is 30, the unit 1.5 and the stroke width 2.13, and the square sits in the middle of the
// spare width. The frame holds a pointer to painter, so it must not outlive it.
std::optional<IconFrame> frame(gui_core::Painter& painter, gui_core::Rect rect, gui_core::Color32 color) {
  float side = rect.max.x - rect.min.x;
  const float h = rect.max.y - rect.min.y;
  if (std::isnan(side) || h < side) side = h;
  if (!(side > 0.0f) || !base_core::num::is_finite(side)) return std::nullopt;
  IconFrame f;
  f.painter = &painter;
  f.origin_x = (rect.min.x + rect.max.x) / 2.0f - side / 2.0f;
  f.origin_y = (rect.min.y + rect.max.y) / 2.0f - side / 2.0f;
  f.unit = side / 20.0f;
  f.stroke_width = f.unit * 1.42f;
  f.stroke_color = color;
  f.fill = color;
  // A NaN in one dimension can pass the checks on side, because the other dimension is used
  // instead, but it still reaches the origin and is caught here.
  if (!base_core::num::is_finite(f.origin_x) || !base_core::num::is_finite(f.origin_y)) return std::nullopt;
  return f;
}

namespace {

// A page with a folded corner, shared by the file icons.
constexpr float kPage[] = {5.0f, 2.8f, 11.6f, 2.8f, 15.4f, 6.6f, 15.4f, 17.2f, 5.0f, 17.2f};
// The fold starts and ends on the two points of kPage that form the cut corner, (11.6, 2.8) and
// (15.4, 6.6), so both arrays have to change together.
constexpr float kFold[] = {11.6f, 2.8f, 11.6f, 6.6f, 15.4f, 6.6f};

void page(const IconFrame& f) {
  polygon(f, kPage, 5, 0.9f);
  polyline(f, kFold, 3, 0.38f);
}

// Returns false without drawing for a number it does not know, which lets paint() go on to the
// next range. The counts passed with the arrays are points, half the number of floats.
bool paint_50_73(Icon icon, const IconFrame& f) {
  switch (icon) {
    case 50: {  // open project: closed folder
      static constexpr float p[] = {2.8f, 4.6f, 7.8f, 4.6f, 9.6f, 6.6f, 17.2f, 6.6f, 17.2f, 15.6f, 2.8f, 15.6f};
      polygon(f, p, 6, 0.9f);
      line(f, 2.8f, 9.2f, 17.2f, 9.2f, 1.42f);
      return true;
    }
    case 51: {  // folder: open folder
      static constexpr float back[] = {2.8f, 15.4f, 2.8f, 4.6f, 7.8f, 4.6f, 9.6f, 6.6f, 15.4f, 6.6f, 15.4f, 8.8f};
      static constexpr float front[] = {2.8f, 15.4f, 5.2f, 8.8f, 17.6f, 8.8f, 15.2f, 15.4f};
      // The back is left open: it starts on the front's lower left corner and ends on the front's
      // top edge at y = 8.8, where the front panel closes the shape.
      polyline(f, back, 6, 0.9f);
      polygon(f, front, 4, 0.6f);
      return true;
    }
    case 54:  // document
      page(f);
      return true;
    case 55:  // new document
      page(f);
      // The two bars cross at (10.2, 12.0) and are both 4.8 long, so the plus sign is symmetrical.
      line(f, 10.2f, 9.6f, 10.2f, 14.4f, 1.42f);
      line(f, 7.8f, 12.0f, 12.6f, 12.0f, 1.42f);
      return true;
    case 56: {  // data file: angle brackets
      static constexpr float l[] = {8.6f, 9.6f, 7.0f, 11.8f, 8.6f, 14.0f};
      static constexpr float r[] = {11.8f, 9.6f, 13.4f, 11.8f, 11.8f, 14.0f};
      page(f);
      polyline(f, l, 3, 0.38f);
      polyline(f, r, 3, 0.38f);
      return true;
    }
    case 57:  // audio file: a note on the page
      page(f);
      dot(f, 8.9f, 13.9f, 1.55f);
      // The stem at x = 10.3 overlaps the note head, which reaches to 8.9 + 1.55 = 10.45, so the
      // two join without a gap.
      line(f, 10.3f, 13.9f, 10.3f, 8.6f, 1.42f);
      line(f, 10.3f, 8.6f, 12.9f, 9.8f, 1.42f);
      return true;
    case 61: {  // download into a tray
      static constexpr float head[] = {6.0f, 9.2f, 10.0f, 13.2f, 14.0f, 9.2f};
      static constexpr float tray[] = {3.2f, 13.2f, 3.2f, 16.8f, 16.8f, 16.8f, 16.8f, 13.2f};
      line(f, 10.0f, 3.0f, 10.0f, 13.0f, 1.42f);
      polyline(f, head, 3, 0.38f);
      polyline(f, tray, 4, 0.38f);
      return true;
    }
    case 64: {  // export: arrow leaving a page
      static constexpr float p[] = {12.6f, 6.2f, 12.6f, 2.8f, 4.0f, 2.8f, 4.0f, 17.2f, 12.6f, 17.2f, 12.6f, 13.8f};
      static constexpr float head[] = {14.2f, 7.0f, 17.2f, 10.0f, 14.2f, 13.0f};
      // The page outline leaves its right side open from y = 6.2 to 13.8, and the arrow at y = 10
      // passes through that gap.
      polyline(f, p, 6, 0.9f);
      line(f, 8.2f, 10.0f, 17.0f, 10.0f, 1.42f);
      polyline(f, head, 3, 0.38f);
      return true;
    }
    case 65: {  // save: floppy disk
      static constexpr float body[] = {3.2f, 3.2f, 13.8f, 3.2f, 16.8f, 6.2f, 16.8f, 16.8f, 3.2f, 16.8f};
      static constexpr float shutter[] = {6.4f, 3.2f, 6.4f, 7.2f, 12.6f, 7.2f, 12.6f, 3.2f};
      static constexpr float label[] = {6.2f, 16.8f, 6.2f, 11.2f, 13.8f, 11.2f, 13.8f, 16.8f};
      polygon(f, body, 5, 1.2f);
      polyline(f, shutter, 4, 0.38f);
      polyline(f, label, 4, 0.38f);
      return true;
    }
    case 68: {  // paste: a clipboard with its clip
      static constexpr float board[] = {7.0f, 4.4f, 4.4f, 4.4f, 4.4f, 17.2f, 15.6f, 17.2f, 15.6f, 4.4f, 13.0f, 4.4f};
      polyline(f, board, 6, 0.9f);
      // The clip's sides run from x = 7.0 to 13.0 and are centred on y = 4.4, which is where the
      // open ends of the board meet them. The centred stroke makes both outlines line up.
      rect_stroked_mid(f, 7.0f, 2.8f, 13.0f, 6.0f, 0.9f);
      line(f, 7.4f, 10.2f, 12.6f, 10.2f, 1.42f);
      line(f, 7.4f, 13.4f, 11.0f, 13.4f, 1.42f);
      return true;
    }
    default: return false;
  }
}

// Lists the icon numbers that have a drawing. It is separate from the switch statements, so a new
// case needs an entry here as well or drawn() will not report it.
constexpr Icon kDrawn[] = {0,   1,   4,   5,   10,  28,  43,  44,  45,  46,  50,  51,  54,  55,  56,  57,
                           61,  64,  65,  68,  74,  75,  76,  77,  78,  79,  81,  82,  93,  98,  99,  100,
                           101, 102, 104, 105, 106, 108, 109, 112, 115, 116, 124, 131, 132, 133, 134, 139,
                           177, 183, 195, 196, 197, 200, 201, 202, 205, 206, 209, 217};

}  // namespace

std::span<const Icon> drawn() { return kDrawn; }

// Returns false both when the rect gives no usable frame and when no range knows the icon. The
// chain of || stops at the first function that drew something.
bool paint(Icon icon, gui_core::Painter& painter, gui_core::Rect rect, gui_core::Color32 color) {
  const auto f = frame(painter, rect, color);
  if (!f) return false;
  return paint_0_29(icon, *f) || paint_30_49(icon, *f) || paint_50_73(icon, *f) || paint_74_99(icon, *f) ||
         paint_100_130(icon, *f) || paint_131_152(icon, *f) || paint_153_176(icon, *f) || paint_177_194(icon, *f) ||
         paint_195_212(icon, *f) || paint_213_229(icon, *f);
}

}  // namespace arvel_kit::icons
