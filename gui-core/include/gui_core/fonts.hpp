#pragma once
// Font registration: font data by name, families as ordered lists of font
// names (the first font draws, the others fill in missing glyphs), and the
// facts about a font file the atlas needs. The atlas bakes only the glyphs and
// sizes that text asks for, and is rebuilt off the UI thread when new text
// needs more.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui_core/error.hpp"
#include "gui_core/painter.hpp"

namespace gui_core {

// Bytes of one font file. Borrowed bytes must outlive every context that uses
// them (embedded data, or data held for the life of the process); owned bytes
// are shared by reference count with the atlases that use them.
struct FontData {
  std::shared_ptr<const std::vector<std::uint8_t>> owned;
  std::span<const std::uint8_t> bytes;
  int face_index = 0;
  // Requested size per point of em: (ascender - descender) / units per em.
  float size_ratio = 1.0f;

  static std::expected<FontData, Error> borrow(std::span<const std::uint8_t> bytes, int face_index = 0);
  static std::expected<FontData, Error> own(std::vector<std::uint8_t> bytes, int face_index = 0);
};

// The family of a name: "proportional", "monospace" and "score-music" are the
// built-in ones; any other name gets a family of its own for the process.
FontFamily font_family(std::string_view name);
std::string font_family_name(FontFamily family);

struct FontDefinitions {
  std::map<std::string, FontData> font_data;
  std::map<FontFamily, std::vector<std::string>> families;
  // Families and em sizes to bake from the start; those that text uses later
  // are added by a rebuild.
  std::vector<FontId> faces;

  // The toolkit's own fonts: a built-in face, and the system's DejaVu Sans
  // for symbols when it is installed.
  static FontDefinitions stock();
};

// Code points of `data` (at `face_index`) that the font has no glyph for.
std::expected<std::vector<char32_t>, Error> missing_code_points(std::span<const std::uint8_t> data, int face_index,
                                                                std::span<const char32_t> code_points);

struct FontAtlasStats {
  std::uint64_t generation = 0;
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t texture_bytes = 0;
  std::size_t glyphs = 0;
  std::size_t faces = 0;  // (family, size) pairs baked
  double build_seconds = 0.0;
  bool rebuilding = false;
};

}  // namespace gui_core
