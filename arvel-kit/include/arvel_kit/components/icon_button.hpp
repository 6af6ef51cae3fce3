/*
 * Declares an icon-only button: `metrics` turns a size step and the theme into box, icon and
 * corner measures, while `show` takes the caller's options and returns a response.
 */
#pragma once
// The kit's square icon button; its tooltip is also its accessible label.

#include <cstdint>
#include <string>

#include "arvel_kit/components/button.hpp"

namespace arvel_kit {

enum class IconButtonSize : std::uint8_t { Auto = 0, Small = 1, Medium = 2, Wide = 3, Large = 4 };

struct IconButtonOptions {
  std::string tooltip;
  Icon icon = kNoIcon;
  Tone status = Tone::None;
  ButtonVariant variant = ButtonVariant::Ghost;
  IconButtonSize size = IconButtonSize::Auto;
  bool selected = false;
};

struct IconButtonMetrics {
  float width = 24.0f;
  float height = 24.0f;
  float icon_half = 7.0f;
  std::uint8_t radius = 6;
  // Compares the floats exactly, without tolerance, so a NaN in a float field makes a value
  // unequal even to itself.
  friend bool operator==(const IconButtonMetrics&, const IconButtonMetrics&) = default;
};

namespace icon_button {
IconButtonMetrics metrics(IconButtonSize size, const Theme& t);
gui_core::Response show(gui_core::Ui& ui, const IconButtonOptions& options);
}  // namespace icon_button

}  // namespace arvel_kit
