// The score's context menu on the kit's context menu: its submenus open
// above it in the same popup chain, so a press inside them is a press
// inside the menu and a row chosen there lands before the menu closes.

#include "app_views/menus/context_menu.hpp"

#include <array>

#include "app_state/catalog.hpp"
#include "app_views/labels.hpp"
#include "app_views/score/interact.hpp"
#include "arvel_kit/menu/menu.hpp"
#include "base_core/text.hpp"
#include "gui_core/popup.hpp"
#include "items.hpp"

namespace app::views::menus {
namespace {

using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;
using state::Command;

// The toms from high to low, as they sit on the staff.
constexpr std::array<DrumKitPiece, 10> kPickerPieces{
    DrumKitPiece::kick,      DrumKitPiece::snare, DrumKitPiece::closed_hat, DrumKitPiece::open_hat,
    DrumKitPiece::pedal_hat, DrumKitPiece::ride,  DrumKitPiece::crash,      DrumKitPiece::high_tom,
    DrumKitPiece::mid_tom,   DrumKitPiece::low_tom};
// Row order in the articulation submenu. It is a separate list from the label keys, so reordering
// it moves rows without changing what they are called.
constexpr std::array<DrumArticulation, 7> kPickerArticulations{
    DrumArticulation::normal,     DrumArticulation::ghost, DrumArticulation::accent, DrumArticulation::rimshot,
    DrumArticulation::side_stick, DrumArticulation::bell,  DrumArticulation::choke};

// The selection when the row is chosen, in its order.
template <class Make>
std::function<void()> with_selection(const state::UiState& view, state::CommandList& commands, Make make) {
  // The lambda holds references to the view state and the command list, so both must outlive the
  // menu item. Because the selection is read inside the lambda, a change made between building the
  // row and the click still counts.
  return [&view, &commands, make] {
    state::push_command(commands, make(state::HitIds(view.selection.begin(), view.selection.end())));
  };
}

}  // namespace

// Builds one of two menus. With a selection and a hit under the target, the rows edit the
// selection; otherwise a single row adds a hit at the target. The row that clears the bar ends
// both.
MenuItems score_context_items(const state::ScoreContextTarget& target, const state::UiState& view,
                              const arvel_kit::i18n::Catalog& catalog, arvel_kit::CatalogLanguage language,
                              state::CommandList& commands) {
  MenuItems items;
  // Both conditions matter: a selection without a hit at the target, or a hit without a selection,
  // gets the row that adds a hit. The edits below then go to the whole selection, not to the hit
  // at the target alone.
  if (!view.selection.empty() && target.hit_id) {
    // The picker's rows are built inside the body, when the submenu is drawn. The body captures
    // the language rather than the catalogue, because the picker takes its labels from the
    // language.
    items.push_back(detail::submenu(catalog.text("insp.articulation"), [&view, language, &commands](gui_core::Ui& ui) {
      draw_items(ui, articulation_picker(view, language, commands));
    }));
    items.push_back(detail::submenu(catalog.text("insp.piece"), [&view, language, &commands](gui_core::Ui& ui) {
      draw_items(ui, piece_picker(view, language, commands));
    }));
    items.push_back(detail::row({catalog.text("insp.duplicate")}, with_selection(view, commands, [](state::HitIds ids) {
                                  return Command{Command::DuplicateHits{std::move(ids)}};
                                })));
    items.push_back(detail::row({catalog.text("insp.delete")}, with_selection(view, commands, [](state::HitIds ids) {
                                  return Command{Command::DeleteHits{std::move(ids)}};
                                })));
    items.push_back(detail::separator());
  } else {
    const state::PencilState& pencil = view.pencil;
    // The time, piece, articulation and velocity go into the command while the row is being built,
    // unlike the selection, which the rows above read on the click.
    items.push_back(detail::row(
        {catalog.text("ctx.add_here")},
        detail::raise(commands,
                      {Command::AddHit{target.time_ms, target.piece, pencil.articulation, pencil.velocity}})));
  }
  // Bars count from zero in the target and from one on screen: bar 0 reads "#1", while the command
  // below still carries 0.
  const std::string clear = base_core::text::fill("{} #{}", catalog.text("ctx.clear_bar"), target.bar + 1);
  items.push_back(detail::row({clear}, detail::raise(commands, {Command::ClearBar{target.bar}})));
  return items;
}

// Each row captures its own piece by value, since the loop variable is gone by the time the row is
// clicked. The ids are read from the selection at that moment and moved into the command.
MenuItems piece_picker(const state::UiState& view, arvel_kit::CatalogLanguage language, state::CommandList& commands) {
  MenuItems items;
  for (const DrumKitPiece piece : kPickerPieces) {
    items.push_back(detail::row({kit_piece_label(language, piece)}, with_selection(view, commands, [piece](state::HitIds ids) {
                                  return Command{Command::SetHitPiece{std::move(ids), piece}};
                                })));
  }
  return items;
}

// Works like the piece picker: the articulation is fixed per row, the hits are whatever is
// selected on the click.
MenuItems articulation_picker(const state::UiState& view, arvel_kit::CatalogLanguage language,
                              state::CommandList& commands) {
  MenuItems items;
  for (const DrumArticulation articulation : kPickerArticulations) {
    items.push_back(detail::row({articulation_label(language, articulation)},
                                with_selection(view, commands, [articulation](state::HitIds ids) {
                                  return Command{Command::SetHitArticulation{std::move(ids), articulation}};
                                })));
  }
  return items;
}

}  // namespace app::views::menus

namespace app::views::score {
namespace {

// The target the open popup was opened for, so that a popup the kit closed
// (a chosen row, a press outside, Escape) is not opened again for it.
gui_core::Id shown_target_id() { return context_menu_id().with("target"); }

}  // namespace

// A fixed id, so each caller that asks for it reaches the same popup. The key of the remembered
// target derives from it as well.
gui_core::Id context_menu_id() { return gui_core::Id::from_str("tbx-score-ctx"); }

// Keeps three things in step: the requested target in the view state, the popup's open state, and
// the target remembered in the context's memory. No request closes the popup, a new request opens
// it, and a request whose popup has since closed is dropped. It has to run while there is no
// target too, because that path does the closing and forgetting.
void context_menu_host(gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view,
                       state::CommandList& out) {
  gui_core::Context& ctx = ui.ctx();
  const gui_core::Id popup = context_menu_id();
  if (!view.context_target) {
    // Closed from elsewhere: a click or a drag on the score, Escape.
    if (ctx.is_popup_open(popup)) ctx.close_popup(popup);
    // Forgetting the target here lets a later request for the very same spot open the menu again
    // instead of being taken for one already served.
    ctx.memory().remove<state::ScoreContextTarget>(shown_target_id());
    return;
  }
  // A copy, so the rows drawn below don't depend on the optional, which this function may reset.
  const state::ScoreContextTarget target = *view.context_target;
  if (!ctx.is_popup_open(popup)) {
    // The popup is closed but the request still stands. If it equals the remembered target, the
    // menu was already shown for it, so the request ends here; if it differs, it is new and the
    // popup opens.
    if (ctx.memory().read<state::ScoreContextTarget>(shown_target_id()) == target) {
      view.context_target.reset();
      ctx.memory().remove<state::ScoreContextTarget>(shown_target_id());
      return;
    }
    gui_core::popup::open_at(ui, popup, target.pointer);
    // Written right after opening, so that the next call can tell a popup that has closed from one
    // not yet opened.
    ctx.memory().write(shown_target_id(), target);
  }
  const arvel_kit::i18n::Catalog catalog = state::app_catalog(model.language);
  // The items are built afresh on each drawing, so labels and the choice between the two menus
  // follow the current selection and language.
  arvel_kit::menu::context_menu(ui, popup, popup, [&](gui_core::Ui& rows) {
    menus::draw_items(rows, menus::score_context_items(target, view, catalog, model.language, out));
  });
  // A row chosen during the drawing above can close the popup. Clearing the request now settles it
  // in the same call rather than leaving it to the check at the top of the next one.
  if (!ctx.is_popup_open(popup)) {
    view.context_target.reset();
    ctx.memory().remove<state::ScoreContextTarget>(shown_target_id());
  }
}

}  // namespace app::views::score
