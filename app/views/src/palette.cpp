/*
 * Gives each drum piece its colour from a fixed table, full when emphasised and darkened
 * otherwise.
 */
#include "app_views/palette.hpp"

#include <array>

namespace app::views {
namespace {

using gui_core::Color32;

// In the order of DrumKitPiece.
constexpr std::array<Color32, drum_score::kPieceCount> kPieces = {
    Color32::from_rgb(249, 115, 22),  Color32::from_rgb(245, 158, 11),  Color32::from_rgb(45, 212, 191),
    Color32::from_rgb(56, 189, 248),  Color32::from_rgb(148, 163, 184), Color32::from_rgb(96, 165, 250),
    Color32::from_rgb(250, 204, 21),  Color32::from_rgb(251, 113, 133), Color32::from_rgb(232, 121, 249),
    Color32::from_rgb(167, 139, 250),
};

// The product is formed in unsigned, as 249 * 76 = 18924 would not fit a byte; the division
// truncates to 189. Percent must stay within 100.
std::uint8_t scaled(std::uint8_t channel, unsigned percent) {
  return static_cast<std::uint8_t>(static_cast<unsigned>(channel) * percent / 100U);
}

}  // namespace

gui_core::Color32 kit_piece_colour(drum_score::DrumKitPiece piece, bool emphasised) {
  // The modulo keeps the index inside the table.
  const Color32 c = kPieces[static_cast<std::size_t>(piece) % kPieces.size()];
  if (emphasised) return c;
  return Color32::from_rgb(scaled(c.r, 76), scaled(c.g, 72), scaled(c.b, 76));
}

}  // namespace app::views
