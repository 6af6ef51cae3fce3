// The score's context menu on the real application: its rows on a hit and on
// empty staff, the measure number, a choice from a submenu that lands, and
// the presses that close it and those that do not.

#include "app_views/score/interact.hpp"
#include "menu_fixture.hpp"

namespace app::views::menus {
namespace {

using gui_core::Key;
using gui_core::Vec2;
using testing::describe;
using testing::MenuFixture;
using testing::Project;
using Lines = std::vector<std::string>;

// Drives the score's context menu through real frames and reads back what it painted and raised. A
// test sets the selection and pencil, then calls open(), which leaves a target in open_with; the
// next pass copies all three into the view state and runs the menu host. Selection and pencil
// reach the view only in that pass, so they have to be set before open(). Clicks on painted labels
// then raise commands, which the base fixture gathers in raised and the tests compare as text.
class ContextMenu : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    load(Project::Demo);
    draw_strip = false;
    // A copy, so the id stays usable after commands have changed or deleted the event in the
    // score.
    hit = app().session().score->events[5];
    extra = [this](gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out) {
      // Handed over once and then reset; otherwise each later pass would put the target back and a
      // closed menu would open again.
      if (open_with) {
        view.context_target = *open_with;
        view.selection = selection;
        view.pencil = pencil;
        open_with.reset();
      }
      // Cleared before the host runs, so the host meets a missing target in this same pass.
      if (close_target) view.context_target.reset();
      close_target = false;
      score::context_menu_host(ui, model, view, out);
    };
  }
  // Opens the menu as the score does on a secondary click.
  void open(std::optional<std::string> on_hit, std::uint64_t bar) {
    state::ScoreContextTarget t;
    t.hit_id = std::move(on_hit);
    t.pointer = {300.0F, 200.0F};
    // Counted from zero, while the menu's row shows it plus one: bar 2 reads "Clear Measure #3".
    t.bar = bar;
    t.time_ms = 4321;
    t.piece = drum_score::DrumKitPiece::ride;
    open_with = t;
    settle();
  }
  // The target lives in the view state and the popup in the gui context, so the tests check that
  // both go away together.
  bool target_open() const { return app_->ui_state().context_target.has_value(); }
  bool menu_open() const { return ctx_.is_popup_open(score::context_menu_id()); }

  drum_score::DrumScoreEvent hit;
  std::optional<state::ScoreContextTarget> open_with;
  bool close_target = false;
  state::Selection selection;
  state::PencilState pencil;
};

TEST_F(ContextMenu, OnAHitItOffersItsSubmenusDuplicateDeleteAndClearMeasure) {
  selection = {hit.id};
  open(hit.id, 2);
  ASSERT_TRUE(menu_open());
  for (const char* row : {"Articulation", "Kit Piece", "Duplicate", "Delete", "Clear Measure #3"})
    EXPECT_TRUE(shows(row)) << row;
  EXPECT_FALSE(shows("Add Hit Here"));
  click_label("Delete");
  EXPECT_EQ(describe(raised), Lines{"DeleteHits " + hit.id});
  EXPECT_FALSE(target_open());
  EXPECT_FALSE(menu_open());
}

TEST_F(ContextMenu, OnEmptyStaffItAddsAHitWithThePencilAndClearsTheMeasure) {
  pencil.articulation = drum_score::DrumArticulation::accent;
  pencil.velocity = 90;
  open(std::nullopt, 0);
  for (const char* row : {"Articulation", "Kit Piece", "Duplicate", "Delete"}) EXPECT_FALSE(shows(row)) << row;
  EXPECT_TRUE(shows("Add Hit Here"));
  EXPECT_TRUE(shows("Clear Measure #1"));
  click_label("Add Hit Here");
  // Time and piece come from the target that open() fills in, 4321 and ride; articulation and
  // velocity come from the pencil, accent and 90.
  EXPECT_EQ(describe(raised), Lines{"AddHit 4321 ride accent 90"});
  EXPECT_FALSE(target_open());

  // The fixture keeps adding to raised over the whole test, so the AddHit above has to go before
  // the next exact comparison.
  raised.clear();
  open(std::nullopt, 6);
  click_label("Clear Measure #7");
  EXPECT_EQ(describe(raised), Lines{"ClearBar 6"});
  EXPECT_FALSE(target_open());
}

TEST_F(ContextMenu, AChoiceInASubmenuLandsOnTheWholeSelection) {
  const std::string other = app().session().score->events[9].id;
  selection = {hit.id, other};
  // The command lists its ids in text order, whichever was selected first; as text "h10" sorts
  // before "h9".
  const std::string ids = std::min(hit.id, other) + "," + std::max(hit.id, other);
  struct Case {
    const char* submenu;
    const char* row;
    std::string raises;
  };
  const std::vector<Case> cases = {
      {"Articulation", "Ghost", "SetHitArticulation " + ids + " ghost"},
      {"Articulation", "Side Stick", "SetHitArticulation " + ids + " side_stick"},
      {"Kit Piece", "Floor Tom", "SetHitPiece " + ids + " low_tom"},
      {"Kit Piece", "Pedal Hi-Hat", "SetHitPiece " + ids + " pedal_hat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    raised.clear();
    // Each choice closes the menu, so every case opens it afresh, which also sets the selection
    // again.
    open(hit.id, 0);
    // A click on the submenu's row opens it and keeps the menu.
    click_label(c.submenu);
    EXPECT_TRUE(target_open());
    ASSERT_TRUE(shows(c.row));
    // The press inside the submenu is inside the menu: the choice lands.
    click_label(c.row);
    EXPECT_EQ(describe(raised), Lines{c.raises});
    EXPECT_FALSE(target_open());
    EXPECT_FALSE(ctx_.any_popup_open()) << "the submenu closes with the menu";
  }
}

TEST_F(ContextMenu, ThePickersListEveryPieceAndArticulationInStaffOrder) {
  // The pickers are called directly, without a frame; the default view state has an empty
  // selection, which the last check below relies on.
  state::UiState view;
  state::CommandList out;
  Lines pieces;
  for (const auto& i : piece_picker(view, arvel_kit::CatalogLanguage::En, out)) pieces.push_back(i.row.label);
  EXPECT_EQ(pieces, (Lines{"Kick", "Snare", "Closed Hi-Hat", "Open Hi-Hat", "Pedal Hi-Hat", "Ride", "Crash",
                           "High Tom", "Mid Tom", "Floor Tom"}));
  Lines articulations;
  for (const auto& i : articulation_picker(view, arvel_kit::CatalogLanguage::En, out))
    articulations.push_back(i.row.label);
  EXPECT_EQ(articulations, (Lines{"Normal", "Ghost", "Accent", "Rimshot", "Side Stick", "Bell", "Choke"}));
  // A hit under the pointer with nothing selected is treated as empty staff.
  state::ScoreContextTarget on_hit;
  on_hit.hit_id = "h1";
  const auto catalog = state::app_catalog(arvel_kit::CatalogLanguage::En);
  EXPECT_EQ(score_context_items(on_hit, view, catalog, arvel_kit::CatalogLanguage::En, out).front().row.label,
            "Add Hit Here");
}

TEST_F(ContextMenu, APressOutsideClosesItAndAPressInsideDoesNot) {
  selection = {hit.id};
  open(hit.id, 0);
  // On its submenu row: opens the submenu, the menu stays.
  click_label("Kit Piece");
  EXPECT_TRUE(target_open());
  EXPECT_TRUE(menu_open());
  // Far from the menu, which was opened at 300, 200.
  click({700.0F, 550.0F});
  EXPECT_FALSE(target_open());
  EXPECT_FALSE(ctx_.any_popup_open());
  EXPECT_TRUE(raised.empty());
}

TEST_F(ContextMenu, ClosesWhenTheScoreClosesTheTargetOrOnEscape) {
  selection = {hit.id};
  open(hit.id, 0);
  close_target = true;
  settle();
  EXPECT_FALSE(menu_open());

  open(hit.id, 0);
  ASSERT_TRUE(menu_open());
  keys({Key::Escape});
  EXPECT_FALSE(menu_open());
  // close_target is false by now, so it is the menu itself that drops the target on Escape.
  EXPECT_FALSE(target_open());
  // Opened again at once for a new target.
  open(std::nullopt, 1);
  EXPECT_TRUE(menu_open());
  EXPECT_TRUE(shows("Clear Measure #2"));
}

TEST_F(ContextMenu, InGermanItsLabelsComeFromTheGermanCatalogue) {
  // Run on the application directly, not through a menu row, so it leaves nothing in raised.
  app().run_commands({state::Command{state::Command::SetLocale{state::Locale::de}}});
  const auto de = state::app_catalog(arvel_kit::CatalogLanguage::De);
  selection = {hit.id};
  open(hit.id, 3);
  EXPECT_TRUE(shows(de.text("insp.delete")));
  // The catalogue text carries no number; the menu appends it, here 3 + 1.
  EXPECT_TRUE(shows(std::string(de.text("ctx.clear_bar")) + " #4"));
  click_label(de.text("insp.piece"));
  EXPECT_TRUE(shows(de.text("kit.low_tom")));
}

}  // namespace
}  // namespace app::views::menus
