// The score editing operations on the real application object: what each
// kind changes, the undo step it leaves, and the ids, selection and clipboard
// around it.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app_state/editing.hpp"
#include "support/app_fixture.hpp"

namespace app::state {
namespace {

using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;
using drum_score::DrumScore;
using drum_score::DrumScoreEvent;
using test_support::AppFixture;
using C = Command;
using namespace std::chrono_literals;

// Builds a hit as if it came from audio, with a confidence of 0.5 and a length of 90 ms. Added,
// moved, duplicated and pasted hits are expected at confidence 1.0, so this lower value lets a
// test tell an edited hit from an untouched one.
DrumScoreEvent hit(std::string id, std::uint64_t start, DrumKitPiece piece, std::uint8_t velocity,
                   DrumArticulation articulation = DrumArticulation::normal) {
  DrumScoreEvent e;
  e.id = std::move(id);
  e.timestampMs = start;
  e.durationMs = 90;
  e.piece = piece;
  e.articulation = articulation;
  e.velocity = velocity;
  e.confidence = 0.5F;
  e.source = drum_score::DrumEventSource::audio;
  return e;
}

// Two bars of 4/4 at 120 BPM (2000 ms each) with four hits, the second bar holding one.
DrumScore small_score() {
  DrumScore s;
  s.title = "Fixture";
  s.tempoBpm = 120.0F;
  s.durationMs = 4000;
  s.events = {hit("a", 0, DrumKitPiece::kick, 100), hit("b", 500, DrumKitPiece::snare, 90),
              hit("c", 1000, DrumKitPiece::closed_hat, 80, DrumArticulation::ghost),
              hit("d", 2500, DrumKitPiece::snare, 70)};
  // The score is normalized before it is loaded. The table test below normalizes its wanted score
  // too, so a whole-score comparison has both sides in the same form.
  drum_score::normalize(s);
  return s;
}

// Returns a reference into the score's own event vector, so tests can edit the hit in place. It
// must not be kept across an insert or erase. An unknown id throws, which GoogleTest reports as a
// failure of the running test.
DrumScoreEvent& find(DrumScore& s, std::string_view id) {
  for (DrumScoreEvent& e : s.events) {
    if (e.id == id) return e;
  }
  throw std::runtime_error("no hit " + std::string(id));
}

std::set<std::string> ids_of(const DrumScore& s) {
  std::set<std::string> out;
  for (const auto& e : s.events) out.insert(e.id);
  return out;
}

class Editing : public AppFixture {
 protected:
  // Starts the application and puts the score straight into the session instead of using a
  // command. The undo history stays empty and the project clean, so later checks count just what
  // the tested commands do.
  AppState& begin(DrumScore score = small_score()) {
    AppState& a = start();
    a.session_mut().score = std::move(score);
    return a;
  }
  void run(Command c) { app().run_commands({std::move(c)}); }
  // Sets the selection the way a view would: a one-frame view writes it into the UiState it is
  // handed. The view is removed afterwards, since otherwise a later frame would put this selection
  // back over whatever an edit left.
  void select(std::vector<std::string> ids) {
    view_ = [ids = std::move(ids)](gui_core::Ui&, const ViewModel&, UiState& view, CommandList&) {
      view.selection = selection_from_ids(ids);
    };
    frame();
    view_ = nullptr;
  }
  // Gives the live score, not a copy, and needs a score to be loaded. A test that compares across
  // an edit has to copy it first, as `const DrumScore before = score()` does.
  const DrumScore& score() { return *app().session().score; }
  // A new application object for the next case of a table.
  void fresh() {
    // Runs the fixture's own teardown and setup between table cases. A reference from begin() must
    // not be used after this, which is why the loops below take theirs inside the body.
    TearDown();
    SetUp();
  }
};

TEST_F(Editing, EachKindChangesTheScoreAndOneUndoAndRedoRestoreItExactly) {
  struct Case {
    const char* name;
    std::vector<std::string> selected;
    Command command;
    // Applied to a copy of the score taken before the command, so a case states just the
    // difference it wants and whatever it leaves out must stay unchanged.
    std::function<void(DrumScore&)> expect;
    std::set<std::string> selection_after;
  };
  // A move sets the hit's confidence to 1.0 along with its time and piece. The other expectations
  // in this table leave confidence alone, so changing a piece, velocity or articulation must keep
  // the 0.5.
  const auto moved = [](std::string_view id, std::uint64_t start, DrumKitPiece piece) {
    return [id = std::string(id), start, piece](DrumScore& s) {
      DrumScoreEvent& e = find(s, id);
      e.timestampMs = start;
      e.piece = piece;
      e.confidence = 1.0F;
    };
  };
  // Ids the score lacks, such as "zz" and "nobody", are skipped while the known ids in the same
  // command still take effect. Deleting b takes just b out of the selection, but clearing a bar
  // empties it altogether, even of a, which is in the other bar. Bars count from 0, so ClearBar{1}
  // covers 2000 to 4000 ms and removes d at 2500.
  const Case cases[] = {
      {"delete", {"a", "b"}, C{C::DeleteHits{{"b", "zz"}}},
       [](DrumScore& s) { std::erase_if(s.events, [](const auto& e) { return e.id == "b"; }); }, {"a"}},
      {"move", {"a"}, C{C::MoveHits{{{"c", 1250, DrumKitPiece::ride}, {"nobody", 5, DrumKitPiece::kick}}}},
       moved("c", 1250, DrumKitPiece::ride), {"a"}},
      {"piece", {"b"}, C{C::SetHitPiece{{"b", "d"}, DrumKitPiece::high_tom}},
       [](DrumScore& s) { find(s, "b").piece = find(s, "d").piece = DrumKitPiece::high_tom; }, {"b"}},
      {"accent raises a soft velocity", {}, C{C::SetHitArticulation{{"b"}, DrumArticulation::accent}},
       [](DrumScore& s) {
         find(s, "b").articulation = DrumArticulation::accent;
         // Hit b starts at velocity 90, and turning it into an accent lifts it to 118.
         find(s, "b").velocity = 118;
       },
       {}},
      {"ghost lowers a loud velocity", {}, C{C::SetHitArticulation{{"a"}, DrumArticulation::ghost}},
       [](DrumScore& s) {
         find(s, "a").articulation = DrumArticulation::ghost;
         // Hit a starts at velocity 100, and turning it into a ghost brings it down to 44.
         find(s, "a").velocity = 44;
       },
       {}},
      {"velocity", {}, C{C::SetHitVelocity{{"a", "b"}, 0}},
       [](DrumScore& s) { find(s, "a").velocity = find(s, "b").velocity = 1; }, {}},
      {"nudge saturates at 0", {}, C{C::NudgeHits{{"a", "b"}, -600}},
       [](DrumScore& s) {
         // Both hits stop at 0: a is there already, and b would land at 500 - 600 = -100, which
         // the unsigned time cannot hold. They end up 0 ms apart, so a clamped nudge does not keep
         // the spacing.
         find(s, "a").timestampMs = 0;
         find(s, "b").timestampMs = 0;
       },
       {}},
      {"step up the staff", {}, C{C::StepHitPiece{{"a", "c"}, 1}},
       [](DrumScore& s) {
         // One step up takes the kick to the low tom and the closed hat to the open hat.
         find(s, "a").piece = DrumKitPiece::low_tom;
         find(s, "c").piece = DrumKitPiece::open_hat;
       },
       {}},
      {"clear the second bar", {"a", "d"}, C{C::ClearBar{1}},
       [](DrumScore& s) { std::erase_if(s.events, [](const auto& e) { return e.id == "d"; }); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppState& a = begin();
    select(c.selected);
    const DrumScore before = score();
    const std::uint64_t serial = a.session().revision;
    // The command runs against a copied score and a noted revision, so the checks after it cover
    // the content, the selection, the single undo step, the growth of the revision and the dirty
    // flag together.
    run(c.command);
    DrumScore want = before;
    c.expect(want);
    // The edit may have changed the times the hits are ordered by, so the wanted score is
    // normalized again before it is compared.
    drum_score::normalize(want);
    EXPECT_EQ(score(), want);
    EXPECT_EQ(a.ui_state().selection, c.selection_after);
    EXPECT_EQ(a.history().undo.size(), 1U);
    EXPECT_GT(a.session().revision, serial);
    EXPECT_TRUE(a.dirty());
    const DrumScore after = score();
    run(C{C::Undo{}});
    EXPECT_EQ(score(), before);
    // Undo restores the score but not the selection, which it empties.
    EXPECT_TRUE(a.ui_state().selection.empty());
    run(C{C::Redo{}});
    EXPECT_EQ(score(), after);
    // Redo moves the step back to the undo side: one undo step again and nothing left to redo.
    EXPECT_EQ(a.history().undo.size(), 1U);
    EXPECT_TRUE(a.history().redo.empty());
    fresh();
  }
}

TEST_F(Editing, EditsThatChangeNothingLeaveNoUndoStep) {
  // Each of these is a no-op for its own reason. The move names the times and pieces a and b
  // already have, a nudge of -5 leaves a at 0, bar 7 lies beyond the two bars, and the last two
  // meet an empty history. Hit c is already a ghost, so its velocity stays at 80 instead of being
  // lowered.
  const Command unchanged[] = {
      C{C::DeleteHits{{}}},
      C{C::DeleteHits{{"nobody"}}},
      C{C::MoveHits{{{"a", 0, DrumKitPiece::kick}, {"b", 500, DrumKitPiece::snare}}}},
      C{C::SetHitPiece{{"a"}, DrumKitPiece::kick}},
      C{C::SetHitArticulation{{"c"}, DrumArticulation::ghost}},
      C{C::SetHitVelocity{{"a"}, 100}},
      C{C::NudgeHits{{"a"}, 0}},
      C{C::NudgeHits{{"a"}, -5}},
      C{C::StepHitPiece{{"nobody"}, 1}},
      C{C::ClearBar{7}},
      C{C::DuplicateHits{{"nobody"}}},
      C{C::Undo{}},
      C{C::Redo{}},
  };
  AppState& a = begin();
  select({"b"});
  const DrumScore before = score();
  const std::uint64_t serial = a.session().revision;
  // The commands run one after another on the same application, so a single stray step or revision
  // bump from one of them fails the checks below.
  for (const Command& c : unchanged) run(c);
  EXPECT_EQ(score(), before);
  EXPECT_TRUE(a.history().undo.empty());
  EXPECT_EQ(a.session().revision, serial);
  EXPECT_FALSE(a.dirty());
  // An empty history's undo keeps the selection.
  EXPECT_EQ(a.ui_state().selection, std::set<std::string>{"b"});
}

TEST_F(Editing, WithoutAScoreOnlyAddingAHitDoesAnything) {
  AppState& a = start();
  for (Command c : {C{C::DeleteHits{{"a"}}}, C{C::QuantizeScore{}}, C{C::SelectAll{}}, C{C::PasteHits{}},
                    C{C::SetTempoAndMeter{90.0F, 3, 4}}, C{C::Undo{}}, C{C::CopyHits{{"a"}}}}) {
    // True means the command was taken as an editing kind, not that it changed something. The
    // missing score is a quiet no-op.
    EXPECT_TRUE(a.apply_edit(c));
  }
  EXPECT_FALSE(a.session().score);
  EXPECT_FALSE(a.dirty());
  // A duplicate still takes an id, so the first added hit is hit-3.
  run(C{C::DuplicateHits{{"a"}}});
  // Adding a hit is the one edit here that creates a score when there is none.
  run(C{C::AddHit{0, DrumKitPiece::snare, DrumArticulation::normal, 104}});
  ASSERT_TRUE(a.session().score);
  EXPECT_EQ(a.session().score->events.front().id, "hit-3");
}

// The return value of apply_edit sorts commands by kind. Redo on an empty history is still taken,
// while playback, audition and dialog commands come back false so that the caller can handle them.
TEST_F(Editing, TheEditingKindsAreTakenAndTheOthersAreLeftToTheDispatcher) {
  AppState& a = start();
  EXPECT_TRUE(a.apply_edit(C{C::Redo{}}));
  EXPECT_TRUE(a.apply_edit(C{C::SelectAll{}}));
  EXPECT_FALSE(a.apply_edit(C{C::TogglePlay{}}));
  EXPECT_FALSE(a.apply_edit(C{C::Audition{}}));
  EXPECT_FALSE(a.apply_edit(C{C::OpenTempoDialog{}}));
}

TEST_F(Editing, AddingAHitToAnEmptyProjectStartsANewGroove) {
  AppState& a = start();
  run(C{C::AddHit{1500, DrumKitPiece::ride, DrumArticulation::bell, 0}});
  ASSERT_TRUE(a.session().score);
  const DrumScore& s = *a.session().score;
  EXPECT_EQ(s.title, "New Groove");
  EXPECT_EQ(s.tempoBpm, 120.0F);
  // 16000 ms is eight bars of 4/4 at 120 BPM, at 2000 ms a bar.
  EXPECT_EQ(s.durationMs, 16000U);
  ASSERT_EQ(s.events.size(), 1U);
  const DrumScoreEvent& e = s.events.front();
  // The first id handed out in a new application ends in 2.
  EXPECT_EQ(e.id, "hit-2");
  EXPECT_EQ(e.timestampMs, 1500U);
  EXPECT_EQ(e.durationMs, 95U);
  EXPECT_EQ(e.piece, DrumKitPiece::ride);
  EXPECT_EQ(e.articulation, DrumArticulation::bell);
  // The command asked for velocity 0, which is raised to 1, the same lower limit SetHitVelocity
  // keeps.
  EXPECT_EQ(e.velocity, 1);
  EXPECT_EQ(e.confidence, 1.0F);
  EXPECT_EQ(e.source, drum_score::DrumEventSource::manual);
  EXPECT_EQ(a.ui_state().selection, std::set<std::string>{"hit-2"});
  EXPECT_EQ(a.display_name(), "New Groove");
  // The new groove has no recording behind it, so the session switches to the synth and to MIDI as
  // its input.
  EXPECT_EQ(a.session().auditionMode, engine::domain::AuditionMode::synth);
  EXPECT_EQ(a.session().inputKind, engine::domain::InputKind::midi);
  EXPECT_TRUE(a.dirty());
  // The undo step is the score just before the hit went in, so undoing leaves an empty "New
  // Groove" and does not go back to having no score.
  run(C{C::Undo{}});
  ASSERT_TRUE(a.session().score);
  EXPECT_TRUE(a.session().score->events.empty());
  EXPECT_EQ(a.session().score->title, "New Groove");
}

TEST_F(Editing, NewIdsNeverRepeatOnesTheScoreHolds) {
  // A project saved by an earlier run holds the ids this run's counter makes.
  DrumScore s = small_score();
  // These four ids are ones the counter would otherwise produce during the commands below, so each
  // kind of new id is made to meet a stored one.
  s.events.push_back(hit("hit-2", 3000, DrumKitPiece::crash, 100));
  s.events.push_back(hit("dup-3-0", 3200, DrumKitPiece::crash, 100));
  s.events.push_back(hit("dup-4-0", 3300, DrumKitPiece::crash, 100));
  s.events.push_back(hit("paste-6", 3400, DrumKitPiece::crash, 100));
  drum_score::normalize(s);
  begin(s);
  run(C{C::AddHit{100, DrumKitPiece::snare, DrumArticulation::normal, 90}});  // hit-3: hit-2 is taken
  run(C{C::DuplicateHits{{"a"}}});                                              // "dup-4-0" exists too
  run(C{C::CopyHits{{"a", "b"}}});
  run(C{C::PasteHits{}});
  run(C{C::DuplicateHits{{"a", "b", "c"}}});
  std::set<std::string> seen;
  // The insert reports false for an id already in the set, so the message names the first repeat.
  for (const auto& e : score().events) EXPECT_TRUE(seen.insert(e.id).second) << "repeated id " << e.id;
  EXPECT_TRUE(seen.contains("hit-3"));
  // The commands add seven hits: one added, one duplicated, two pasted and three duplicated.
  EXPECT_EQ(score().events.size(), s.events.size() + 1 + 1 + 2 + 3);
}

TEST_F(Editing, DuplicatesLandOneGridStepLaterAndAreSelected) {
  struct Case {
    float bpm;
    const char* grid;
    std::uint64_t offset;
  };
  // The offset is one grid step at the score's tempo, but at least 40 ms. At 120 BPM a beat is 500
  // ms and 1/16 is a quarter of it, 125. At 320 BPM 1/32 is 187.5 / 8, about 23, so 40 applies. At
  // 60 BPM an eighth triplet is 1000 / 3, cut to 333. An unknown grid name gives the 1/16 step.
  for (const Case c : {Case{120.0F, "1/16", 125}, Case{320.0F, "1/32", 40}, Case{60.0F, "1/8T", 333},
                       Case{120.0F, "bogus", 125}}) {
    SCOPED_TRACE(c.grid);
    DrumScore s = small_score();
    s.tempoBpm = c.bpm;
    AppState& a = begin(s);
    a.session_mut().analysisOptions.quantization = c.grid;
    run(C{C::DuplicateHits{{"d", "b"}}});
    std::set<std::string> made;
    for (const auto& e : score().events) {
      if (e.id.starts_with("dup-")) {
        made.insert(e.id);
        EXPECT_EQ(e.confidence, 1.0F);
        EXPECT_EQ(e.source, drum_score::DrumEventSource::manual);
      }
    }
    // The last number is the source hit's index in the score, 1 for b and 3 for d, and the order
    // of ids in the command plays no part. Both copies share the middle number, as one command
    // takes one.
    EXPECT_EQ(made, (std::set<std::string>{"dup-2-1", "dup-2-3"}));
    EXPECT_EQ(a.ui_state().selection, made);
    // The helper find needs a score it may modify, so it gets a copy.
    DrumScore copy = score();
    EXPECT_EQ(find(copy, "dup-2-1").timestampMs, 500 + c.offset);
    EXPECT_EQ(find(copy, "dup-2-3").timestampMs, 2500 + c.offset);
    fresh();
  }
}

TEST_F(Editing, TheClipboardCopiesPastesAtThePlayheadAndSurvivesAnotherProject) {
  DrumScore s = small_score();
  s.events = {hit("x", 1000, DrumKitPiece::kick, 100), hit("y", 1250, DrumKitPiece::snare, 90),
              hit("z", 1500, DrumKitPiece::ride, 80), hit("w", 3000, DrumKitPiece::crash, 70)};
  drum_score::normalize(s);
  AppState& a = begin(s);
  run(C{C::CopyHits{{"z", "x", "y"}}});
  ASSERT_EQ(a.clipboard().size(), 3U);
  EXPECT_EQ(a.clipboard().front().id, "x");  // in score order
  EXPECT_EQ(toasts(), std::vector<std::string>{"Copied 3 hit(s)"});
  EXPECT_TRUE(a.history().undo.empty());
  EXPECT_FALSE(a.dirty());

  // The earliest copied hit lands on the playhead and the others keep their distance from it. With
  // x at 1000 and the playhead at 4000 the shift is 3000, so y goes from 1250 to 4250 and z from
  // 1500 to 4500.
  a.session_mut().playbackPositionMs = 4000;
  run(C{C::PasteHits{}});
  std::vector<std::pair<std::uint64_t, DrumKitPiece>> pasted;
  for (const auto& e : score().events) {
    if (!e.id.starts_with("paste-")) continue;
    pasted.emplace_back(e.timestampMs, e.piece);
    EXPECT_EQ(e.confidence, 1.0F);
    EXPECT_TRUE(a.ui_state().selection.contains(e.id));
  }
  EXPECT_EQ(pasted, (std::vector<std::pair<std::uint64_t, DrumKitPiece>>{
                        {4000, DrumKitPiece::kick}, {4250, DrumKitPiece::snare}, {4500, DrumKitPiece::ride}}));
  EXPECT_EQ(a.ui_state().selection.size(), 3U);
  // The last pasted hit ends at 4500 + 90 = 4590, past the old length of 4000, so pasting has to
  // lengthen the score. The undo below must bring the old length back too.
  EXPECT_GE(score().durationMs, 4590U);
  run(C{C::Undo{}});
  EXPECT_EQ(score(), s);

  // Copies of what matches nothing empty the clipboard without a word.
  run(C{C::CopyHits{{"nobody"}}});
  EXPECT_TRUE(a.clipboard().empty());
  // Still the one toast from the first copy.
  EXPECT_EQ(toasts().size(), 1U);
  run(C{C::PasteHits{}});
  EXPECT_EQ(score(), s);

  // The clipboard has to outlive the session's score, so w is copied here and pasted after the
  // demo has replaced the project.
  run(C{C::CopyHits{{"w"}}});
  run(C{C::OpenDemo{}});
  run(C{C::RunPendingAction{}});  // past the unsaved-changes question
  ASSERT_TRUE(a.session().score);
  const std::size_t demo_hits = a.session().score->events.size();
  run(C{C::PasteHits{}});
  EXPECT_EQ(a.session().score->events.size(), demo_hits + 1);
}

TEST_F(Editing, SelectAllTakesEveryHit) {
  AppState& a = begin();
  run(C{C::SelectAll{}});
  EXPECT_EQ(a.ui_state().selection, ids_of(score()));
  EXPECT_TRUE(a.history().undo.empty());
}

TEST_F(Editing, VelocityEditsOfTheSameHitsWithin600MsAreOneUndoStep) {
  struct Step {
    // The wait since the previous step, not the time since the start of the case.
    std::chrono::milliseconds after;
    Command command;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::size_t undo_steps;
  };
  const auto velocity = [](std::uint8_t v, HitIds ids = {"a", "b"}) { return C{C::SetHitVelocity{std::move(ids), v}}; };
  // Edits join when they touch the same set of ids and lie at most 600 ms apart, the limit
  // included. The cases with something in between stay at 200 ms in total, so it is the other
  // command that splits them and not the time. A piece command that changes nothing adds no step
  // of its own yet still ends the run, giving 2, while a repeated velocity of 60 does not end it.
  const Case cases[] = {
      {"300 ms apart", {{0ms, velocity(60)}, {300ms, velocity(70)}}, 1},
      {"600 ms apart still joins", {{0ms, velocity(60)}, {600ms, velocity(70)}}, 1},
      {"700 ms apart", {{0ms, velocity(60)}, {700ms, velocity(70)}}, 2},
      {"other hits", {{0ms, velocity(60)}, {100ms, velocity(70, {"a"})}}, 2},
      {"a piece change between",
       {{0ms, velocity(60)}, {100ms, C{C::SetHitPiece{{"a"}, DrumKitPiece::crash}}}, {100ms, velocity(70)}},
       3},
      {"an unchanged piece still ends the run",
       {{0ms, velocity(60)}, {100ms, C{C::SetHitPiece{{"a"}, DrumKitPiece::kick}}}, {100ms, velocity(70)}},
       2},
      {"another edit between", {{0ms, velocity(60)}, {100ms, C{C::NudgeHits{{"c"}, 10}}}, {100ms, velocity(70)}}, 3},
      {"an unchanged velocity keeps the run", {{0ms, velocity(60)}, {200ms, velocity(60)}, {200ms, velocity(70)}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Time stands still unless a step moves it, so the gaps are exact. It is set before begin() so
    // that the application starts on the test's clock, and again for each case.
    clock_ = Clock::time_point{} + 1h;
    AppState& a = begin();
    for (const Step& s : c.steps) {
      *clock_ += s.after;
      run(s.command);
    }
    EXPECT_EQ(a.history().undo.size(), c.undo_steps);
    fresh();
  }
}

TEST_F(Editing, AVelocityEditAfterUndoIsAStepOfItsOwn) {
  clock_ = Clock::time_point{} + 1h;
  AppState& a = begin();
  const DrumScore original = score();
  run(C{C::SetHitVelocity{{"a"}, 60}});
  *clock_ += 100ms;
  run(C{C::Undo{}});
  EXPECT_EQ(score(), original);
  *clock_ += 100ms;
  run(C{C::SetHitVelocity{{"a"}, 60}});
  // The second edit comes 200 ms after the first one, with the same hit and value. Had it joined
  // the undone run, there would be no step here to undo.
  EXPECT_EQ(a.history().undo.size(), 1U);
  EXPECT_TRUE(a.history().redo.empty());
  run(C{C::Undo{}});
  EXPECT_EQ(score(), original);
  // The same after a redo.
  run(C{C::Redo{}});
  *clock_ += 100ms;
  run(C{C::SetHitVelocity{{"a"}, 30}});
  EXPECT_EQ(a.history().undo.size(), 2U);
  run(C{C::Undo{}});
  // Undo goes back to 60, the redone value, and not to the 100 the hit began with, which shows
  // that the edit to 30 did not merge into the redone step.
  EXPECT_EQ(find(*a.session_mut().score, "a").velocity, 60);
}

TEST_F(Editing, TempoAndMetreScaleAScoreWithoutAudio) {
  struct Case {
    const char* name;
    float from;
    float bpm;
    std::uint64_t length;
    bool audio;
    float want_bpm;
    std::uint64_t want_b;  // hit b starts at 500
    std::uint64_t want_length;
  };
  // Times scale by the old tempo over the one actually set, rounded to the nearest millisecond.
  // With 300 limited to 260, b moves to 500 * 120 / 260 = 230.8, so 231, and the length to 1846.
  // Going from 120 to 240 would cut 1200 ms to 600, which is held at 1000. With audio loaded the
  // tempo and metre change but the times stay, as they follow the recording.
  const Case cases[] = {
      {"half the tempo doubles", 120.0F, 60.0F, 4000, false, 60.0F, 1000, 8000},
      {"limited to 260", 120.0F, 300.0F, 4000, false, 260.0F, 231, 1846},
      {"never shorter than a second", 120.0F, 240.0F, 1200, false, 240.0F, 250, 1000},
      // MIDI keeps tempos below the dialog's range: the hits were timed at 25 BPM.
      {"a stored 25 BPM", 25.0F, 50.0F, 4000, false, 50.0F, 250, 2000},
      {"audio keeps the times", 120.0F, 60.0F, 4000, true, 60.0F, 500, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrumScore s = small_score();
    s.events = {hit("b", 500, DrumKitPiece::snare, 90)};
    s.tempoBpm = c.from;
    s.durationMs = c.length;
    AppState& a = begin(s);
    // Opening the demo gives the session audio. Its score is then replaced by the one under test,
    // so the audio is what sets this case apart.
    if (c.audio) {
      run(C{C::OpenDemo{}});
      a.session_mut().score = s;
    }
    run(C{C::SetTempoAndMeter{c.bpm, 3, 8}});
    EXPECT_EQ(score().tempoBpm, c.want_bpm);
    EXPECT_EQ(score().timeSignature, (drum_score::TimeSignature{3, 8}));
    EXPECT_EQ(score().events.front().timestampMs, c.want_b);
    // Hit lengths are not scaled, just their start times.
    EXPECT_EQ(score().events.front().durationMs, 90U);
    EXPECT_EQ(score().durationMs, c.want_length);
    EXPECT_EQ(a.history().undo.size(), 1U);
    run(C{C::Undo{}});
    EXPECT_EQ(score(), s);
    fresh();
  }
}

// Unlike the other edits, setting the tempo leaves an undo step even when the values are the ones
// already there. A metre of 5/6 is not accepted and ends up as 4/4, without keeping the 5.
TEST_F(Editing, TempoAndMetreRecordEvenWhenNothingChangesAndMendAnInvalidMetre) {
  AppState& a = begin();
  run(C{C::SetTempoAndMeter{120.0F, 4, 4}});
  EXPECT_EQ(a.history().undo.size(), 1U);
  run(C{C::SetTempoAndMeter{120.0F, 5, 6}});
  EXPECT_EQ(score().timeSignature, (drum_score::TimeSignature{4, 4}));
}

TEST_F(Editing, QuantizingRecordsAStepAndSaysWhichGrid) {
  DrumScore s = small_score();
  find(s, "b").timestampMs = 520;
  AppState& a = begin(s);
  a.session_mut().analysisOptions.quantization = "1/8";
  a.session_mut().analysisOptions.quantizeStrength = 1.0F;
  run(C{C::QuantizeScore{}});
  DrumScore copy = score();
  EXPECT_EQ(find(copy, "b").timestampMs, 500U);
  EXPECT_EQ(a.history().undo.size(), 1U);
  EXPECT_EQ(toasts(), std::vector<std::string>{"Groove quantized to 1/8"});
  EXPECT_FALSE(a.error_text());
  run(C{C::Undo{}});
  EXPECT_EQ(score(), s);
  // A score already on the grid is still a step.
  run(C{C::QuantizeScore{}});
  // The first run moves b from 520 to 500 again and the second finds nothing to move, yet both
  // count, which makes 2.
  run(C{C::QuantizeScore{}});
  EXPECT_EQ(a.history().undo.size(), 2U);
}

}  // namespace
}  // namespace app::state
