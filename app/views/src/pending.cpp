// Stand-ins for views that other parts of the work build; each is replaced
// by the real one when it lands.

#include "app_state/catalog.hpp"
#include "app_views/labels.hpp"

namespace app::views {

std::string kit_piece_label(arvel_kit::CatalogLanguage language, drum_score::DrumKitPiece piece) {
  return std::string(state::app_catalog(language).text("kit." + std::string(drum_score::name_of(piece))));
}

std::string articulation_label(arvel_kit::CatalogLanguage language, drum_score::DrumArticulation articulation) {
  const std::string_view name = drum_score::name_of(articulation);
  return std::string(state::app_catalog(language).text(name == "side_stick" ? "art.sidestick" : "art." + std::string(name)));
}

}  // namespace app::views
