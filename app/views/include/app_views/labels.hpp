#pragma once
// The translated names of kit pieces and articulations, as menus, labels and
// lists show them.

#include <string_view>

#include "arvel_kit/i18n/catalog_language.hpp"
#include "drum_score/score.hpp"

namespace app::views {

// From the application's catalogue: the language's text, else the English one.
std::string_view kit_piece_label(arvel_kit::CatalogLanguage language, drum_score::DrumKitPiece piece);
std::string_view articulation_label(arvel_kit::CatalogLanguage language, drum_score::DrumArticulation articulation);

}  // namespace app::views
