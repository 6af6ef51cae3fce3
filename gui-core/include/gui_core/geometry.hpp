#pragma once
// Points, rectangles, colours and strokes of the toolkit layer. Sizes are in
// points; colours are premultiplied by alpha.

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>

namespace gui_core {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
  friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
  friend constexpr bool operator==(Vec2, Vec2) = default;
  float length() const { return std::hypot(x, y); }
};

inline float distance(Vec2 a, Vec2 b) { return (a - b).length(); }

struct Rect {
  Vec2 min;
  Vec2 max;
  static constexpr Rect from_min_size(Vec2 min, Vec2 size) { return {min, min + size}; }
  static constexpr Rect nothing() { return {{1e30f, 1e30f}, {-1e30f, -1e30f}}; }
  constexpr float width() const { return max.x - min.x; }
  constexpr float height() const { return max.y - min.y; }
  constexpr Vec2 size() const { return {width(), height()}; }
  constexpr Vec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
  constexpr bool is_positive() const { return min.x < max.x && min.y < max.y; }
  // Edges included.
  constexpr bool contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
  constexpr Rect expand(float d) const { return {{min.x - d, min.y - d}, {max.x + d, max.y + d}}; }
  constexpr Rect translate(Vec2 d) const { return {min + d, max + d}; }
  Rect intersect(const Rect& o) const {
    return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)}, {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
  }
  Rect union_with(const Rect& o) const {
    return {{std::min(min.x, o.min.x), std::min(min.y, o.min.y)}, {std::max(max.x, o.max.x), std::max(max.y, o.max.y)}};
  }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// Four bytes r, g, b, a, premultiplied by alpha.
struct Color32 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  static constexpr Color32 from_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
  static constexpr Color32 from_rgba_premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return {r, g, b, a};
  }
  // Premultiplying constructor: each channel becomes round(c * a / 255).
  static constexpr Color32 from_rgba_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    if (a == 255) return {r, g, b, 255};
    if (a == 0) return {};
    auto mul = [a](std::uint8_t c) { return static_cast<std::uint8_t>((c * a + 127) / 255); };
    return {mul(r), mul(g), mul(b), a};
  }
  static constexpr Color32 transparent() { return {}; }
  static constexpr Color32 black() { return {0, 0, 0, 255}; }
  static constexpr Color32 white() { return {255, 255, 255, 255}; }
  // The same colour with every stored channel scaled by f (0..1), for opacity.
  Color32 gamma_multiply(float f) const;
  friend constexpr bool operator==(Color32, Color32) = default;
};

// Corner radii in points: top-left, top-right, bottom-left, bottom-right.
struct CornerRadius {
  std::uint8_t nw = 0;
  std::uint8_t ne = 0;
  std::uint8_t sw = 0;
  std::uint8_t se = 0;
  static constexpr CornerRadius same(std::uint8_t r) { return {r, r, r, r}; }
  friend constexpr bool operator==(CornerRadius, CornerRadius) = default;
};

struct Stroke {
  float width = 0.0f;
  Color32 color;
  bool is_empty() const { return !(width > 0.0f) || color.a == 0; }
  friend constexpr bool operator==(const Stroke&, const Stroke&) = default;
};

// Where a rectangle's stroke lies relative to its edge.
enum class StrokeKind : std::uint8_t { Inside, Middle, Outside };

// A drop shadow: offset in points, blur width and spread.
struct Shadow {
  std::int8_t offset_x = 0;
  std::int8_t offset_y = 0;
  std::uint8_t blur = 0;
  std::uint8_t spread = 0;
  Color32 color;
  friend constexpr bool operator==(const Shadow&, const Shadow&) = default;
};

}  // namespace gui_core
