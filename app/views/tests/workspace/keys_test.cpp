// The keyboard layer: every row of its three tables on the real application
// object's view model, the edge cases around them, and when it stands aside.

#include <gtest/gtest.h>

#include <typeinfo>

#include "app_state/editing.hpp"
#include "app_views/workspace/keys.hpp"
#include "gui_core/value_field.hpp"
#include "support/app_fixture.hpp"

namespace app::views::workspace {
namespace {

using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;
using drum_score::DrumScore;
using drum_score::DrumScoreEvent;
using gui_core::Key;
using gui_core::Modifiers;
using state::Command;
using C = Command;

// The kind and payload of a command, readable in a failure.
std::string describe(const Command& c) {
  // Each probe compiles only for the alternatives that have the named field, so one lambda serves
  // the whole variant and a new command needs no entry here. The tests compare these strings
  // rather than the commands, so a payload field with no probe takes no part in the comparison.
  return std::visit(
      [](const auto& k) {
        // The text of a type name depends on the compiler. That does no harm while both sides of a
        // comparison come from this function, but it must not be compared with a literal.
        std::string out = typeid(k).name();
        if constexpr (requires { k.ids; }) {
          // Ids are written in the order the command holds them, so two commands with the same
          // hits in another order count as different.
          for (const auto& id : k.ids) out += " " + id;
        }
        if constexpr (requires { k.time_ms; }) out += " at " + std::to_string(k.time_ms);
        if constexpr (requires { k.delta_ms; }) out += " by " + std::to_string(k.delta_ms);
        if constexpr (requires { k.direction; }) out += " step " + std::to_string(k.direction);
        if constexpr (requires { k.velocity; }) out += " velocity " + std::to_string(k.velocity);
        if constexpr (requires { k.articulation; }) out += " " + std::string(drum_score::name_of(k.articulation));
        // Both values print a word, so a false flag shows in a failure as clearly as a true one.
        if constexpr (requires { k.stem; }) out += k.stem ? " stem" : " song";
        return out;
      },
      c.value);
}
// Keeps order and length, so one comparison checks which commands were raised, how many and in
// what sequence. An empty result stands for "nothing was raised".
std::vector<std::string> describe_all(const std::vector<Command>& cs) {
  std::vector<std::string> out;
  for (const Command& c : cs) out.push_back(describe(c));
  return out;
}

// The piece is fixed to snare because the rows differ only in time, velocity and articulation.
DrumScoreEvent hit(std::string id, std::uint64_t start, std::uint8_t velocity, DrumArticulation a) {
  DrumScoreEvent e;
  e.id = std::move(id);
  e.timestampMs = start;
  e.piece = DrumKitPiece::snare;
  e.velocity = velocity;
  e.articulation = a;
  return e;
}

gui_core::Event press(Key k, Modifiers m = {}) { return gui_core::KeyEvent{k, true, false, m}; }
Modifiers ctrl() { return Modifiers::ctrl_only(); }
// The flags go by position, so this line depends on the order of the fields in Modifiers.
Modifiers ctrl_shift() { return {false, true, true, true}; }
Modifiers shift() { return Modifiers::shift_only(); }

// Calls the key handlers directly, without a frame. The session comes from the real application
// object, while the view state is a plain member that the tests fill and inspect.
class Keys : public state::test_support::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    start();
  }

  // The score project carries no audio metadata and the audio project no score, so a row can tell
  // which of the two a key needs.
  enum class Project : std::uint8_t { empty, audio, score };
  // A 4/4 score at `bpm` with four snare hits of mixed articulation.
  void open(Project p, float bpm = 120.0F, std::string grid = "1/16") {
    // The session outlives a single table row, so score, audio and loop are cleared first;
    // otherwise a row would inherit them from the one before. Session fields not set here, such as
    // the metronome, keep their value.
    auto& s = app().session_mut();
    s.score.reset();
    s.audioMetadata.reset();
    s.loopRegion.reset();
    // The grid is set for every project kind, but the tempo reaches the session only through a
    // score. An audio or empty project ignores `bpm`.
    s.analysisOptions.quantization = std::move(grid);
    if (p == Project::audio) {
      s.audioMetadata = engine::domain::AudioMetadata{};
      s.audioMetadata->durationMs = 10000;
    }
    if (p == Project::score) {
      DrumScore score;
      score.tempoBpm = bpm;
      score.durationMs = 8000;
      // The velocities are chosen for the arithmetic of the rows: 100 and 40 average to 70, while
      // 120 and 8 lie less than one step of 10 from the limits 127 and 1. The one-letter ids are
      // what the tables select by.
      score.events = {hit("n", 0, 100, DrumArticulation::normal), hit("g", 500, 40, DrumArticulation::ghost),
                      hit("x", 1000, 120, DrumArticulation::accent), hit("q", 1500, 8, DrumArticulation::choke)};
      drum_score::normalize(score);
      s.score = std::move(score);
    }
  }

  // The commands as text, and whether the key left the event list. The two are separate because a
  // key can be taken without raising anything.
  struct Result {
    std::vector<std::string> raised;
    bool consumed = false;
  };
  // One key through the three handlers as the layer runs them.
  Result press_key(gui_core::Event key, const std::function<void(state::ViewModel&)>& model_edit = {}) {
    // The model is a snapshot of the session at this moment, so a test has to call `open` and make
    // its session edits before pressing a key.
    state::ViewModel model = state::ViewModel::build(app(), {});
    // The edit touches only this snapshot. It lets a row claim, say, that an undo is available
    // without building up a real edit history.
    if (model_edit) model_edit(model);
    // The text event gives the handlers something to leave alone. Two events go in, and exactly
    // one must remain for the key to count as consumed.
    std::vector<gui_core::Event> events{key, gui_core::TextEvent{"kept"}};
    // The commands are collected and described but not run, so a nudge or a delete leaves the
    // score as `open` made it.
    state::CommandList out;
    // The order matters: a handler that returns true ends the chain. Ctrl+A is therefore settled
    // as "select all" before the hit editing keys, where a plain A means accent, can look at it.
    if (!command_shortcuts(events, model, view, out) && !transport_keys(events, model, view, out)) {
      hit_editing_keys(events, model, view, out);
    }
    return {describe_all(out.commands), events.size() == 1};
  }

  // Persists between calls of `press_key`, and the handlers write to it. Tests that press several
  // keys rely on that; table tests reset it for each row.
  state::UiState view;
};

// Rows come mostly in pairs, one where the condition holds and one where it fails, with the same
// key.
TEST_F(Keys, CommandShortcuts) {
  struct Row {
    const char* name;
    gui_core::Event key;
    Project project;
    // The copy row selects x before g and wants g before x, so the order of the ids in the command
    // is not the order they were written in here.
    state::Selection selection;
    // Sets conditions on the model that the session of the row does not provide. An empty function
    // leaves the model as built.
    std::function<void(state::ViewModel&)> model;
    // An empty list means that the shortcut's condition fails, not that the key is unknown.
    std::vector<Command> want;
  };
  const auto can_undo = [](state::ViewModel& m) { m.can_undo = true; };
  const auto can_redo = [](state::ViewModel& m) { m.can_redo = true; };
  const auto clipboard = [](state::ViewModel& m) { m.clipboard_not_empty = true; };
  // The row "no redo is not an undo" makes an undo available and a redo not. If Ctrl+Shift+Z fell
  // through to the Ctrl+Z entry, it would raise Undo and the row would fail.
  const Row rows[] = {
      {"open audio", press(Key::O, ctrl()), Project::empty, {}, {}, {C{C::OpenAudio{false}}}},
      {"save as", press(Key::S, ctrl_shift()), Project::score, {}, {}, {C{C::SaveProjectAs{}}}},
      {"save as without a score", press(Key::S, ctrl_shift()), Project::audio, {}, {}, {}},
      {"save", press(Key::S, ctrl()), Project::score, {}, {}, {C{C::SaveProject{}}}},
      {"save without a score", press(Key::S, ctrl()), Project::empty, {}, {}, {}},
      {"export", press(Key::E, ctrl()), Project::score, {}, {}, {C{C::ExportPdf{}}}},
      {"export without a score", press(Key::E, ctrl()), Project::audio, {}, {}, {}},
      {"new", press(Key::N, ctrl()), Project::score, {}, {}, {C{C::NewBlank{}}}},
      {"quit", press(Key::Q, ctrl()), Project::empty, {}, {}, {C{C::Quit{}}}},
      {"settings", press(Key::Comma, ctrl()), Project::empty, {}, {}, {C{C::OpenSettings{}}}},
      {"redo", press(Key::Z, ctrl_shift()), Project::score, {}, can_redo, {C{C::Redo{}}}},
      {"redo by Y", press(Key::Y, ctrl()), Project::score, {}, can_redo, {C{C::Redo{}}}},
      {"no redo is not an undo", press(Key::Z, ctrl_shift()), Project::score, {},
       [](state::ViewModel& m) { m.can_undo = true; }, {}},
      {"undo", press(Key::Z, ctrl()), Project::score, {}, can_undo, {C{C::Undo{}}}},
      {"no undo", press(Key::Z, ctrl()), Project::score, {}, {}, {}},
      {"select all", press(Key::A, ctrl()), Project::score, {}, {}, {C{C::SelectAll{}}}},
      {"select all without a score", press(Key::A, ctrl()), Project::audio, {}, {}, {}},
      {"copy", press(Key::C, ctrl()), Project::score, {"x", "g"}, {}, {C{C::CopyHits{{"g", "x"}}}}},
      {"copy nothing", press(Key::C, ctrl()), Project::score, {}, {}, {}},
      {"paste", press(Key::V, ctrl()), Project::score, {}, clipboard, {C{C::PasteHits{}}}},
      {"paste an empty clipboard", press(Key::V, ctrl()), Project::score, {}, {}, {}},
      {"paste without a score", press(Key::V, ctrl()), Project::audio, {}, clipboard, {}},
      {"duplicate", press(Key::D, ctrl()), Project::score, {"n"}, {}, {C{C::DuplicateHits{{"n"}}}}},
      {"duplicate nothing", press(Key::D, ctrl()), Project::score, {}, {}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    open(r.project);
    view = {};
    view.selection = r.selection;
    const Result got = press_key(r.key, r.model);
    EXPECT_EQ(got.raised, describe_all(r.want));
    // Checked on the rows with an empty `want` too, because there an empty command list alone
    // could not tell a refused shortcut from a key that matched nothing.
    EXPECT_TRUE(got.consumed) << "a matched key is consumed whether or not its condition holds";
  }
}

TEST_F(Keys, TransportKeys) {
  struct Row {
    const char* name;
    gui_core::Event key;
    Project project;
    // With the region 3000 to 5000 switched on, Home seeks to 3000; with the same region switched
    // off it seeks to 0.
    std::optional<engine::domain::LoopRegion> loop;
    std::vector<Command> want;
  };
  // Play, home and the loop keys need audio or a score, quantize needs a score, and metronome and
  // follow work on an empty project. The last two rows fix the modifier rule: Shift+M still
  // toggles the metronome, Ctrl+M does not.
  const Row rows[] = {
      {"play", press(Key::Space), Project::audio, {}, {C{C::TogglePlay{}}}},
      {"play a score alone", press(Key::Space), Project::score, {}, {C{C::TogglePlay{}}}},
      {"play nothing", press(Key::Space), Project::empty, {}, {}},
      {"home", press(Key::Home), Project::score, {}, {C{C::Seek{0}}}},
      {"home to the loop", press(Key::Home), Project::audio, engine::domain::LoopRegion{3000, 5000, true},
       {C{C::Seek{3000}}}},
      {"home past a loop that is off", press(Key::Home), Project::audio, engine::domain::LoopRegion{3000, 5000, false},
       {C{C::Seek{0}}}},
      {"home on nothing", press(Key::Home), Project::empty, {}, {}},
      {"loop", press(Key::L), Project::audio, {}, {C{C::ToggleLoop{}}}},
      {"loop start", press(Key::OpenBracket), Project::audio, {}, {C{C::SetLoopStart{}}}},
      {"loop end", press(Key::CloseBracket), Project::score, {}, {C{C::SetLoopEnd{}}}},
      {"loop end on nothing", press(Key::CloseBracket), Project::empty, {}, {}},
      {"metronome", press(Key::M), Project::empty, {}, {C{C::ToggleMetronome{}}}},
      {"follow", press(Key::F), Project::empty, {}, {C{C::ToggleFollowPlayhead{}}}},
      {"quantize", press(Key::Q), Project::score, {}, {C{C::QuantizeScore{}}}},
      {"quantize without a score", press(Key::Q), Project::audio, {}, {}},
      {"Shift is allowed", press(Key::M, shift()), Project::empty, {}, {C{C::ToggleMetronome{}}}},
      {"Command is not", press(Key::M, ctrl()), Project::empty, {}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    open(r.project);
    // Must come after `open`, which clears the loop region.
    app().session_mut().loopRegion = r.loop;
    view = {};
    const Result got = press_key(r.key);
    EXPECT_EQ(got.raised, describe_all(r.want));
  }
  // The table compares commands only, so consumption is checked here for the case where Space
  // raises nothing.
  open(Project::empty);
  EXPECT_TRUE(press_key(press(Key::Space)).consumed) << "Space on an empty project is still taken";
}

TEST_F(Keys, HitEditingKeys) {
  struct Row {
    const char* name;
    gui_core::Event key;
    // The first id matters to X, which steps on from that hit's articulation and gives the result
    // to the whole selection: n is normal, so n and x both become ghost. An id that is not in the
    // score, such as zz, stays in the command.
    state::Selection selection;
    std::vector<Command> want;
  };
  // The plain arrows move by one grid step, 60000 / 120 / 4 = 125 ms at 120 BPM on a 1/16 grid;
  // with Shift they move by 10 ms. Shift with up or down sets one velocity for all, the mean plus
  // or minus 10: g and n give (40 + 100) / 2 + 10 = 80. For x, 120 + 10 stops at 127; for q, 8 -
  // 10 stops at 1. An unknown hit counts as 100, so softer gives 90.
  const Row rows[] = {
      {"ghost", press(Key::G), {"n", "x"}, {C{C::SetHitArticulation{{"n", "x"}, DrumArticulation::ghost}}}},
      {"mixed ghost and normal become ghost", press(Key::G), {"g", "n"},
       {C{C::SetHitArticulation{{"g", "n"}, DrumArticulation::ghost}}}},
      {"all ghost become normal", press(Key::G), {"g"}, {C{C::SetHitArticulation{{"g"}, DrumArticulation::normal}}}},
      {"an unknown id is not ghost", press(Key::G), {"g", "zz"},
       {C{C::SetHitArticulation{{"g", "zz"}, DrumArticulation::ghost}}}},
      {"accent", press(Key::A), {"n"}, {C{C::SetHitArticulation{{"n"}, DrumArticulation::accent}}}},
      {"all accent become normal", press(Key::A), {"x"}, {C{C::SetHitArticulation{{"x"}, DrumArticulation::normal}}}},
      {"next articulation", press(Key::X), {"n", "x"},
       {C{C::SetHitArticulation{{"n", "x"}, DrumArticulation::ghost}}}},
      {"after accent", press(Key::X), {"x"}, {C{C::SetHitArticulation{{"x"}, DrumArticulation::rimshot}}}},
      {"choke wraps to normal", press(Key::X), {"q"}, {C{C::SetHitArticulation{{"q"}, DrumArticulation::normal}}}},
      {"unknown first hit", press(Key::X), {"a-none"},
       {C{C::SetHitArticulation{{"a-none"}, DrumArticulation::ghost}}}},
      {"delete", press(Key::Delete), {"g"}, {C{C::DeleteHits{{"g"}}}}},
      {"backspace", press(Key::Backspace), {"g", "n"}, {C{C::DeleteHits{{"g", "n"}}}}},
      {"fine left", press(Key::ArrowLeft, shift()), {"n"}, {C{C::NudgeHits{{"n"}, -10}}}},
      {"fine right", press(Key::ArrowRight, shift()), {"n"}, {C{C::NudgeHits{{"n"}, 10}}}},
      {"left", press(Key::ArrowLeft), {"n"}, {C{C::NudgeHits{{"n"}, -125}}}},
      {"right", press(Key::ArrowRight), {"n"}, {C{C::NudgeHits{{"n"}, 125}}}},
      {"louder", press(Key::ArrowUp, shift()), {"g", "n"}, {C{C::SetHitVelocity{{"g", "n"}, 80}}}},
      {"louder at most 127", press(Key::ArrowUp, shift()), {"x"}, {C{C::SetHitVelocity{{"x"}, 127}}}},
      {"softer", press(Key::ArrowDown, shift()), {"n"}, {C{C::SetHitVelocity{{"n"}, 90}}}},
      {"softer at least 1", press(Key::ArrowDown, shift()), {"q"}, {C{C::SetHitVelocity{{"q"}, 1}}}},
      {"softer from the mean of what is found", press(Key::ArrowDown, shift()), {"zz"},
       {C{C::SetHitVelocity{{"zz"}, 90}}}},
      {"up the staff", press(Key::ArrowUp), {"n"}, {C{C::StepHitPiece{{"n"}, 1}}}},
      {"down the staff", press(Key::ArrowDown), {"n"}, {C{C::StepHitPiece{{"n"}, -1}}}},
      {"nothing selected", press(Key::Delete), {}, {}},
      {"Command is another key", press(Key::X, ctrl()), {"n"}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    open(Project::score);
    view = {};
    view.selection = r.selection;
    EXPECT_EQ(press_key(r.key).raised, describe_all(r.want));
  }
}

TEST_F(Keys, GWithoutASelectionTogglesThePencil) {
  open(Project::score);
  view = {};
  // The pencil is view state, which the handler changes directly, so no command is expected.
  EXPECT_TRUE(press_key(press(Key::G)).raised.empty());
  EXPECT_EQ(view.pencil.articulation, DrumArticulation::ghost);
  press_key(press(Key::G));
  EXPECT_EQ(view.pencil.articulation, DrumArticulation::normal);
  // From any articulation other than ghost the key goes to ghost. Starting at accent shows that it
  // does not simply swap between two remembered values.
  view.pencil.articulation = DrumArticulation::accent;
  press_key(press(Key::G));
  EXPECT_EQ(view.pencil.articulation, DrumArticulation::ghost);
  // Without a score a selection's G is ghost.
  open(Project::empty);
  // The session has no hits now, so n cannot be found to be ghost already, and the key sets ghost
  // instead of going back to normal.
  view.selection = {"n"};
  EXPECT_EQ(press_key(press(Key::G)).raised, describe_all({C{C::SetHitArticulation{{"n"}, DrumArticulation::ghost}}}));
}

TEST_F(Keys, EscapeClosesTheContextMenuFirstAndThenClearsTheSelection) {
  open(Project::score);
  view = {};
  view.selection = {"n", "g"};
  // Menu and selection are both present, so the first Escape has a choice. The size check after it
  // fails if one press clears both.
  view.context_target = state::ScoreContextTarget{};
  press_key(press(Key::Escape));
  EXPECT_FALSE(view.context_target);
  EXPECT_EQ(view.selection.size(), 2U);
  press_key(press(Key::Escape));
  EXPECT_TRUE(view.selection.empty());
}

// A grid step is a beat, 60000 / BPM, divided by the grid: 60000 / 320 / 8 = 23.4 gives 23, and a
// triplet eighth at 120 BPM, 500 / 3 = 166.7, gives 167, so the result is rounded to nearest. At
// 600 BPM the step stays at 23 instead of falling to 12.5. An unreadable grid counts as 1/16, and
// without a score the step is 120 whatever tempo is passed.
TEST_F(Keys, TheArrowStepIsOneGridStep) {
  struct Case {
    float bpm;
    const char* grid;
    Project project;
    std::uint64_t step;
  };
  for (const Case c : {Case{120.0F, "1/16", Project::score, 125}, Case{320.0F, "1/32", Project::score, 23},
                       Case{40.0F, "1/4", Project::score, 1500}, Case{120.0F, "1/8T", Project::score, 167},
                       Case{600.0F, "1/32", Project::score, 23}, Case{120.0F, "odd", Project::score, 125},
                       Case{200.0F, "1/16", Project::audio, 120}}) {
    SCOPED_TRACE(c.grid);
    open(c.project, c.bpm, c.grid);
    EXPECT_EQ(nudge_step_ms(state::ViewModel::build(app(), {})), c.step);
  }
}

TEST_F(Keys, TheMeanVelocityOfTheSelection) {
  open(Project::score);
  const state::ViewModel model = state::ViewModel::build(app(), {});
  // The mean, 86.67, is cut down to 86, unlike the arrow step, which is rounded.
  EXPECT_EQ(selection_mean_velocity(model, {"n", "g", "x"}), 86);  // 260 / 3
  EXPECT_EQ(selection_mean_velocity(model, {"q"}), 8);
  // With no hit to average, the result is 100, both for an unknown id and, below, for a project
  // without a score.
  EXPECT_EQ(selection_mean_velocity(model, {"zz"}), 100);
  open(Project::empty);
  EXPECT_EQ(selection_mean_velocity(state::ViewModel::build(app(), {}), {"n"}), 100);
}

// The layer on the frame loop: it takes its keys before anything later in
// the pass, and stands aside while the start screen, a modal, a job, a text
// field or a popup has them.
class KeyLayer : public Keys {
 protected:
  // Installs the view that every `frame` of these tests runs. It reads the fixture's members
  // through `this`, so a test changes the next pass just by assigning to them.
  void SetUp() override {
    Keys::SetUp();
    open(Project::score);
    view_ = [this](gui_core::Ui& ui, const state::ViewModel& m, state::UiState& v, state::CommandList& out) {
      // Runs on every pass, before the layer, so the start screen and modal state a test wants
      // also holds if something changed it in between.
      if (prepare) prepare(v);
      // A copy, because the model arrives const and a running job is simulated by setting its
      // flag.
      state::ViewModel model = m;
      if (busy) model.job_running = true;
      handle_editing_keys(ui, model, v, out);
      // Appends on each pass and is not emptied by a new frame; tests clear it when they need a
      // fresh start.
      for (const Command& c : out.commands) raised.push_back(describe(c));
      // Looks at the events after the layer has run, as a later widget would. The answer is
      // overwritten on each pass, so it describes the last one only.
      later_saw_keys = ui.ctx().with_events([](std::span<const gui_core::Event> events) {
        return std::any_of(events.begin(), events.end(),
                           [](const auto& e) { return std::holds_alternative<gui_core::KeyEvent>(e); });
      });
      // Shown after the layer, so on each pass the layer has to decide before the field handles
      // its own input.
      if (field) {
        double value = 3.0;
        gui_core::ValueFieldOptions o;
        o.id = gui_core::Id::from_str("tbx-test-field");
        gui_core::value_field::show(ui, value, o);
      }
    };
  }
  // The state in which the layer is active. The cases below start from it and add a single
  // obstacle, so a failure points at that obstacle.
  static void workspace_open(state::UiState& v) {
    v.start_screen = false;
    v.modal = state::ModalKind::None;
  }
  std::function<void(state::UiState&)> prepare = workspace_open;
  bool busy = false;
  bool field = false;
  std::vector<std::string> raised;
  bool later_saw_keys = false;
};

TEST_F(KeyLayer, TakesItsKeysBeforeTheRestOfThePass) {
  frame({press(Key::M)});
  EXPECT_EQ(raised, describe_all({C{C::ToggleMetronome{}}}));
  EXPECT_FALSE(later_saw_keys);
  // Here the raised command is also run by the frame, unlike in `press_key`, so the session shows
  // its effect.
  EXPECT_TRUE(app().session().metronomeEnabled);
  frame({press(Key::K)});
  EXPECT_TRUE(later_saw_keys) << "keys of no entry stay";
}

TEST_F(KeyLayer, StandsAsideForTheStartScreenAModalAJobAndAPopup) {
  struct Case {
    const char* name;
    std::function<void(state::UiState&)> prepare;
    // A job is reported through the model rather than the view state, which is why it needs its
    // own flag beside `prepare`.
    bool busy;
  };
  const Case cases[] = {
      {"start screen",
       [](state::UiState& v) {
         workspace_open(v);
         v.start_screen = true;
       },
       false},
      {"settings dialog",
       [](state::UiState& v) {
         workspace_open(v);
         v.modal = state::ModalKind::Settings;
       },
       false},
      {"job", workspace_open, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare = c.prepare;
    busy = c.busy;
    raised.clear();
    frame({press(Key::M)});
    // The layer takes a matched shortcut even when its condition fails, so an empty `raised` would
    // not prove that it ignored Ctrl+Z. The key still being visible afterwards does, and that
    // check covers this second frame.
    frame({press(Key::Z, ctrl())});
    EXPECT_TRUE(raised.empty());
    EXPECT_TRUE(later_saw_keys);
  }
  // An open popup keeps its navigation keys; Command shortcuts still work.
  prepare = workspace_open;
  busy = false;
  raised.clear();
  ctx_.open_popup(gui_core::Id::from_str("tbx-test-menu"));
  // The popup is opened again on each pass, ahead of the layer, so it is open when the layer
  // looks. `inner` is copied from the old view before the assignment, so the wrapper calls that
  // one and not itself.
  view_ = [inner = view_](gui_core::Ui& ui, const state::ViewModel& m, state::UiState& v, state::CommandList& out) {
    ui.ctx().open_popup(gui_core::Id::from_str("tbx-test-menu"));
    inner(ui, m, v, out);
  };
  // On this score project Home would otherwise raise a seek to 0. The single expected command
  // therefore shows both that Home was left alone and that Ctrl+S was not.
  frame({press(Key::Home)});
  frame({press(Key::S, ctrl())});
  EXPECT_EQ(raised, describe_all({C{C::SaveProject{}}}));
}

TEST_F(KeyLayer, NothingFiresWhileANumberFieldTypes) {
  field = true;
  // One pass without input puts the field on screen, so that the click has something to hit.
  frame();
  // Start typing in the field: a click on it.
  const gui_core::Vec2 at{10, 10};
  frame({gui_core::headless::move(at)});
  frame({gui_core::headless::press(at)});
  frame({gui_core::headless::release(at)});
  // Fatal on purpose: without the focus, the checks below would say nothing about typing.
  ASSERT_TRUE(ctx_.text_input_focused());
  raised.clear();
  // The key and its character arrive together, as typing produces them. With Delete and Ctrl+Z
  // after it, each of the three handlers gets one key it would normally take.
  frame({press(Key::M), gui_core::headless::text("m")});
  frame({press(Key::Delete)});
  frame({press(Key::Z, ctrl())});
  EXPECT_TRUE(raised.empty());
  EXPECT_FALSE(app().session().metronomeEnabled);
}

}  // namespace
}  // namespace app::views::workspace
