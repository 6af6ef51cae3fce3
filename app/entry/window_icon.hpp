#pragma once
// The window icon carried inside the program.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace app::entry {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, rows top to bottom
};

// Any PNG that libpng reads, as 8-bit RGBA; absent when it does not decode.
std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes);

// The embedded 256 x 256 product mark.
std::span<const std::uint8_t> window_icon_png();

}  // namespace app::entry
