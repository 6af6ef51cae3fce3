#pragma once
// The kit's fonts: Inter in three weights for the interface, the toolkit's
// stock fonts behind it, a Noto Sans CJK font found on the machine as the last
// fallback, and Bravura for music glyphs.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "gui_core/fonts.hpp"
#include "gui_core/ui.hpp"

namespace arvel_kit::fonts {

inline constexpr std::string_view kInterRegular = "arvel-inter-regular";
inline constexpr std::string_view kInterEmphasis = "arvel-inter-emphasis";
inline constexpr std::string_view kInterButton = "arvel-inter-button";
inline constexpr std::string_view kFallbackPrefix = "arvel-ui-fallback-";
inline constexpr std::string_view kCjk = "arvel-cjk";
inline constexpr std::string_view kMusic = "score-music";
inline constexpr std::string_view kButtonFamily = "arvel-button";
inline constexpr std::string_view kEmphasisFamily = "arvel-emphasis";

gui_core::FontFamily button_family();
gui_core::FontFamily emphasis_family();
gui_core::FontFamily music_family();

// The embedded Inter at `weight` (400, 500 or 600) and optical size 14.
std::expected<gui_core::FontData, gui_core::Error> inter_instance(float weight);
// The embedded Bravura bytes.
std::span<const std::uint8_t> bravura_bytes();
// The music glyphs the score draws (clef, time-signature digits, note heads,
// flags, rests, the metronome mark's note).
std::span<const char32_t> score_code_points();

// Registers the Inter fonts, the stock fallbacks, the text-style families and
// the CJK fallback; `language` (catalogue id) picks the collection face.
std::expected<void, gui_core::Error> install(gui_core::Context& ctx, std::uint8_t language = 0);
// Registers "score-music"; fails when Bravura lacks a glyph the score uses.
std::expected<void, gui_core::Error> register_music_font(gui_core::Context& ctx);
// Registers "arvel-cjk" when a CJK font was found; false when none was.
bool install_cjk_fallback(gui_core::Context& ctx, std::uint8_t language = 0);
void assign_text_style_families(gui_core::Style& style);
gui_core::FontId heading_font_id(const gui_core::Ui& ui, float size);
gui_core::FontId heading_font_id(const gui_core::Style& style, float size);

}  // namespace arvel_kit::fonts
