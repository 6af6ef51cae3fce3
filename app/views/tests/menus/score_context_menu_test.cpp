// The score's context menu opened from the real score view by a secondary
// click: a choice in a submenu edits the hit, Delete takes the whole
// selection, and on empty staff the menu adds a hit where it was opened.

#include "../score/score_fixture.hpp"
#include "gui_core/headless.hpp"

namespace app::views::score::test {
namespace {

using C = state::Command;

// With measures of 2000 ms, a, b and c lie in the first measure and d, at 2500, is alone in the
// second. The tests rely on that split when they clear a measure.
DrumScore groove() {
  return score_of({hit("a", 500, DrumKitPiece::snare), hit("b", 1000, DrumKitPiece::snare, 90),
                   hit("c", 1500, DrumKitPiece::kick, 80), hit("d", 2500, DrumKitPiece::closed_hat, 70)});
}

class ScoreContextMenu : public ScoreFixture {
 protected:
  // Returns a pointer into the live score, or null once the hit is gone. An edit may move or
  // remove events, so look the hit up again after each one rather than keeping the pointer.
  const DrumScoreEvent* event(std::string_view id) {
    for (const auto& e : app().session().score->events)
      if (e.id == id) return &e;
    return nullptr;
  }
  // Gives a point just inside the text, 4 points from its left edge and halfway down, or nothing
  // when the label is not painted.
  std::optional<Vec2> label_at(std::string_view label) {
    const auto shape = gui_core::headless::find_text(ctx_, label);
    if (!shape) return std::nullopt;
    return shape->pos + Vec2{4.0F, shape->galley->size().y / 2.0F};
  }
  // Runs extra frames so that a menu that has just opened or closed is laid out before its labels
  // are looked up.
  void settle() {
    for (int i = 0; i < 3; ++i) frame();
  }
  // The pointer rests on the label, then clicks it when asked.
  void hover_label(std::string_view label) {
    const auto at = label_at(label);
    // A failed assertion here leaves this helper but not the test that called it, which carries on
    // with its next step.
    ASSERT_TRUE(at) << "\"" << label << "\" is not on screen";
    frame({gui_core::headless::move(*at)});
    settle();
  }
  void click_label(std::string_view label) {
    const auto at = label_at(label);
    ASSERT_TRUE(at) << "\"" << label << "\" is not on screen";
    click(*at);
    settle();
  }
  bool shows(std::string_view label) { return gui_core::headless::painted_text(ctx_, label); }
};

TEST_F(ScoreContextMenu, AnArticulationChosenInItsSubmenuLandsOnTheHit) {
  begin(groove());
  secondary_click(head("b"));
  settle();
  EXPECT_TRUE(shows("Articulation"));
  EXPECT_TRUE(shows("Clear Measure #1"));
  EXPECT_FALSE(shows("Add Hit Here"));
  // The submenu's entries are not on screen until the pointer rests on its row, so hovering must
  // come before the click on "Ghost".
  hover_label("Articulation");
  click_label("Ghost");
  ASSERT_EQ(raised<C::SetHitArticulation>().size(), 1U);
  EXPECT_EQ(raised<C::SetHitArticulation>().front().ids, state::HitIds{"b"});
  ASSERT_TRUE(event("b"));
  EXPECT_EQ(event("b")->articulation, DrumArticulation::ghost);
  // Choosing an entry clears the target and thereby closes the menu, which is why the second half
  // has to open it again.
  EXPECT_FALSE(app().ui_state().context_target);
  EXPECT_FALSE(shows("Articulation"));

  secondary_click(head("b"));
  settle();
  hover_label("Kit Piece");
  click_label("Floor Tom");
  ASSERT_EQ(raised<C::SetHitPiece>().size(), 1U);
  // The menu's wording differs from the enumerator: "Floor Tom" stands for low_tom.
  EXPECT_EQ(raised<C::SetHitPiece>().front().piece, DrumKitPiece::low_tom);
}

TEST_F(ScoreContextMenu, DeleteTakesTheWholeSelection) {
  begin(groove());
  // The clicked hit b is part of this selection, so Delete applies to both hits instead of b
  // alone.
  with_view([](state::UiState& v) { v.selection = {"a", "b"}; });
  secondary_click(head("b"));
  settle();
  click_label("Delete");
  ASSERT_EQ(raised<C::DeleteHits>().size(), 1U);
  EXPECT_EQ(raised<C::DeleteHits>().front().ids, (state::HitIds{"a", "b"}));
  EXPECT_FALSE(event("a"));
  EXPECT_FALSE(event("b"));
  EXPECT_TRUE(event("c"));
}

TEST_F(ScoreContextMenu, OnEmptyStaffItAddsAHitWhereItOpenedAndClearsThatMeasure) {
  begin(groove());
  with_view([](state::UiState& v) { v.pencil.velocity = 77; });
  secondary_click(spot(2, 0.51, DrumKitPiece::ride));
  settle();
  EXPECT_FALSE(shows("Articulation"));
  click_label("Add Hit Here");
  ASSERT_EQ(raised<C::AddHit>().size(), 1U);
  // The click at 0.51 of measure index 2 would be 5020 ms at 2000 ms a measure; the hit snaps to
  // 5000.
  EXPECT_EQ(raised<C::AddHit>().front().time_ms, 5000U);
  EXPECT_EQ(raised<C::AddHit>().front().piece, DrumKitPiece::ride);
  EXPECT_EQ(raised<C::AddHit>().front().velocity, 77);

  secondary_click(spot(1, 0.9, DrumKitPiece::ride));
  settle();
  click_label("Clear Measure #2");
  ASSERT_EQ(raised<C::ClearBar>().size(), 1U);
  // The label counts measures from one and the command from zero, so "Clear Measure #2" carries
  // bar 1.
  EXPECT_EQ(raised<C::ClearBar>().front().bar, 1U);
  EXPECT_FALSE(event("d")) << "the second measure's hit is gone";
  EXPECT_TRUE(event("a"));
}

}  // namespace
}  // namespace app::views::score::test
