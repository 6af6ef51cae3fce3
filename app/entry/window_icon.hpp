#pragma once
// The window icon carried inside the program.

#include <cstdint>
#include <optional>
#include <span>

#include "gui_core/window.hpp"

namespace app::entry {

// Any PNG that libpng reads, as 8-bit RGBA with straight alpha; absent when
// it does not decode.
std::optional<gui_core::WindowIcon> decode_png(std::span<const std::uint8_t> bytes);

// The embedded 256 x 256 product mark.
std::span<const std::uint8_t> window_icon_png();

}  // namespace app::entry
