/*
 * Checks the score edits and the undo history that keeps whole scores for them. Edits pick their
 * hits by id, change the score in place and report what they did; many also normalise it, which
 * sorts the hits and extends the length to the last end. The small builders here leave scores
 * unsorted and with a length of zero, so a test can tell whether an edit normalised. Other cases
 * probe the limits: saturating starts, the ends of the staff, and the velocity range from 1 to
 * 127.
 */
#include "engine/domain/edit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace engine::domain::edit;
using drum_score::DrumEventSource;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// The first value that no longer fits a signed 64-bit integer; converted to one, such a start
// would turn negative.
constexpr std::uint64_t k2pow63 = std::uint64_t{1} << 63;

// Confidence 0.5 and source audio differ from the 1.0 and manual that added and duplicated hits
// get, so the tests can tell whether an edit set them. The 90 ms duration explains the expected
// lengths: a hit at 500 ends at 590.
DrumScoreEvent hit(std::string id, std::uint64_t at, DrumKitPiece piece = DrumKitPiece::snare,
                   std::uint8_t velocity = 100) {
  DrumScoreEvent e;
  e.id = std::move(id);
  e.timestampMs = at;
  e.durationMs = 90;
  e.piece = piece;
  e.velocity = velocity;
  e.confidence = 0.5F;
  e.source = DrumEventSource::audio;
  return e;
}

// Keeps the hits in the order given and does not set the length.
DrumScore score_of(std::vector<DrumScoreEvent> events, float tempo = 120.0F) {
  DrumScore s;
  s.title = "t";
  s.tempoBpm = tempo;
  s.events = std::move(events);
  return s;
}

// The history treats a score as one unit, so a title is enough to tell snapshots apart.
DrumScore titled(std::string title) {
  DrumScore s;
  s.title = std::move(title);
  return s;
}

std::vector<std::string> ids_of(const DrumScore& s) {
  std::vector<std::string> out;
  for (const auto& e : s.events) out.push_back(e.id);
  return out;
}

// ---- history ----

TEST(EditHistory, RecordingPastTheBoundDropsTheOldest) {
  EditHistory h;
  // 101 recordings, s0 to s100, go into a history that holds 100, so s0 is dropped.
  for (int i = 0; i <= 100; ++i) record(h, titled("s" + std::to_string(i)));
  ASSERT_EQ(h.undo.size(), 100U);
  EXPECT_EQ(h.undo.front().title, "s1");
  EXPECT_EQ(h.undo.back().title, "s100");
}

TEST(EditHistory, UndoUndoRedoComeBackInOrder) {
  EditHistory h;
  record(h, titled("a"));
  record(h, titled("b"));
  // The caller passes its current score, which goes onto the redo list while the newest undo entry
  // comes back. Here undo goes from a, b to a, and redo holds c.
  auto first = undo(h, titled("c"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->title, "b");
  auto second = undo(h, *first);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->title, "a");
  // A failed undo must not store the score passed to it. Otherwise the redo below would return a
  // instead of b.
  EXPECT_FALSE(undo(h, *second));  // nothing left; the caller keeps its score
  auto again = redo(h, titled("a"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->title, "b");
  again = redo(h, *again);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->title, "c");
  EXPECT_FALSE(redo(h, *again));
  // The two redos have put a and b back on the undo list, just as they were before the first undo.
  EXPECT_EQ(h.undo.size(), 2U);
  EXPECT_TRUE(h.redo.empty());
}

TEST(EditHistory, RecordingAfterUndoEmptiesRedoAndClearEmptiesBoth) {
  EditHistory h;
  record(h, titled("a"));
  record(h, titled("b"));
  ASSERT_TRUE(undo(h, titled("c")));
  ASSERT_EQ(h.redo.size(), 1U);
  record(h, titled("d"));
  EXPECT_TRUE(h.redo.empty());
  // Leaves one entry in each list, a and e, so that clear has something to empty in both.
  ASSERT_TRUE(undo(h, titled("e")));
  clear(h);
  EXPECT_TRUE(h.undo.empty());
  EXPECT_TRUE(h.redo.empty());
}

TEST(EditHistory, SnapshotsAreWholeScores) {
  EditHistory h;
  DrumScore s = score_of({hit("x", 5)});
  record(h, s);
  // Changes the live score after recording it; the snapshot must be a copy that keeps its hit.
  s.events.clear();
  auto back = undo(h, s);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->events.size(), 1U);
  EXPECT_EQ(back->events[0].id, "x");
}

// ---- removing hits ----

TEST(EditDelete, RemovesSelectedAndIgnoresStaleOrRepeatedIds) {
  DrumScore s = score_of({hit("a", 0), hit("b", 10), hit("c", 20)});
  const std::vector<std::string> sel = {"c", "zzz", "a", "a"};
  // The result counts removed hits, not ids: of four ids one is unknown and one repeated, which
  // leaves two.
  EXPECT_EQ(delete_events(s, sel), 2U);
  EXPECT_EQ(ids_of(s), std::vector<std::string>{"b"});
}

TEST(EditDelete, EmptySelectionStillNormalises) {
  DrumScore s = score_of({hit("late", 500), hit("early", 100)});
  // Nothing is removed, yet the hits are sorted and the length becomes 500 + 90.
  EXPECT_EQ(delete_events(s, {}), 0U);
  EXPECT_EQ(ids_of(s), (std::vector<std::string>{"early", "late"}));
  EXPECT_EQ(s.durationMs, 590U);
}

TEST(EditClearBar, RemovesOnlyHitsStartingInTheBar) {
  DrumScore s = score_of({hit("before", 3999), hit("first", 4000), hit("last", 5999), hit("after", 6000)});
  // Bars count from zero and last 2000 ms at 120 BPM, so bar 2 runs from 4000 up to but not
  // including 6000. The hit at 3999 sounds into the bar but stays, because only the start decides.
  EXPECT_EQ(clear_bar(s, 2), 2U);
  EXPECT_EQ(ids_of(s), (std::vector<std::string>{"before", "after"}));
}

TEST(EditClearBar, BarBoundsAreNotRounded) {
  // At 106 BPM bar 1 spans 2264.15..4528.30 ms.
  DrumScore s = score_of({hit("bar0", 2264), hit("bar1", 2265), hit("bar1-end", 4528), hit("bar2", 4529)}, 106.0F);
  // With bounds rounded to 2264 and 4528, the hit at 2264 would be removed and the one at 4528
  // kept.
  EXPECT_EQ(clear_bar(s, 1), 2U);
  EXPECT_EQ(ids_of(s), (std::vector<std::string>{"bar0", "bar2"}));
}

// ---- duplicating ----

class EditDuplicate : public ::testing::Test {
 protected:
  // Ten hits 100 ms apart, unsorted by swapping the first two, so that a
  // normalisation shows.
  void SetUp() override {
    for (unsigned i = 0; i < 10; ++i) s.events.push_back(hit("h" + std::to_string(i), 100U * i));
    std::swap(s.events[0], s.events[1]);
  }
  DrumScore s = score_of({});
};

TEST_F(EditDuplicate, CopiesAreNamedByPositionAndShifted) {
  s.events[3].articulation = DrumArticulation::rimshot;
  s.events[3].durationMs = 77;
  // Selected in reverse, to show that the copies come back in the order of the score and not of
  // the selection.
  const std::vector<std::string> sel = {s.events[7].id, s.events[3].id};
  // Copied by value, since duplicating adds to the vector and sorts it, so references into it
  // would no longer hold.
  const DrumScoreEvent third = s.events[3];
  const DrumScoreEvent seventh = s.events[7];

  const auto added = duplicate_events(s, sel, 125, "dup1");
  // Each id is the given prefix and the index of the original hit. A prefix used twice on one
  // score could therefore repeat ids.
  EXPECT_EQ(added, (std::vector<std::string>{"dup1-3", "dup1-7"}));
  ASSERT_EQ(s.events.size(), 12U);
  EXPECT_EQ(s.events[0].id, "h0");  // normalised

  for (const auto& [id, original] : {std::pair{"dup1-3", third}, std::pair{"dup1-7", seventh}}) {
    const auto it = std::find_if(s.events.begin(), s.events.end(), [&](const auto& e) { return e.id == id; });
    ASSERT_NE(it, s.events.end()) << id;
    // The copies land at 425 and 825 ms, between existing hits, so they have to be found by id.
    EXPECT_EQ(it->timestampMs, original.timestampMs + 125);
    EXPECT_EQ(it->durationMs, original.durationMs);
    EXPECT_EQ(it->piece, original.piece);
    EXPECT_EQ(it->articulation, original.articulation);
    EXPECT_EQ(it->velocity, original.velocity);
    EXPECT_EQ(it->confidence, 1.0F);
    EXPECT_EQ(it->source, DrumEventSource::manual);
  }
}

TEST_F(EditDuplicate, NothingSelectedLeavesTheScoreUntouched) {
  const DrumScore before = s;
  const std::vector<std::string> sel = {"missing"};
  EXPECT_TRUE(duplicate_events(s, sel, 125, "dup1").empty());
  // The swapped first two hits are still swapped. Unlike delete_events, a duplication that finds
  // nothing does not normalise.
  EXPECT_EQ(s, before);
}

TEST_F(EditDuplicate, OffsetSaturatesAtTheLargestStart) {
  // Plain unsigned addition would wrap this start plus 125 round to 114 and put the copy near the
  // front.
  s.events[9].timestampMs = kMax - 10;
  const std::vector<std::string> sel = {s.events[9].id};
  ASSERT_EQ(duplicate_events(s, sel, 125, "d"), std::vector<std::string>{"d-9"});
  EXPECT_EQ(s.events.back().id, "d-9");
  EXPECT_EQ(s.events.back().timestampMs, kMax);
}

// ---- changing pieces and starts ----

TEST(EditSetPiece, ChangesAndResortsOnlyWhenSomethingDiffers) {
  DrumScore s = score_of({hit("b", 0, DrumKitPiece::snare), hit("a", 0, DrumKitPiece::snare)});
  const std::vector<std::string> sel = {"a"};
  // The hit is a snare already, so nothing counts as changed and the order is left as it was.
  EXPECT_FALSE(set_piece(s, sel, DrumKitPiece::snare));
  EXPECT_EQ(ids_of(s), (std::vector<std::string>{"b", "a"}));  // not normalised
  EXPECT_TRUE(set_piece(s, sel, DrumKitPiece::kick));
  // Both hits start at 0, so the piece decides: a kick sorts before a snare.
  EXPECT_EQ(ids_of(s), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.events[0].piece, DrumKitPiece::kick);
}

TEST(EditShift, MovesWithSaturation) {
  struct Case {
    const char* name;
    std::uint64_t start;
    std::int64_t delta;
    bool changed;
    std::uint64_t expected;
  };
  // The change flag compares the start before and after, not the delta: a hit at 0 moved by -10 is
  // unchanged. The most negative delta has no positive counterpart in 64 signed bits, so it cannot
  // simply be negated.
  const Case cases[] = {
      {"clamps at zero", 100, -250, true, 0},
      {"already at zero", 0, -10, false, 0},
      {"forward", 100, 25, true, 125},
      {"zero delta", 100, 0, false, 100},
      // Starts at or above 2^63 do not fit a signed sum.
      {"above signed range, forward", k2pow63 + 5, 10, true, k2pow63 + 15},
      {"above signed range, back", k2pow63, -1, true, k2pow63 - 1},
      {"saturates at max", kMax - 5, 10, true, kMax},
      {"at max, forward", kMax, 1, false, kMax},
      {"most negative delta", 100, std::numeric_limits<std::int64_t>::min(), true, 0},
  };
  const std::vector<std::string> sel = {"x"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrumScore s = score_of({hit("x", c.start)});
    EXPECT_EQ(shift_events(s, sel, c.delta), c.changed);
    EXPECT_EQ(s.events[0].timestampMs, c.expected);
  }
}

TEST(EditShift, EmptySelectionOrUnselectedHitsReportNoChange) {
  DrumScore s = score_of({hit("x", 100)});
  EXPECT_FALSE(shift_events(s, {}, 50));
  const std::vector<std::string> other = {"y"};
  EXPECT_FALSE(shift_events(s, other, 50));
  EXPECT_EQ(s.events[0].timestampMs, 100U);
}

TEST(EditShift, MovedHitsAreResortedAndLengthGrows) {
  DrumScore s = score_of({hit("a", 100), hit("b", 200)});
  const std::vector<std::string> sel = {"a"};
  ASSERT_TRUE(shift_events(s, sel, 1000));
  EXPECT_EQ(ids_of(s), (std::vector<std::string>{"b", "a"}));
  // The moved hit now starts at 1100 and lasts 90 ms.
  EXPECT_EQ(s.durationMs, 1190U);
}

TEST(EditStepPiece, MovesAlongTheStaffAndStopsAtItsEnds) {
  struct Case {
    DrumKitPiece from;
    std::int32_t step;
    DrumKitPiece to;
  };
  constexpr auto kMin32 = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax32 = std::numeric_limits<std::int32_t>::max();
  // A positive step goes up towards the crash, at place 0, and a negative one down towards the
  // pedal hat, at place 9. The snare is at 6, so a step of 2 takes it to 4, the high tom; the ride
  // is at 3, and -4 takes it to 7, the low tom.
  const Case cases[] = {
      {DrumKitPiece::crash, 1, DrumKitPiece::crash},
      {DrumKitPiece::pedal_hat, -1, DrumKitPiece::pedal_hat},
      {DrumKitPiece::snare, 2, DrumKitPiece::high_tom},
      {DrumKitPiece::ride, -3, DrumKitPiece::snare},
      {DrumKitPiece::ride, -4, DrumKitPiece::low_tom},
      {DrumKitPiece::kick, 0, DrumKitPiece::kick},
      {DrumKitPiece::crash, kMin32, DrumKitPiece::pedal_hat},
      {DrumKitPiece::pedal_hat, kMax32, DrumKitPiece::crash},
  };
  const std::vector<std::string> sel = {"x"};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << drum_score::name_of(c.from) << " by " << c.step);
    DrumScore s = score_of({hit("x", 0, c.from)});
    // A step that is held at an end of the staff leaves the piece as it was and so reports no
    // change.
    EXPECT_EQ(step_piece(s, sel, c.step), c.from != c.to);
    EXPECT_EQ(s.events[0].piece, c.to);
  }
}

TEST(EditStepPiece, AlongTheStaffHoldsAtTheEndsForAnyDistance) {
  constexpr auto kLowest = std::numeric_limits<std::int64_t>::min();
  constexpr auto kHighest = std::numeric_limits<std::int64_t>::max();
  // The distance here counts down the staff, opposite to step_piece: -1 from the kick is the low
  // tom above it. Adding the largest distance to a place would overflow, so the limit has to apply
  // before such a sum.
  EXPECT_EQ(along_staff(DrumKitPiece::snare, kLowest), DrumKitPiece::crash);
  EXPECT_EQ(along_staff(DrumKitPiece::snare, kHighest), DrumKitPiece::pedal_hat);
  EXPECT_EQ(along_staff(DrumKitPiece::open_hat, 3), DrumKitPiece::high_tom);
  EXPECT_EQ(along_staff(DrumKitPiece::kick, -1), DrumKitPiece::low_tom);
  EXPECT_EQ(staff_place(DrumKitPiece::crash), 0);
  EXPECT_EQ(staff_place(DrumKitPiece::pedal_hat), 9);
}

TEST(EditStepPiece, EmptySelectionReportsNoChange) {
  DrumScore s = score_of({hit("x", 0, DrumKitPiece::snare)});
  EXPECT_FALSE(step_piece(s, {}, 1));
  EXPECT_EQ(s.events[0].piece, DrumKitPiece::snare);
}

// ---- velocity and articulation ----

TEST(EditSetVelocity, ClampsAndReportsChange) {
  struct Case {
    std::uint8_t before;
    std::uint8_t given;
    bool changed;
    std::uint8_t stored;
  };
  // The value is clamped before it is compared: 200 on a hit already at 127 becomes 127 and is no
  // change. Zero is stored as 1.
  const Case cases[] = {{100, 0, true, 1}, {100, 200, true, 127}, {100, 100, false, 100}, {127, 200, false, 127}};
  const std::vector<std::string> sel = {"x"};
  for (const Case& c : cases) {
    // int{} makes the velocities print as numbers; a std::uint8_t would be streamed as a
    // character.
    SCOPED_TRACE(testing::Message() << int{c.before} << " set to " << int{c.given});
    std::vector<DrumScoreEvent> events = {hit("x", 0, DrumKitPiece::snare, c.before)};
    EXPECT_EQ(set_velocity(events, sel, c.given), c.changed);
    EXPECT_EQ(events[0].velocity, c.stored);
  }
}

TEST(EditSetVelocity, LeavesTheHitOrderAlone) {
  DrumScore s = score_of({hit("late", 500), hit("early", 100)});
  const std::vector<std::string> sel = {"late", "early"};
  ASSERT_TRUE(set_velocity(s.events, sel, 64));
  EXPECT_EQ(ids_of(s), (std::vector<std::string>{"late", "early"}));
  // The length is still the unset zero, so setting velocities did not normalise.
  EXPECT_EQ(s.durationMs, 0U);
}

TEST(EditSetArticulation, AdjustsVelocityOnlyWhenTheArticulationChanges) {
  constexpr auto normal = DrumArticulation::normal;
  constexpr auto accent = DrumArticulation::accent;
  constexpr auto ghost = DrumArticulation::ghost;
  struct Case {
    DrumArticulation before;
    std::uint8_t velocity;
    DrumArticulation given;
    bool changed;
    std::uint8_t stored;
  };
  // An accent lifts velocities below 108 to 118 and keeps louder ones; a ghost lowers those above
  // 58 to 44 and keeps softer ones. A rimshot leaves the velocity alone. Giving an articulation
  // the hit already has changes nothing, even for an accent at 100.
  const Case cases[] = {
      {normal, 100, accent, true, 118}, {normal, 107, accent, true, 118},
      {normal, 108, accent, true, 108}, {normal, 120, accent, true, 120},
      {normal, 90, ghost, true, 44},    {normal, 59, ghost, true, 44},
      {normal, 58, ghost, true, 58},    {normal, 50, ghost, true, 50},
      {normal, 100, DrumArticulation::rimshot, true, 100},
      {accent, 100, accent, false, 100}, {ghost, 90, ghost, false, 90},
  };
  const std::vector<std::string> sel = {"x"};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << drum_score::name_of(c.before) << " " << int{c.velocity} << " to "
                                    << drum_score::name_of(c.given));
    std::vector<DrumScoreEvent> events = {hit("x", 0, DrumKitPiece::snare, c.velocity)};
    events[0].articulation = c.before;
    EXPECT_EQ(set_articulation(events, sel, c.given), c.changed);
    EXPECT_EQ(events[0].articulation, c.given);
    EXPECT_EQ(events[0].velocity, c.stored);
  }
}

// ---- adding and quantising ----

TEST(EditAddEvent, StoresAHandEnteredHitAndNormalises) {
  DrumScore s = score_of({hit("old", 500)});
  // The last two arguments are velocity and duration. Both are below their minimum and are raised,
  // velocity 0 to 1 and duration 10 to 40 ms.
  const std::string id = add_event(s, "new", 100, DrumKitPiece::ride, DrumArticulation::bell, 0, 10);
  EXPECT_EQ(id, "new");
  ASSERT_EQ(ids_of(s), (std::vector<std::string>{"new", "old"}));
  const DrumScoreEvent& e = s.events[0];
  EXPECT_EQ(e.timestampMs, 100U);
  EXPECT_EQ(e.durationMs, 40U);
  EXPECT_EQ(e.velocity, 1);
  EXPECT_EQ(e.piece, DrumKitPiece::ride);
  EXPECT_EQ(e.articulation, DrumArticulation::bell);
  EXPECT_EQ(e.confidence, 1.0F);
  EXPECT_EQ(e.source, DrumEventSource::manual);
  // The older hit still ends last, at 500 + 90, although the new one was added after it.
  EXPECT_EQ(s.durationMs, 590U);

  // The reference e points into the event vector, which this call may reallocate or reorder, so e
  // must not be used from here on.
  add_event(s, "loud", 9000, DrumKitPiece::kick, DrumArticulation::normal, 200, 95);
  EXPECT_EQ(s.events.back().velocity, 127);
  EXPECT_EQ(s.events.back().durationMs, 95U);
  EXPECT_EQ(s.durationMs, 9095U);
}

TEST(EditQuantize, ReturnsAQuantisedCopyAndLeavesTheInputAlone) {
  const DrumScore s = score_of({hit("a", 130), hit("b", 188)});
  // Sixteenths at 120 BPM are 125 ms apart. 130 goes back to 125, while 188 lies just past the
  // midpoint of 187.5 and goes on to 250.
  const auto q = quantize_score(s, QuantizeGrid::sixteenth, 1.0F);
  ASSERT_TRUE(q) << q.error();
  EXPECT_EQ(q->events[0].timestampMs, 125U);
  EXPECT_EQ(q->events[1].timestampMs, 250U);
  EXPECT_EQ(s.events[0].timestampMs, 130U);
  // Eighths at 120 BPM are 250 ms apart.
  const auto eighth = quantize_score(s, QuantizeGrid::eighth, 1.0F);
  ASSERT_TRUE(eighth);
  EXPECT_EQ(eighth->events[0].timestampMs, 250U);
}

}  // namespace
