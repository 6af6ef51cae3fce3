/*
 * Turns a drum piece or an articulation into its display text in a requested language. Both public
 * functions cast the enumeration value to an index and hand it, with their own key table, to one
 * shared template that picks a catalogue key and looks up its text.
 */
#include "app_views/labels.hpp"

#include <array>

#include "app_state/catalog.hpp"

namespace app::views {
namespace {

// In the order of the enumerations.
constexpr std::array<std::string_view, drum_score::kPieceCount> kPieceKeys = {
    "kit.kick", "kit.snare", "kit.closed_hat", "kit.open_hat", "kit.pedal_hat",
    "kit.ride", "kit.crash", "kit.low_tom",    "kit.mid_tom",  "kit.high_tom"};
constexpr std::array<std::string_view, drum_score::kArticulationCount> kArticulationKeys = {
    "art.normal", "art.ghost", "art.accent", "art.rimshot", "art.sidestick", "art.bell", "art.choke"};

// N is deduced from the table passed in, so the range check follows that table's own size. A piece
// code of 10 is past the ten piece keys and gives the text of "kit.kick".
template <std::size_t N>
std::string_view label(arvel_kit::CatalogLanguage language, const std::array<std::string_view, N>& keys,
                       std::size_t code) {
  // A code outside the enumeration reads as its first value.
  return state::app_catalog(language).text(keys[code < N ? code : 0]);
}

}  // namespace

std::string_view kit_piece_label(arvel_kit::CatalogLanguage language, drum_score::DrumKitPiece piece) {
  return label(language, kPieceKeys, static_cast<std::size_t>(piece));
}

std::string_view articulation_label(arvel_kit::CatalogLanguage language, drum_score::DrumArticulation articulation) {
  return label(language, kArticulationKeys, static_cast<std::size_t>(articulation));
}

}  // namespace app::views
