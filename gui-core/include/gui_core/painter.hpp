#pragma once
// Shapes a pass paints, laid-out text, and the painter that records them into
// a layer. The recorded shapes are what the renderer tessellates, and what
// tests read back.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gui_core/geometry.hpp"
#include "gui_core/id.hpp"

namespace gui_core {

class Context;

enum class FontFamily : std::uint8_t { Proportional, Monospace, Music };

struct FontId {
  float size = 14.0f;
  FontFamily family = FontFamily::Proportional;
  friend bool operator==(const FontId&, const FontId&) = default;
};

// One row of laid-out text: byte range of the galley's text and its rectangle
// relative to the galley's top-left corner.
struct GalleyRow {
  std::size_t begin = 0;
  std::size_t end = 0;
  Rect rect;
};

struct GalleySection {
  std::size_t begin = 0;
  std::size_t end = 0;
  FontId font;
  Color32 color;
};

// Laid-out text, shared by reference count.
struct Galley {
  std::string text;
  std::vector<GalleySection> sections;
  std::vector<GalleyRow> rows;
  Rect rect;  // relative to the top-left corner
  bool elided = false;
  Vec2 size() const { return rect.size(); }
};
using GalleyPtr = std::shared_ptr<const Galley>;

struct LayoutSection {
  std::string text;
  FontId font;
  Color32 color = Color32::white();
};
struct LayoutJob {
  std::vector<LayoutSection> sections;
  // Infinity (or not positive) means one row per line break.
  float wrap_width = 0.0f;
};

enum class Order : std::uint8_t { Background, Middle, Foreground, Tooltip };

struct LayerId {
  Order order = Order::Middle;
  Id id;
  friend bool operator==(LayerId, LayerId) = default;
};

struct RectShape {
  Rect rect;
  CornerRadius radius;
  Color32 fill;
  Stroke stroke;
  StrokeKind stroke_kind = StrokeKind::Inside;
  // A blur width turns the rectangle into a soft shadow.
  float blur = 0.0f;
};
struct PathShape {
  std::vector<Vec2> points;
  bool closed = false;
  Color32 fill;  // convex fill when closed
  Stroke stroke;
};
struct Vertex {
  Vec2 pos;
  Color32 color;
};
struct MeshShape {
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
};
struct TextShape {
  Vec2 pos;
  GalleyPtr galley;
  std::optional<Color32> override_color;
  // The painter's opacity, which fades the galley's own colours; an override
  // colour comes faded already.
  float opacity = 1.0f;
  Color32 color_of(const GalleySection& s) const {
    return override_color ? *override_color : s.color.gamma_multiply(opacity);
  }
};
struct NoShape {};

struct Shape {
  std::variant<NoShape, RectShape, PathShape, MeshShape, TextShape> kind;
  Rect clip;
};

// A reserved place in a layer's paint order, filled later in the pass.
struct ShapeSlot {
  LayerId layer;
  std::size_t index = 0;
};

class Painter {
 public:
  Painter(Context& ctx, LayerId layer, Rect clip, float opacity = 1.0f)
      : ctx_(&ctx), layer_(layer), clip_(clip), opacity_(opacity) {}

  Context& ctx() const { return *ctx_; }
  LayerId layer() const { return layer_; }
  Rect clip_rect() const { return clip_; }
  float opacity() const { return opacity_; }
  Painter with_clip(Rect clip) const { return Painter(*ctx_, layer_, clip_.intersect(clip), opacity_); }
  Painter with_layer(LayerId layer) const { return Painter(*ctx_, layer, clip_, opacity_); }
  Painter with_opacity(float f) const { return Painter(*ctx_, layer_, clip_, opacity_ * f); }

  void rect(Rect r, CornerRadius radius, Color32 fill, Stroke stroke = {}, StrokeKind kind = StrokeKind::Inside);
  void rect_filled(Rect r, CornerRadius radius, Color32 fill) { rect(r, radius, fill); }
  void rect_stroke(Rect r, CornerRadius radius, Stroke stroke, StrokeKind kind) { rect(r, radius, {}, stroke, kind); }
  // A soft shadow: the rounded rectangle filled and blurred over `blur` points.
  void blurred_rect(Rect r, CornerRadius radius, Color32 fill, float blur);
  void line_segment(Vec2 a, Vec2 b, Stroke stroke);
  void path(std::vector<Vec2> points, bool closed, Color32 fill, Stroke stroke);
  void circle_filled(Vec2 center, float radius, Color32 fill);
  // The stroke is centred on the circle's outline.
  void circle_stroke(Vec2 center, float radius, Stroke stroke);
  void mesh(MeshShape mesh);
  void galley(Vec2 pos, GalleyPtr galley, std::optional<Color32> override_color);
  // Lays out and paints one line of text with its top-left corner at pos.
  Rect text(Vec2 pos, std::string_view text, FontId font, Color32 color);
  GalleyPtr layout_no_wrap(std::string_view text, FontId font, Color32 color) const;

  ShapeSlot add_slot();
  void set_slot(ShapeSlot slot, Shape shape);
  void add(Shape shape);

 private:
  Color32 fade(Color32 c) const { return c.gamma_multiply(opacity_); }
  Context* ctx_;
  LayerId layer_;
  Rect clip_;
  float opacity_;
};

}  // namespace gui_core
