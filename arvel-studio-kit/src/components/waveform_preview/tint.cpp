/*
 * Scales a colour in linear light: red, green and blue are decoded from sRGB, multiplied and
 * encoded again, while alpha is multiplied as stored. Opaque white times 0.5 becomes 188 per
 * channel with alpha 128.
 */
#include "tint.hpp"

#include <algorithm>
#include <cmath>

namespace arvel_studio_kit::tint {
namespace {

float linear_from_srgb(std::uint8_t c) {
  const float s = static_cast<float>(c) / 255.0f;
  return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
}

std::uint8_t byte(float v255) {
  if (!(v255 > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::min(255.0f, std::floor(v255 + 0.5f)));
}

std::uint8_t srgb_from_linear(float l) {
  if (!(l > 0.0f)) return 0;
  if (l >= 1.0f) return 255;
  // These factors are sRGB's 12.92, 1.055 and 0.055 times 255.
  if (l <= 0.0031308f) return byte(3294.6f * l);
  return byte(269.025f * std::pow(l, 1.0f / 2.4f) - 14.025f);
}

}  // namespace

gui_core::Color32 linearly_scaled(gui_core::Color32 c, float f) {
  return {srgb_from_linear(linear_from_srgb(c.r) * f), srgb_from_linear(linear_from_srgb(c.g) * f),
          srgb_from_linear(linear_from_srgb(c.b) * f), byte(static_cast<float>(c.a) * f)};
}

}  // namespace arvel_studio_kit::tint
