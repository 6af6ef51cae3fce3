// Pointer editing on the score, with the real application object running
// what the view raises: clicks, double-clicks, drags, rubber bands, the
// context target and the hover ghost.

#include <gtest/gtest.h>

#include "score_fixture.hpp"

namespace app::views::score::test {
namespace {

using gui_core::headless::move;
using gui_core::headless::painted_text;
using C = Command;

Modifiers with_shift() { return Modifiers::shift_only(); }
// The flags are positional with Alt first, so reordering the fields of Modifiers would silently
// turn this into another key.
Modifiers with_alt() { return {true, false, false, false}; }

// Four bars, one system: three hits in the first bar, one in the second.
DrumScore groove() {
  // The default length of 8000 ms gives the four bars. The velocities differ from hit to hit, so
  // an audition shows which one it came from.
  return score_of({hit("a", 500, DrumKitPiece::snare), hit("b", 1000, DrumKitPiece::snare, 90),
                   hit("c", 1500, DrumKitPiece::kick, 80), hit("d", 2500, DrumKitPiece::closed_hat, 70)});
}

class ScorePointer : public ScoreFixture {
 protected:
  // The reference points into the session's score and must not be held across an edit, so the
  // tests call this again after each step. An unknown id throws, which fails the test with the id
  // in the message.
  const DrumScoreEvent& event(std::string_view id) {
    for (const auto& e : app().session().score->events) {
      if (e.id == id) return e;
    }
    throw std::runtime_error("no hit " + std::string(id));
  }
  // The selection is set at the start of a pass that runs at once, so the view has already drawn
  // with it when the next gesture begins.
  void select(state::Selection s) {
    with_view([s = std::move(s)](state::UiState& v) { v.selection = s; });
  }
  const state::UiState& view() { return app().ui_state(); }
};

TEST_F(ScorePointer, AClickSelectsAHitAndAuditionsIt) {
  begin(groove());
  click(head("b"));
  EXPECT_EQ(view().selection, state::Selection{"b"});
  EXPECT_EQ(view().pencil.piece, DrumKitPiece::snare);
  ASSERT_EQ(raised<C::Audition>().size(), 1U);
  // 90 is the hit's own velocity; a click sounds the hit as written.
  EXPECT_EQ(raised<C::Audition>().front().velocity, 90);
  click(head("c"), with_shift());
  EXPECT_EQ(view().selection, (state::Selection{"b", "c"}));
  EXPECT_EQ(view().pencil.piece, DrumKitPiece::kick);
  // Shift toggles: the same gesture that added c now takes b out again.
  click(head("b"), with_shift());
  EXPECT_EQ(view().selection, state::Selection{"c"});
  click(head("a"));
  EXPECT_EQ(view().selection, state::Selection{"a"});
  // A click on a head is neither a seek nor an edit, so the playhead stays and there is nothing to
  // undo.
  EXPECT_TRUE(raised<C::Seek>().empty());
  EXPECT_TRUE(app().history().undo.empty());
}

TEST_F(ScorePointer, AClickOnEmptyStaffSeeksUnsnappedAndClearsTheSelectionUnlessShiftIsHeld) {
  begin(groove());
  select({"a", "b"});
  click(spot(2, 0.33, DrumKitPiece::snare), with_shift());
  EXPECT_EQ(view().selection, (state::Selection{"a", "b"}));
  ASSERT_EQ(raised<C::Seek>().size(), 1U);
  // 0.33 of a 2000 ms bar is 660, and bar 2 starts at 4000. Snapping to sixteenths of 125 ms would
  // have given 4625, far outside the tolerance of 1 that covers float geometry.
  EXPECT_NEAR(static_cast<double>(raised<C::Seek>().back().time_ms), 4660.0, 1.0);
  EXPECT_EQ(app().session().playbackPositionMs, raised<C::Seek>().back().time_ms);
  click(spot(3, 0.5, DrumKitPiece::snare));
  EXPECT_TRUE(view().selection.empty());
  EXPECT_NEAR(static_cast<double>(raised<C::Seek>().back().time_ms), 7000.0, 1.0);
}

TEST_F(ScorePointer, ADoubleClickWritesThePencilsHitOnTheGrid) {
  state::AppState& a = begin(groove());
  // The pencil's piece differs from the lane that is double-clicked, which proves that the lane
  // decides the piece while articulation and velocity come from the pencil.
  with_view([](state::UiState& v) { v.pencil = {DrumArticulation::accent, DrumKitPiece::snare, 77}; });
  double_click(spot(2, 0.52, DrumKitPiece::high_tom));
  ASSERT_EQ(raised<C::AddHit>().size(), 1U);
  const C::AddHit added = raised<C::AddHit>().front();
  EXPECT_EQ(added.time_ms, 5000U) << "5040 on the 1/16 grid";
  EXPECT_EQ(added.piece, DrumKitPiece::high_tom);
  EXPECT_EQ(added.articulation, DrumArticulation::accent);
  EXPECT_EQ(added.velocity, 77);
  EXPECT_EQ(view().pencil.piece, DrumKitPiece::high_tom);
  ASSERT_EQ(view().selection.size(), 1U);
  // The application chooses the new hit's id, so it is read from the selection, which holds the
  // new hit alone.
  const DrumScoreEvent& e = event(*view().selection.begin());
  EXPECT_EQ(e.timestampMs, 5000U);
  EXPECT_EQ(e.articulation, DrumArticulation::accent);
  EXPECT_EQ(a.history().undo.size(), 1U);

  // Alt writes between the grid lines.
  double_click(spot(3, 0.52, DrumKitPiece::snare), with_alt());
  ASSERT_EQ(raised<C::AddHit>().size(), 2U);
  EXPECT_NEAR(static_cast<double>(raised<C::AddHit>().back().time_ms), 7040.0, 1.0);

  // On a head it is a click on that hit.
  const std::size_t hits = a.session().score->events.size();
  double_click(head("d"));
  EXPECT_EQ(a.session().score->events.size(), hits);
  EXPECT_EQ(view().selection, state::Selection{"d"});
}

TEST_F(ScorePointer, DraggingAHitMovesItOnTheGridAndToThePieceUnderThePointerInOneStep) {
  state::AppState& a = begin(groove());
  // A copy, so the comparison after the undo is against the score as it was and not the live one.
  const DrumScore before = *a.session().score;
  const Vec2 from = head("a");
  // 0.39 of the bar is 780 ms, which snaps to 750 rather than 875.
  const Vec2 mid_tom = spot(0, 0.39, DrumKitPiece::mid_tom);
  const Vec2 high_tom = spot(0, 0.39, DrumKitPiece::high_tom);
  // The first move of 2 points is still a click and the one of 12 starts the drag. The final
  // position is repeated to show that resting in a lane does not sound it again.
  drag(from, {from + Vec2{2, 0}, from + Vec2{12, 0}, mid_tom, high_tom, high_tom});
  // Each new lane is heard once, with the pencil's articulation and velocity.
  std::vector<DrumKitPiece> heard;
  for (const auto& au : raised<C::Audition>()) heard.push_back(au.piece);
  EXPECT_EQ(heard, (std::vector<DrumKitPiece>{DrumKitPiece::mid_tom, DrumKitPiece::high_tom}));
  // 104 comes from the pencil; the dragged hit itself has 100.
  EXPECT_EQ(raised<C::Audition>().back().velocity, 104);
  // The moves in between change nothing in the score. A single command is raised for the whole
  // gesture, which is why one undo restores everything.
  ASSERT_EQ(raised<C::MoveHits>().size(), 1U);
  EXPECT_EQ(raised<C::MoveHits>().front().placements,
            (std::vector<state::HitPlacement>{{"a", 750, DrumKitPiece::high_tom}}));
  EXPECT_EQ(event("a").timestampMs, 750U);
  EXPECT_EQ(event("a").piece, DrumKitPiece::high_tom);
  EXPECT_EQ(view().selection, state::Selection{"a"});
  EXPECT_FALSE(view().score_drag);
  EXPECT_EQ(a.history().undo.size(), 1U);
  raise({C{C::Undo{}}});
  EXPECT_EQ(*a.session().score, before);
}

TEST_F(ScorePointer, DraggingSeveralHitsMovesEachAlongTheStaffByTheSamePlacesAndKeepsStartsAtZero) {
  DrumScore s = groove();
  s.events.push_back(hit("e", 1250, DrumKitPiece::crash));
  // score_of normalised the score before this hit was appended, so it has to be done again.
  drum_score::normalize(s);
  begin(s);
  select({"a", "b", "c", "e"});
  // b from 1000 to 250: everything 750 earlier, one place up the staff.
  drag(head("b"), {head("b") + Vec2{-10, 0}, spot(0, 0.125, DrumKitPiece::mid_tom)});
  // a would land at 500 - 750 = -250 and is held at 0. The limit applies to each hit alone: the
  // others still move the full 750, so the distances between them and a are not kept.
  EXPECT_EQ(event("a").timestampMs, 0U);
  EXPECT_EQ(event("a").piece, DrumKitPiece::mid_tom);
  EXPECT_EQ(event("b").timestampMs, 250U);
  EXPECT_EQ(event("b").piece, DrumKitPiece::mid_tom);
  EXPECT_EQ(event("c").timestampMs, 750U);
  EXPECT_EQ(event("c").piece, DrumKitPiece::low_tom);
  EXPECT_EQ(event("e").timestampMs, 500U);
  // The crash has no place above it, yet its time still moves from 1250 to 500; the two directions
  // are limited separately.
  EXPECT_EQ(event("e").piece, DrumKitPiece::crash) << "held at the top of the staff";
  EXPECT_EQ(event("d").timestampMs, 2500U) << "not selected";
  EXPECT_EQ(app().history().undo.size(), 1U);
}

TEST_F(ScorePointer, AGrabbedHitThatIsNotSelectedIsDraggedAlone) {
  begin(groove());
  select({"a", "c"});
  drag(head("b"), {head("b") + Vec2{20, 0}, spot(0, 0.625, DrumKitPiece::snare)});
  // Grabbing an unselected hit replaces the selection before the drag, so a and c are left out of
  // the move.
  EXPECT_EQ(view().selection, state::Selection{"b"});
  EXPECT_EQ(event("b").timestampMs, 1250U);
  EXPECT_EQ(event("a").timestampMs, 500U);
}

TEST_F(ScorePointer, AClickOnAHitWithoutMovingRaisesNoMove) {
  begin(groove());
  const Vec2 at = head("a");
  frame({move(at)});
  frame({button(at, true)});
  // Three points of travel is within the tolerance of a click, so a slightly unsteady hand does
  // not start an edit.
  frame({move(at + Vec2{3, 0})});
  frame({button(at + Vec2{3, 0}, false)});
  EXPECT_TRUE(raised<C::MoveHits>().empty());
  EXPECT_TRUE(app().history().undo.empty());
}

TEST_F(ScorePointer, ARubberBandSelectsTheHeadsInsideItAndShiftAdds) {
  begin(groove());
  const auto& first = layout().measures.front();
  // Staff positions are in content coordinates and need the origin added, while head() already
  // returns screen points. One space of margin on both sides takes in heads just outside the
  // staff.
  const float above = origin().y + first.staff_top - spacing();
  const float below = origin().y + first.staff_bottom + spacing();
  // From before a to between b and c, over the whole staff.
  const Vec2 from{head("a").x - 15.0F, above};
  const Vec2 to{(head("b").x + head("c").x) / 2.0F, below};
  // The step of 10 by 10 gets the gesture past the click tolerance before it reaches the far
  // corner.
  drag(from, {from + Vec2{10, 10}, to});
  EXPECT_EQ(view().selection, (state::Selection{"a", "b"}));
  EXPECT_FALSE(view().rubber_band);
  // Releasing a band is not also a click on empty staff, which would seek and clear what was just
  // selected.
  EXPECT_TRUE(raised<C::Seek>().empty());

  const Vec2 d = head("d");
  // The press is about 17 points from the head, outside its reach; any closer and it would grab
  // the hit instead of opening a band.
  drag(d + Vec2{-12, -12}, {d + Vec2{-2, -2}, d + Vec2{12, 12}}, with_shift());
  EXPECT_EQ(view().selection, (state::Selection{"a", "b", "d"}));

  // Out and back to within 3 points of the press: nothing selected, nothing cleared.
  drag(from, {from + Vec2{30, 30}, from + Vec2{3, 3}});
  // Where the band ends decides, not how large it had been: it had grown to 30 by 30 before coming
  // back.
  EXPECT_EQ(view().selection, (state::Selection{"a", "b", "d"}));
  // Over empty staff in replace mode the selection empties.
  const Vec2 empty = spot(3, 0.2, DrumKitPiece::snare);
  drag(empty, {empty + Vec2{40, 20}});
  EXPECT_TRUE(view().selection.empty());
}

TEST_F(ScorePointer, TheRubberBandIsPaintedWhileItIsDrawn) {
  begin(groove());
  const Vec2 from = spot(3, 0.2, DrumKitPiece::crash);
  // The gesture is written out frame by frame because drag() also releases, and the band exists
  // only between press and release.
  frame({move(from)});
  frame({button(from, true)});
  frame({move(from + Vec2{30, 40})});
  ASSERT_TRUE(view().rubber_band);
  EXPECT_EQ(view().rubber_band->mode, state::MarqueeSelection::Mode::replace);
  frame({button(from + Vec2{30, 40}, false)});
  EXPECT_FALSE(view().rubber_band);
}

TEST_F(ScorePointer, ASecondaryClickAimsTheContextMenuAndSelectsAnUnselectedHitAlone) {
  begin(groove());
  select({"a", "b"});
  secondary_click(head("b"));
  ASSERT_TRUE(view().context_target);
  EXPECT_EQ(view().context_target->hit_id, "b");
  EXPECT_EQ(view().context_target->bar, 0U);
  EXPECT_EQ(view().context_target->time_ms, 1000U);
  EXPECT_EQ(view().selection, (state::Selection{"a", "b"})) << "a selected hit keeps the selection";
  secondary_click(head("d"));
  EXPECT_EQ(view().selection, state::Selection{"d"});
  EXPECT_EQ(view().context_target->bar, 1U);

  // 0.51 of bar 2 is 4000 + 1020 = 5020, and the nearest sixteenth is 5000. Bars in the target are
  // counted from zero.
  secondary_click(spot(2, 0.51, DrumKitPiece::ride));
  ASSERT_TRUE(view().context_target);
  EXPECT_FALSE(view().context_target->hit_id);
  EXPECT_EQ(view().context_target->bar, 2U);
  EXPECT_EQ(view().context_target->time_ms, 5000U) << "snapped to the grid";
  EXPECT_EQ(view().context_target->piece, DrumKitPiece::ride);
  // Checked before the primary click below, since that one does seek.
  EXPECT_TRUE(raised<C::Seek>().empty());

  click(spot(2, 0.2, DrumKitPiece::snare));
  EXPECT_FALSE(view().context_target);
}

TEST_F(ScorePointer, WithAltTheGhostShowsWhereAHitWouldGoUnsnapped) {
  begin(groove());
  const Vec2 at = spot(1, 0.33, DrumKitPiece::ride);
  frame({move(at)});
  EXPECT_FALSE(view().hover_ghost) << "no ghost without Alt";
  // The modifier comes before the move in the same frame, so that Alt is already held when the
  // pointer position is handled.
  frame({hold(with_alt()), move(at)});
  ASSERT_TRUE(view().hover_ghost);
  EXPECT_EQ(view().hover_ghost->measure, 1U);
  EXPECT_NEAR(static_cast<double>(view().hover_ghost->time_ms), 2660.0, 1.0);
  EXPECT_EQ(view().hover_ghost->piece, DrumKitPiece::ride);
  frame();
  // 660 ms into a bar of 500 ms beats is 1.32 beats, and both beats and bars are counted from one
  // in the label, hence 2.32 in bar 2.
  EXPECT_TRUE(painted_text(ctx_, "Bar 2 \u00b7 2.32 \u00b7 Ride"));
  // Letting go of Alt is enough to drop the ghost, even with the pointer at the same spot.
  frame({hold({}), move(at)});
  EXPECT_FALSE(view().hover_ghost);
}

}  // namespace
}  // namespace app::views::score::test
