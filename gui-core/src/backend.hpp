#pragma once
// The ImGui side of a context: its ImGui context, font atlas and fonts.

#include <imgui.h>

#include <array>

#include "gui_core/context.hpp"

namespace gui_core {

struct Context::Backend {
  ImGuiContext* imgui = nullptr;
  std::array<ImFont*, 3> fonts{};  // by FontFamily
  bool frame_open = false;

  ImFont* font(FontFamily f) const {
    ImFont* p = fonts[static_cast<std::size_t>(f)];
    return p != nullptr ? p : fonts[0];
  }
  // Tessellates the shapes into the background draw list of the open frame.
  void emit(const std::vector<std::pair<LayerId, std::vector<Shape>>>& layers) const;
};

ImU32 to_imgui(Color32 c);

}  // namespace gui_core
