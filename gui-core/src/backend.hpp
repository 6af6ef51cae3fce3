#pragma once
// The ImGui side of a context: its ImGui context, font atlas and fonts.

#include <imgui.h>

#include <array>
#include <span>
#include <vector>

#include "font_atlas.hpp"
#include "galley_cache.hpp"
#include "tessellation_cache.hpp"
#include "gui_core/context.hpp"

namespace gui_core {

struct Context::Backend {
  ImGuiContext* imgui = nullptr;
  std::array<ImFont*, 3> fonts{};  // by FontFamily
  bool frame_open = false;

  // The atlas ImGui made with the context; the installed atlas replaces it
  // between frames and it is put back before the context is destroyed.
  ImFontAtlas* own_atlas = nullptr;
  FontAtlasManager installed;
  std::function<void()> on_atlas_swap;
  // Layouts measured with the atlas in use.
  GalleyCache galleys;

  ImFont* font(FontFamily f) const {
    const auto i = static_cast<std::size_t>(f);
    ImFont* p = i < fonts.size() ? fonts[i] : nullptr;
    return p != nullptr ? p : fonts[0];
  }
  // The font that draws `font` and the size to draw it at: installed fonts
  // are baked at em x their ratio, so that sizes are em sizes.
  struct Pick {
    const ImFont* font = nullptr;
    float draw_size = 0.0f;
  };
  Pick pick(FontId f) const {
    if (auto face = installed.face(f.family, f.size)) return {face->font, f.size * face->ratio};
    return {font(f.family), f.size};
  }
  // Tessellates the layers' shapes, in paint order, into the background draw
  // list of the open frame.
  void emit(std::span<const std::vector<Shape>* const> layers);
  void draw_shape(ImDrawList* dl, const Shape& shape);
  // Builds the shape's key in `tessellated`; false when it is not cached.
  bool key_of(const Shape& shape);
  // The points of the path being tessellated, kept for the next path.
  std::vector<ImVec2> path_points;
  TessellationCache tessellated;
  struct DrawListSignature {
    int flags = 0;
    float fringe = 0.0f;
    float white_u = 0.0f;
    float white_v = 0.0f;
    friend bool operator==(const DrawListSignature&, const DrawListSignature&) = default;
  };
  DrawListSignature tessellated_for;
};

ImU32 to_imgui(Color32 c);

}  // namespace gui_core
