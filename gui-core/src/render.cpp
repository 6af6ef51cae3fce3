// Tessellation of recorded shapes into ImGui's draw list.

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>

#include "backend.hpp"
#include "blur_mesh.hpp"
#include "tessellation_cache.hpp"

namespace gui_core {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

ImVec2 iv(Vec2 v) { return {v.x, v.y}; }

// Points per corner of an outline, and of a whole one.
constexpr int kCorner = 8;
constexpr std::size_t kOutline = 4 * (kCorner + 1);
using Outline = std::array<Vec2, kOutline>;

// The unit vectors of the outline's points: the arcs of the top-left,
// top-right, bottom-right and bottom-left corners, worked out once.
const Outline& corner_directions() {
  static const Outline table = [] {
    Outline t{};
    const std::array<float, 4> starts{kPi, kPi * 1.5f, 0.0f, kPi * 0.5f};
    std::size_t k = 0;
    for (const float a0 : starts) {
      for (int i = 0; i <= kCorner; ++i) {
        const float a = a0 + (kPi * 0.5f) * static_cast<float>(i) / kCorner;
        t[k++] = {std::cos(a), std::sin(a)};
      }
    }
    return t;
  }();
  return table;
}

// Points of a rounded rectangle, clockwise from the top-left arc, with a fixed
// number of points per corner so that two outlines can be stitched together.
void rounded_outline(Rect r, CornerRadius radius, float grow, Outline& out) {
  r = r.expand(grow);
  const float m = std::max(0.0f, std::min(r.width(), r.height()) * 0.5f);
  auto rad = [&](std::uint8_t b) { return std::clamp(static_cast<float>(b) + grow, 0.0f, m); };
  const float nw = rad(radius.nw);
  const float ne = rad(radius.ne);
  const float se = rad(radius.se);
  const float sw = rad(radius.sw);
  const std::array<std::pair<Vec2, float>, 4> arcs{{{{r.min.x + nw, r.min.y + nw}, nw},
                                                    {{r.max.x - ne, r.min.y + ne}, ne},
                                                    {{r.max.x - se, r.max.y - se}, se},
                                                    {{r.min.x + sw, r.max.y - sw}, sw}}};
  const Outline& dir = corner_directions();
  std::size_t k = 0;
  for (const auto& [c, rr] : arcs) {
    for (int i = 0; i <= kCorner; ++i, ++k) out[k] = {c.x + rr * dir[k].x, c.y + rr * dir[k].y};
  }
}

// A shadow's two outlines: the solid core and the rim it fades out to.
struct BlurOutlines {
  Outline inner;
  Outline outer;
};

BlurOutlines blur_outlines(const RectShape& s) {
  const float half = s.blur * 0.5f;
  // The solid core shrinks by half the blur but never past the rectangle's
  // centre: an inverted core would fold the fan over itself into spikes.
  const float sx = std::min(half, std::max(0.0f, s.rect.width() * 0.5f));
  const float sy = std::min(half, std::max(0.0f, s.rect.height() * 0.5f));
  const Rect core{{s.rect.min.x + sx, s.rect.min.y + sy}, {s.rect.max.x - sx, s.rect.max.y - sy}};
  auto less = [half](std::uint8_t r) { return static_cast<std::uint8_t>(std::max(0.0f, static_cast<float>(r) - half)); };
  BlurOutlines o;
  rounded_outline(core, {less(s.radius.nw), less(s.radius.ne), less(s.radius.sw), less(s.radius.se)}, 0.0f, o.inner);
  rounded_outline(s.rect, s.radius, half, o.outer);
  return o;
}

// The triangles of a shadow, the same for every shadow: a fan over the core,
// then a band of two triangles per edge between the core and the rim.
const std::vector<std::uint32_t>& blur_indices() {
  static const std::vector<std::uint32_t> indices = [] {
    constexpr auto n = static_cast<std::uint32_t>(kOutline);
    std::vector<std::uint32_t> v;
    v.reserve(3 * (n - 2) + 6 * n);
    for (std::uint32_t i = 1; i + 1 < n; ++i) v.insert(v.end(), {0, i, i + 1});
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t j = (i + 1) % n;
      v.insert(v.end(), {i, j, n + j, i, n + j, n + i});
    }
    return v;
  }();
  return indices;
}

void path_rounded(ImDrawList* dl, Rect r, CornerRadius radius) {
  const float m = std::max(0.0f, std::min(r.width(), r.height()) * 0.5f);
  auto rad = [m](std::uint8_t b) { return std::min(static_cast<float>(b), m); };
  auto corner = [&](Vec2 corner_pt, Vec2 center, float rr, float a0) {
    if (rr <= 0.0f) {
      dl->PathLineTo(iv(corner_pt));
    } else {
      dl->PathArcTo(iv(center), rr, a0, a0 + kPi * 0.5f);
    }
  };
  const float nw = rad(radius.nw);
  const float ne = rad(radius.ne);
  const float se = rad(radius.se);
  const float sw = rad(radius.sw);
  corner(r.min, {r.min.x + nw, r.min.y + nw}, nw, kPi);
  corner({r.max.x, r.min.y}, {r.max.x - ne, r.min.y + ne}, ne, kPi * 1.5f);
  corner(r.max, {r.max.x - se, r.max.y - se}, se, 0.0f);
  corner({r.min.x, r.max.y}, {r.min.x + sw, r.max.y - sw}, sw, kPi * 0.5f);
}

void write_mesh(ImDrawList* dl, const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices) {
  // 16-bit draw indices: larger meshes are not ours to draw in one piece.
  if (vertices.empty() || vertices.size() > 65535 || indices.empty()) return;
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  std::size_t valid = 0;
  for (auto i : indices) valid += i < vertices.size() ? 1u : 0u;
  if (valid != indices.size()) return;
  dl->PrimReserve(static_cast<int>(indices.size()), static_cast<int>(vertices.size()));
  // After the reserve: past 64K vertices it starts a new vertex range at zero.
  const auto base = static_cast<unsigned>(dl->_VtxCurrentIdx);
  // Neighbouring vertices mostly share a colour: convert it once for them.
  Color32 last = Color32::transparent();
  ImU32 col = 0;
  for (const auto& v : vertices) {
    if (v.color != last) {
      last = v.color;
      col = to_imgui(last);
    }
    dl->PrimWriteVtx(iv(v.pos), uv, col);
  }
  for (auto i : indices) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
}

// What blur_mesh makes, written straight into the draw list.
void write_blur(ImDrawList* dl, const RectShape& s) {
  const BlurOutlines o = blur_outlines(s);
  const std::vector<std::uint32_t>& indices = blur_indices();
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  const ImU32 fill = to_imgui(s.fill);
  dl->PrimReserve(static_cast<int>(indices.size()), static_cast<int>(2 * kOutline));
  const auto base = static_cast<unsigned>(dl->_VtxCurrentIdx);
  for (auto p : o.inner) dl->PrimWriteVtx(iv(p), uv, fill);
  for (auto p : o.outer) dl->PrimWriteVtx(iv(p), uv, 0);
  for (auto i : indices) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
}

void emit_text(ImDrawList* dl, const Context::Backend& b, const TextShape& t) {
  if (!t.galley) return;
  const Galley& g = *t.galley;
  for (const auto& row : g.rows) {
    float x = t.pos.x + row.rect.min.x;
    for (const auto& sec : g.sections) {
      const std::size_t from = std::max(row.begin, sec.begin);
      const std::size_t to = std::min(row.end, sec.end);
      if (from >= to) continue;
      const auto pick = b.pick(sec.font);
      const char* s = g.text.data() + from;
      const char* e = g.text.data() + to;
      const Color32 c = t.color_of(sec);
      dl->AddText(pick.font, pick.draw_size, ImVec2(x, t.pos.y + row.rect.min.y), to_imgui(c), s, e);
      x += pick.font->CalcTextSizeA(pick.draw_size, FLT_MAX, 0.0f, s, e).x;
    }
  }
}

}  // namespace

MeshShape blur_mesh(const RectShape& s) {
  const BlurOutlines o = blur_outlines(s);
  MeshShape m;
  m.vertices.reserve(2 * kOutline);
  for (auto p : o.inner) m.vertices.push_back({p, s.fill});
  for (auto p : o.outer) m.vertices.push_back({p, Color32::transparent()});
  m.indices = blur_indices();
  return m;
}

ImU32 to_imgui(Color32 c) {
  if (c.a == 0) return 0;
  if (c.a == 255) return IM_COL32(c.r, c.g, c.b, 255);
  auto un = [a = c.a](std::uint8_t v) {
    return static_cast<ImU32>(std::min(255u, (static_cast<unsigned>(v) * 255u + a / 2u) / a));
  };
  return IM_COL32(un(c.r), un(c.g), un(c.b), c.a);
}

void Context::Backend::draw_shape(ImDrawList* dl, const Shape& shape) {
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, RectShape>) {
          if (s.blur > 0.0f) {
            write_blur(dl, s);
            return;
          }
          if (s.fill.a != 0) {
            path_rounded(dl, s.rect, s.radius);
            dl->PathFillConvex(to_imgui(s.fill));
          }
          if (!s.stroke.is_empty()) {
            const float w = s.stroke.width;
            const float grow = s.stroke_kind == StrokeKind::Inside    ? -w * 0.5f
                               : s.stroke_kind == StrokeKind::Outside ? w * 0.5f
                                                                      : 0.0f;
            CornerRadius cr = s.radius;
            path_rounded(dl, s.rect.expand(grow), cr);
            dl->PathStroke(to_imgui(s.stroke.color), ImDrawFlags_Closed, w);
          }
        } else if constexpr (std::is_same_v<T, PathShape>) {
          if (s.points.size() < 2) return;
          std::vector<ImVec2>& pts = path_points;
          pts.clear();
          for (auto p : s.points) pts.push_back(iv(p));
          const int n = static_cast<int>(pts.size());
          if (s.closed && s.fill.a != 0 && n >= 3) dl->AddConvexPolyFilled(pts.data(), n, to_imgui(s.fill));
          if (!s.stroke.is_empty()) {
            dl->AddPolyline(pts.data(), n, to_imgui(s.stroke.color), s.closed ? ImDrawFlags_Closed : 0,
                            s.stroke.width);
          }
        } else if constexpr (std::is_same_v<T, MeshShape>) {
          write_mesh(dl, s.vertices, s.indices);
        } else if constexpr (std::is_same_v<T, TextShape>) {
          emit_text(dl, *this, s);
        }
      },
      shape.kind);
}

bool Context::Backend::key_of(const Shape& shape) {
  TessellationCache& c = tessellated;
  c.begin_key();
  c.put(shape.kind.index());
  c.put(shape.clip);
  return std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, RectShape>) {
          c.put(s.rect);
          c.put(s.radius);
          c.put(s.fill);
          c.put(s.stroke.width);
          c.put(s.stroke.color);
          c.put(s.stroke_kind);
          c.put(s.blur);
          return true;
        } else if constexpr (std::is_same_v<T, PathShape>) {
          c.put(s.closed);
          c.put(s.fill);
          c.put(s.stroke.width);
          c.put(s.stroke.color);
          c.put_all(std::span(s.points));
          return true;
        } else if constexpr (std::is_same_v<T, TextShape>) {
          // The galley by address: the entry holds it, so the address stays its own.
          c.put(s.galley.get());
          c.put(s.pos);
          c.put(s.override_color.has_value());
          c.put(s.override_color.value_or(Color32::transparent()));
          c.put(s.opacity);
          return s.galley != nullptr;
        } else {
          return false;  // a mesh is copied as it is
        }
      },
      shape.kind);
}

void Context::Backend::emit(std::span<const std::vector<Shape>* const> layers) {
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  // What the draw list makes of a shape depends on these too.
  const DrawListSignature signature{dl->Flags, dl->_FringeScale, ImGui::GetFontTexUvWhitePixel().x,
                                    ImGui::GetFontTexUvWhitePixel().y};
  if (signature != tessellated_for) {
    tessellated.clear();
    tessellated_for = signature;
  }
  // Consecutive shapes mostly share a clip: it is set again only when it
  // changes, which makes the same draw commands as setting it per shape.
  std::optional<Rect> clip;
  for (const std::vector<Shape>* shapes : layers) {
    for (const Shape& shape : *shapes) {
      if (!shape.clip.is_positive()) continue;
      if (clip != shape.clip) {
        if (clip) dl->PopClipRect();
        dl->PushClipRect(iv(shape.clip.min), iv(shape.clip.max), false);
        clip = shape.clip;
      }
      if (!key_of(shape)) {
        draw_shape(dl, shape);
        continue;
      }
      if (const TessellationCache::Block* block = tessellated.find()) {
        replay(*dl, *block);
        continue;
      }
      const int vtx_from = dl->VtxBuffer.Size;
      const int idx_from = dl->IdxBuffer.Size;
      const int commands = dl->CmdBuffer.Size;
      const unsigned offset = dl->_CmdHeader.VtxOffset;
      const unsigned base = dl->_VtxCurrentIdx;
      draw_shape(dl, shape);
      // A shape that began a new vertex range is drawn afresh next time.
      if (dl->CmdBuffer.Size == commands && dl->_CmdHeader.VtxOffset == offset) {
        const auto* text = std::get_if<TextShape>(&shape.kind);
        tessellated.insert(*dl, vtx_from, idx_from, base, text != nullptr ? text->galley : nullptr);
      }
    }
  }
  if (clip) dl->PopClipRect();
  tessellated.end_frame();
}

}  // namespace gui_core
