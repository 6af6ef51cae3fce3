// Tessellation of recorded shapes into ImGui's draw list.

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "backend.hpp"
#include "blur_mesh.hpp"

namespace gui_core {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

ImVec2 iv(Vec2 v) { return {v.x, v.y}; }

// Points of a rounded rectangle, clockwise from the top-left arc, with a fixed
// number of points per corner so that two outlines can be stitched together.
void rounded_outline(Rect r, CornerRadius radius, float grow, std::vector<Vec2>& out) {
  constexpr int kCorner = 8;
  out.clear();
  r = r.expand(grow);
  const float m = std::max(0.0f, std::min(r.width(), r.height()) * 0.5f);
  auto rad = [&](std::uint8_t b) { return std::clamp(static_cast<float>(b) + grow, 0.0f, m); };
  const float nw = rad(radius.nw);
  const float ne = rad(radius.ne);
  const float se = rad(radius.se);
  const float sw = rad(radius.sw);
  auto arc = [&](Vec2 c, float rr, float a0) {
    for (int i = 0; i <= kCorner; ++i) {
      const float a = a0 + (kPi * 0.5f) * static_cast<float>(i) / kCorner;
      out.push_back({c.x + rr * std::cos(a), c.y + rr * std::sin(a)});
    }
  };
  arc({r.min.x + nw, r.min.y + nw}, nw, kPi);
  arc({r.max.x - ne, r.min.y + ne}, ne, kPi * 1.5f);
  arc({r.max.x - se, r.max.y - se}, se, 0.0f);
  arc({r.min.x + sw, r.max.y - sw}, sw, kPi * 0.5f);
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
  const auto base = static_cast<unsigned>(dl->_VtxCurrentIdx);
  std::size_t valid = 0;
  for (auto i : indices) valid += i < vertices.size() ? 1u : 0u;
  if (valid != indices.size()) return;
  dl->PrimReserve(static_cast<int>(indices.size()), static_cast<int>(vertices.size()));
  for (const auto& v : vertices) dl->PrimWriteVtx(iv(v.pos), uv, to_imgui(v.color));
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
  std::vector<Vec2> inner;
  std::vector<Vec2> outer;
  const float half = s.blur * 0.5f;
  // The solid core shrinks by half the blur but never past the rectangle's
  // centre: an inverted core would fold the fan over itself into spikes.
  const float sx = std::min(half, std::max(0.0f, s.rect.width() * 0.5f));
  const float sy = std::min(half, std::max(0.0f, s.rect.height() * 0.5f));
  const Rect core{{s.rect.min.x + sx, s.rect.min.y + sy}, {s.rect.max.x - sx, s.rect.max.y - sy}};
  auto less = [half](std::uint8_t r) { return static_cast<std::uint8_t>(std::max(0.0f, static_cast<float>(r) - half)); };
  rounded_outline(core, {less(s.radius.nw), less(s.radius.ne), less(s.radius.sw), less(s.radius.se)}, 0.0f, inner);
  rounded_outline(s.rect, s.radius, half, outer);
  MeshShape m;
  const auto n = static_cast<std::uint32_t>(inner.size());
  for (auto p : inner) m.vertices.push_back({p, s.fill});
  for (auto p : outer) m.vertices.push_back({p, Color32::transparent()});
  for (std::uint32_t i = 1; i + 1 < n; ++i) m.indices.insert(m.indices.end(), {0, i, i + 1});
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t j = (i + 1) % n;
    m.indices.insert(m.indices.end(), {i, j, n + j, i, n + j, n + i});
  }
  return m;
}

ImU32 to_imgui(Color32 c) {
  if (c.a == 0) return 0;
  auto un = [a = c.a](std::uint8_t v) {
    return static_cast<ImU32>(std::min(255u, (static_cast<unsigned>(v) * 255u + a / 2u) / a));
  };
  return IM_COL32(un(c.r), un(c.g), un(c.b), c.a);
}

void Context::Backend::emit(const std::vector<std::pair<LayerId, std::vector<Shape>>>& layers) const {
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  for (const auto& [layer, shapes] : layers) {
    for (const Shape& shape : shapes) {
      if (!shape.clip.is_positive()) continue;
      dl->PushClipRect(iv(shape.clip.min), iv(shape.clip.max), false);
      std::visit(
          [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, RectShape>) {
              if (s.blur > 0.0f) {
                const MeshShape m = blur_mesh(s);
                write_mesh(dl, m.vertices, m.indices);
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
              std::vector<ImVec2> pts;
              pts.reserve(s.points.size());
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
      dl->PopClipRect();
    }
  }
}

}  // namespace gui_core
