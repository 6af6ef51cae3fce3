#pragma once
// DejaVu Sans as the only proportional font, baked at one face: an atlas of
// a test's own. fonts-dejavu-core is one of the project's packages.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "gui_core/fonts.hpp"

namespace gui_core::testing {

inline std::optional<FontDefinitions> dejavu_fonts(FontId face) {
  std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  if (!file) return std::nullopt;
  auto data = FontData::own(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {}));
  if (!data) return std::nullopt;
  FontDefinitions defs;
  defs.font_data.emplace("dejavu", *data);
  defs.families[FontFamily::Proportional] = {"dejavu"};
  defs.faces = {face};
  return defs;
}

}  // namespace gui_core::testing
