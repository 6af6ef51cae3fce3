#pragma once
// What a kit popup region and a menu-bar region carry as tags, so rows and
// buttons drawn inside them find their popup and bar.

#include <optional>

#include "arvel_kit/menu/navigation.hpp"

namespace arvel_kit::menu::detail {

inline constexpr std::string_view kPopupTag = "arvel-menu-popup";
inline constexpr std::string_view kBarTag = "arvel-menu-bar";

struct PopupTag {
  MenuPopupContext context;
  // The first popup of the chain in the GUI's registry; a chosen row closes it.
  gui_core::Id root_popup;
  float min_width = 0.0f;
};

// The innermost enclosing tag of that name and type.
template <class T>
const T* find_tag(const gui_core::Ui& ui, std::string_view name) {
  for (const gui_core::Ui* u = &ui; u != nullptr; u = u->parent()) {
    if (const std::any* a = u->own_tag(name)) return std::any_cast<T>(a);
  }
  return nullptr;
}

inline const PopupTag* popup_tag(const gui_core::Ui& ui) { return find_tag<PopupTag>(ui, kPopupTag); }

// The popup's frame rectangle as last shown.
gui_core::Id frame_rect_id(gui_core::Id popup);

}  // namespace arvel_kit::menu::detail
