#pragma once
// The translated names of kit pieces and articulations.

#include <string>

#include "arvel_kit/i18n/catalog_language.hpp"
#include "drum_score/score.hpp"

namespace app::views {

std::string kit_piece_label(arvel_kit::CatalogLanguage language, drum_score::DrumKitPiece piece);
std::string articulation_label(arvel_kit::CatalogLanguage language, drum_score::DrumArticulation articulation);

}  // namespace app::views
