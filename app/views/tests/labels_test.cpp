// The translated names of kit pieces and articulations.

#include "app_views/labels.hpp"

#include <gtest/gtest.h>

namespace app::views {
namespace {

using arvel_kit::CatalogLanguage;
using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;

// Checks how kit_piece_label and articulation_label turn an enum value and a catalogue language
// into display text. The first test walks two tables of value and English name; the second samples
// German and French, then the two fallbacks. Both functions are called directly, with no
// application or shared state.
TEST(Labels, EveryPieceAndArticulationHasItsEnglishName) {
  const std::pair<DrumKitPiece, std::string_view> pieces[] = {
      {DrumKitPiece::kick, "Kick"},           {DrumKitPiece::snare, "Snare"},
      {DrumKitPiece::closed_hat, "Closed Hi-Hat"}, {DrumKitPiece::open_hat, "Open Hi-Hat"},
      {DrumKitPiece::pedal_hat, "Pedal Hi-Hat"}, {DrumKitPiece::ride, "Ride"},
      {DrumKitPiece::crash, "Crash"},         {DrumKitPiece::low_tom, "Floor Tom"},
      {DrumKitPiece::mid_tom, "Mid Tom"},     {DrumKitPiece::high_tom, "High Tom"}};
  for (const auto& [piece, name] : pieces) EXPECT_EQ(kit_piece_label(CatalogLanguage::En, piece), name);
  const std::pair<DrumArticulation, std::string_view> articulations[] = {
      {DrumArticulation::normal, "Normal"},   {DrumArticulation::ghost, "Ghost"},
      {DrumArticulation::accent, "Accent"},   {DrumArticulation::rimshot, "Rimshot"},
      {DrumArticulation::side_stick, "Side Stick"}, {DrumArticulation::bell, "Bell"},
      {DrumArticulation::choke, "Choke"}};
  for (const auto& [a, name] : articulations) EXPECT_EQ(articulation_label(CatalogLanguage::En, a), name);
}

TEST(Labels, OtherLanguagesComeFromTheirCatalogue) {
  EXPECT_EQ(kit_piece_label(CatalogLanguage::De, DrumKitPiece::low_tom), "Standtom");
  EXPECT_EQ(articulation_label(CatalogLanguage::Fr, DrumArticulation::side_stick), "Cross stick");
  // With no language the English name comes back, not an empty text.
  EXPECT_EQ(kit_piece_label(CatalogLanguage::None, DrumKitPiece::ride), "Ride");
  // 42 lies outside the ten pieces listed above, and such a value is labelled as the kick.
  EXPECT_EQ(kit_piece_label(CatalogLanguage::En, static_cast<DrumKitPiece>(42)), "Kick");
}

}  // namespace
}  // namespace app::views
