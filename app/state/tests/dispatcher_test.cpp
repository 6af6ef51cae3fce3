// The dispatcher's kinds, run on the real application object.

#include <gtest/gtest.h>

#include <cmath>

#include "app_state/settings.hpp"
#include "support/app_fixture.hpp"

namespace app::state {
namespace {

using engine::domain::LoopRegion;
using engine::domain::MixerStemState;
using test_support::AppFixture;
using C = Command;

// Starts the application for each test and sets up small projects by writing to the session
// directly. Such writes bypass the commands, so they leave the dirty flag alone; only what goes
// through run() can set it.
class Dispatcher : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    start();
  }

  // A project of audio alone, `length_ms` long.
  void audio_only(std::uint64_t length_ms) {
    auto& s = app().session_mut();
    // The score goes, so the project's length can come from the audio metadata alone. No samples
    // are decoded.
    s.score.reset();
    s.audioMetadata = engine::domain::AudioMetadata{};
    s.audioMetadata->durationMs = length_ms;
  }
  // A 4/4 score at 120 BPM (2000 ms bars) without audio.
  void score_only(std::uint64_t length_ms) {
    auto& s = app().session_mut();
    // Drops the audio for the same reason: the length is then the score's.
    s.audioMetadata.reset();
    s.score = drum_score::DrumScore{};
    s.score->tempoBpm = 120.0F;
    s.score->durationMs = length_ms;
  }
  // Sends a single command as a queue of its own, through the same run_commands() that a committed
  // frame uses.
  void run(Command c) { app().run_commands({std::move(c)}); }
};

// Each row sets a project, an earlier loop and a playhead, runs one command and compares the whole
// region, its enabled flag included.
TEST_F(Dispatcher, LoopRules) {
  struct Case {
    const char* name;
    std::function<void()> project;
    std::optional<LoopRegion> loop_before;
    std::uint64_t playhead;
    Command command;
    std::optional<LoopRegion> want;
  };
  // Replaces the whole session, leaving neither score nor audio. The length then counts as 1 ms,
  // hence the loop 0 to 1 below.
  const auto empty = [&] { app().session_mut() = engine::domain::SessionState{}; };
  const auto audio_10s = [&] { audio_only(10000); };
  const auto score_8s = [&] { score_only(8000); };
  const auto score_3s = [&] { score_only(3000); };
  // A new loop starts at the playhead and lasts two bars, 2 × 2000 ms, or 2000 ms without a score.
  // Near the end its start moves back to leave 500 ms: 9800 of 10000 becomes 9500. Setting a start
  // with no room left puts the end 250 ms later, even past the project: 9900 gives 10150. Setting
  // an end keeps at least 100 ms: an end at 2000 before a start at 3000 moves the start to 1900.
  const Case cases[] = {
      {"toggle near the end", audio_10s, std::nullopt, 9800, C{C::ToggleLoop{}}, LoopRegion{9500, 10000, true}},
      {"toggle without a score", audio_10s, std::nullopt, 3000, C{C::ToggleLoop{}}, LoopRegion{3000, 5000, true}},
      {"toggle spans two bars", score_8s, std::nullopt, 0, C{C::ToggleLoop{}}, LoopRegion{0, 4000, true}},
      {"two bars cut at the end", score_3s, std::nullopt, 0, C{C::ToggleLoop{}}, LoopRegion{0, 3000, true}},
      {"toggle on an empty project", empty, std::nullopt, 0, C{C::ToggleLoop{}}, LoopRegion{0, 1, true}},
      {"toggle switches a loop off", audio_10s, LoopRegion{100, 900, true}, 0, C{C::ToggleLoop{}},
       LoopRegion{100, 900, false}},
      {"and on again", audio_10s, LoopRegion{100, 900, false}, 5000, C{C::ToggleLoop{}}, LoopRegion{100, 900, true}},
      {"start past the end", audio_10s, std::nullopt, 9900, C{C::SetLoopStart{}}, LoopRegion{9900, 10150, true}},
      {"start keeps the end", audio_10s, LoopRegion{0, 8000, false}, 2000, C{C::SetLoopStart{}},
       LoopRegion{2000, 8000, true}},
      {"start moves an end past the project", audio_10s, LoopRegion{0, 12000, true}, 2000, C{C::SetLoopStart{}},
       LoopRegion{2000, 10000, true}},
      {"end near the start", audio_10s, std::nullopt, 50, C{C::SetLoopEnd{}}, LoopRegion{0, 100, true}},
      {"end before the start", audio_10s, LoopRegion{3000, 6000, true}, 2000, C{C::SetLoopEnd{}},
       LoopRegion{1900, 2000, true}},
      {"end after the start", audio_10s, LoopRegion{3000, 6000, false}, 7000, C{C::SetLoopEnd{}},
       LoopRegion{3000, 7000, true}},
      {"range in either order", audio_10s, std::nullopt, 0, C{C::SetLoopRange{8000, 2000}},
       LoopRegion{2000, 8000, true}},
      {"clear", audio_10s, LoopRegion{1, 2, true}, 0, C{C::ClearLoop{}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.project();
    // Loop and playhead are written after the project is set up, since the empty project replaces
    // the session that holds them.
    app().session_mut().loopRegion = c.loop_before;
    app().session_mut().playbackPositionMs = c.playhead;
    run(c.command);
    EXPECT_EQ(app().session().loopRegion, c.want);
  }
}

TEST_F(Dispatcher, SeekStaysWithinTheProject) {
  struct Case {
    std::uint64_t audio_ms;
    std::uint64_t to;
    std::uint64_t want;
  };
  // A seek is cut at the project's length: 20000 in 10000 ms gives 10000. An empty project counts
  // as 1 ms long, so 500 ends at 1 while 0 stays 0.
  const Case cases[] = {{10000, 4000, 4000}, {10000, 20000, 10000}, {0, 0, 0}, {0, 500, 1}};
  for (const Case& c : cases) {
    // A fresh session each time, or the audio of the row before would still give the empty rows a
    // length.
    app().session_mut() = engine::domain::SessionState{};
    if (c.audio_ms > 0) audio_only(c.audio_ms);
    run(C{C::Seek{c.to}});
    EXPECT_EQ(app().session().playbackPositionMs, c.want) << c.to << " in " << c.audio_ms;
    // Moving the playhead is not an unsaved change.
    EXPECT_FALSE(app().dirty());
  }
}

TEST_F(Dispatcher, TransportPlaysPausesAndStops) {
  // The demo gives the transport something to play.
  run(C{C::OpenDemo{}});
  run(C{C::Seek{3000}});
  run(C{C::TogglePlay{}});
  EXPECT_TRUE(app().session().playing);
  EXPECT_EQ(app().session().playbackPositionMs, 3000u);
  EXPECT_TRUE(app().playback().playing());
  // Stands in for playback having moved on. Pausing must keep 3500, not fall back to the 3000
  // where it started.
  app().session_mut().playbackPositionMs = 3500;
  run(C{C::TogglePlay{}});
  EXPECT_FALSE(app().session().playing);
  EXPECT_EQ(app().session().playbackPositionMs, 3500u);
  run(C{C::TogglePlay{}});
  // Unlike a pause, a stop rewinds to 0.
  run(C{C::StopPlayback{}});
  EXPECT_FALSE(app().session().playing);
  EXPECT_EQ(app().session().playbackPositionMs, 0u);
  EXPECT_FALSE(app().dirty());
}

TEST_F(Dispatcher, PracticeAndMixerValuesAreClamped) {
  score_only(4000);
  struct Case {
    Command command;
    std::function<double()> read;
    double want;
  };
  // The readers below capture this reference, so the session object must stay the same one
  // throughout; the commands change it in place.
  auto& s = app().session_mut();
  // The order of rows matters: the NaN row expects the 0.75 set just before it, as NaN is ignored
  // rather than clamped. Speed is held to 0.5–1.5 and the master volume to at most 2. The expected
  // 0.05F is a float literal because the value is stored as a float, and widened to double it
  // differs from 0.05.
  const Case cases[] = {
      {C{C::SetSpeed{2.0}}, [&] { return s.speed; }, 1.5},
      {C{C::SetSpeed{0.1}}, [&] { return s.speed; }, 0.5},
      {C{C::SetSpeed{0.75}}, [&] { return s.speed; }, 0.75},
      {C{C::SetSpeed{std::nan("")}}, [&] { return s.speed; }, 0.75},
      {C{C::SetMasterVolume{3.0F}}, [&] { return s.mixerState.masterVolume; }, 2.0},
      {C{C::SetSynthVolume{-1.0F}}, [&] { return s.synthVolume; }, 0.0},
      {C{C::SetMetronomeVolume{0.5F}}, [&] { return s.metronomeVolume; }, 0.5},
      {C{C::SetSensitivity{0.01F}}, [&] { return s.analysisOptions.sensitivity; }, 0.05F},
      {C{C::SetSensitivity{2.0F}}, [&] { return s.analysisOptions.sensitivity; }, 1.0},
      {C{C::SetQuantizeStrength{-0.5F}}, [&] { return s.analysisOptions.quantizeStrength; }, 0.0},
      {C{C::SetQuantizeStrength{0.25F}}, [&] { return s.analysisOptions.quantizeStrength; }, 0.25},
  };
  for (const Case& c : cases) {
    run(c.command);
    // The command's variant index in the message tells which kind failed.
    EXPECT_DOUBLE_EQ(c.read(), c.want) << c.command.value.index();
  }
  run(C{C::SetQuantizeGrid{drum_score::QuantizeGrid::eighth_triplet}});
  // The session keeps the grid as its label, not as the enum value.
  EXPECT_EQ(s.analysisOptions.quantization, "1/8T");
  run(C{C::SetAutoSeparate{false}});
  EXPECT_FALSE(s.analysisOptions.autoSeparate);
  run(C{C::ToggleMetronome{}});
  EXPECT_TRUE(s.metronomeEnabled);
}

TEST_F(Dispatcher, MuteAndSoloOfOneStemAreNeverBothSet) {
  score_only(4000);
  auto& strips = app().session_mut().mixerState.stems;
  // Two strips, so that the test can also see whether a command for one of them or for an unknown
  // id touches the other.
  strips.assign(2, MixerStemState{});
  strips[0].id = "drums";
  strips[1].id = "other";
  struct Step {
    Command command;
    bool muted, solo;  // of "drums" afterwards
  };
  // The steps form a chain, each starting from the state the last one left. Switching one flag on
  // clears the other, as in solo then mute; switching it off again leaves both clear.
  const Step steps[] = {
      {C{C::ToggleStemSolo{"drums"}}, false, true}, {C{C::ToggleStemMute{"drums"}}, true, false},
      {C{C::ToggleStemSolo{"drums"}}, false, true}, {C{C::ToggleStemSolo{"drums"}}, false, false},
      {C{C::ToggleStemMute{"drums"}}, true, false}, {C{C::ToggleStemMute{"drums"}}, false, false},
  };
  for (const Step& step : steps) {
    run(step.command);
    EXPECT_EQ(std::pair(strips[0].muted, strips[0].solo), std::pair(step.muted, step.solo));
  }
  // Unmuting leaves solo as it is (the two kinds never set both, a loaded project may).
  strips[0].muted = true;
  strips[0].solo = true;
  run(C{C::ToggleStemMute{"drums"}});
  EXPECT_EQ(std::pair(strips[0].muted, strips[0].solo), std::pair(false, true));
  // Stem volume has a ceiling of 2: 2.5 is stored as 2.0.
  run(C{C::SetStemVolume{"other", 2.5F}});
  EXPECT_EQ(strips[1].volume, 2.0F);
  // An id that matches no stem changes no strip; the volume set before stays.
  run(C{C::SetStemVolume{"nope", 0.5F}});
  EXPECT_EQ(strips[1].volume, 2.0F);

  auto& s = app().session_mut();
  // The synth keeps its flags in the session rather than in a strip, but follows the same rule.
  run(C{C::ToggleSynthSolo{}});
  EXPECT_EQ(std::pair(s.synthMuted, s.synthSolo), std::pair(false, true));
  run(C{C::ToggleSynthMute{}});
  EXPECT_EQ(std::pair(s.synthMuted, s.synthSolo), std::pair(true, false));
}

TEST_F(Dispatcher, OnlyMixerLoopAndPracticeChangesOfAProjectWithContentMakeItDirty) {
  struct Case {
    const char* name;
    Command command;
    bool dirty_with_content;
  };
  // The flag depends on the kind of command, not on its effect: a volume for a stem that does not
  // exist still makes the project dirty. Analysis options, preferences, transport and dialogs do
  // not.
  const Case cases[] = {
      {"loop", C{C::ToggleLoop{}}, true},
      {"speed", C{C::SetSpeed{0.8}}, true},
      {"preset", C{C::ApplyMixerPreset{engine::domain::MixerPreset::synth}}, true},
      {"stem volume of no stem", C{C::SetStemVolume{"nope", 1.0F}}, true},
      {"metronome", C{C::ToggleMetronome{}}, true},
      {"synth mute", C{C::ToggleSynthMute{}}, true},
      {"seek", C{C::Seek{10}}, false},
      {"play", C{C::TogglePlay{}}, false},
      {"stop", C{C::StopPlayback{}}, false},
      {"audition", C{C::Audition{}}, false},
      {"sensitivity", C{C::SetSensitivity{0.4F}}, false},
      {"grid", C{C::SetQuantizeGrid{drum_score::QuantizeGrid::quarter}}, false},
      {"auto separate", C{C::SetAutoSeparate{false}}, false},
      {"strength", C{C::SetQuantizeStrength{0.4F}}, false},
      {"theme", C{C::SetTheme{ThemeSetting::light}}, false},
      {"paper", C{C::SetPaperStyle{PaperStyle::studio_ivory}}, false},
      {"follow", C{C::ToggleFollowPlayhead{}}, false},
      {"settings modal", C{C::OpenSettings{}}, false},
      {"an edit nobody takes yet", C{C::SelectAll{}}, false},
  };
  // A blank groove: a score, nothing unsaved.
  const auto clean = [&] {
    // A case before may have left unsaved changes, which can hold NewBlank back as a pending
    // action; the second command then carries it out. With nothing pending it does nothing.
    app().run_commands({C{C::NewBlank{}}, C{C::RunPendingAction{}}});
    ASSERT_FALSE(app().dirty());
  };
  // Each command runs on three projects: an empty one, which must stay clean whatever the command,
  // then one with a score and one with audio alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clean();
    // Takes the content away without a command, so the flag is still clear when the case runs.
    app().session_mut() = engine::domain::SessionState{};
    run(c.command);
    EXPECT_FALSE(app().dirty()) << "empty project";
    clean();
    run(c.command);
    EXPECT_EQ(app().dirty(), c.dirty_with_content) << "score";
    clean();
    // Swaps the blank groove's score for audio, to show that either kind of content is enough.
    audio_only(5000);
    run(c.command);
    EXPECT_EQ(app().dirty(), c.dirty_with_content) << "audio";
  }
}

TEST_F(Dispatcher, ModalKinds) {
  run(C{C::OpenSettings{}});
  EXPECT_EQ(app().ui_state().modal, ModalKind::Settings);
  run(C{C::OpenAbout{}});  // replaces the open one
  EXPECT_EQ(app().ui_state().modal, ModalKind::About);
  run(C{C::OpenTempoDialog{}});  // no score: the fields keep their values
  EXPECT_EQ(app().ui_state().modal, ModalKind::Tempo);
  // These are the values the fields held before, since there is no score to read them from.
  EXPECT_EQ(app().ui_state().tempo_edit, (TempoEdit{120.0F, 4, 4}));
  score_only(4000);
  app().session_mut().score->tempoBpm = 97.5F;
  app().session_mut().score->timeSignature = {7, 8};
  run(C{C::OpenTempoDialog{}});
  // With a score the dialog takes over its tempo and time signature; the 97.5 arrives unrounded.
  EXPECT_EQ(app().ui_state().tempo_edit, (TempoEdit{97.5F, 7, 8}));
}

TEST_F(Dispatcher, DismissalsAndNoOps) {
  app().push_toast("one", arvel_kit::Tone::Success);
  app().push_toast("two", arvel_kit::Tone::Neutral);
  run(C{C::DismissToast{2}});
  EXPECT_EQ(toasts(), std::vector<std::string>{"two"});
  // None of the next four commands has anything to work on. They must neither start a job nor ask
  // for a file dialog, which the two checks after them confirm.
  run(C{C::Retranscribe{}});  // no decoded audio
  run(C{C::ExportPdf{}});     // no score
  run(C{C::CancelJob{}});     // no job
  run(C{C::RunPendingAction{}});
  EXPECT_FALSE(app().running_job());
  EXPECT_TRUE(dialog_requests_.empty());
  app().run_commands({});  // an empty queue still refreshes the status line
  EXPECT_EQ(app().status_text(), "Ready · Open audio file or .tmbx project — 100% offline");
  app().session_mut().score = drum_score::DrumScore{};
  // The score was written directly, so the line is still the old one: it is only worked out again
  // when commands run or a frame passes.
  EXPECT_EQ(app().status_text(), "Ready · Open audio file or .tmbx project — 100% offline");
  app().run_commands({});
  // A score without events still shows one bar, the least that status_line() counts.
  EXPECT_EQ(app().status_text(), "Untitled groove · 0 hits · 1 bars · 120 BPM");
}

TEST_F(Dispatcher, PreferencesAreWrittenAndTheThemeIsInstalledOnTheNextFrame) {
  // The first frame installs the default dark theme, so the change to light can be seen.
  frame();
  EXPECT_TRUE(arvel_kit::theme::for_ctx(ctx_).dark);
  // Raised from a view, these commands run when the frame commits, after its logic() has passed.
  // The request is new at once, but the theme is only installed by the logic of the next frame.
  raise({C{C::SetTheme{ThemeSetting::light}}, C{C::SetAccent{AccentSetting::teal}}, C{C::SetLocale{Locale::ko}},
         C{C::SetPaperStyle{PaperStyle::studio_ivory}}, C{C::ToggleFollowPlayhead{}}});
  EXPECT_EQ(app().current_theme_request(), 0x01010001u);
  frame();
  EXPECT_FALSE(arvel_kit::theme::for_ctx(ctx_).dark);
  // Read back from storage, so the test covers what was written and not just what the application
  // holds.
  const auto saved = settings::load();
  ASSERT_TRUE(saved.has_value() && saved->has_value());
  // Starts from the defaults and changes the five settings touched above, so the comparison also
  // fails if any other setting was altered.
  AppSettings want;
  want.theme = ThemeSetting::light;
  want.accent = AccentSetting::teal;
  want.locale = Locale::ko;
  want.paperStyle = PaperStyle::studio_ivory;
  want.autoScroll = false;
  EXPECT_EQ(**saved, want);
  EXPECT_EQ(app().settings(), want);
}

}  // namespace
}  // namespace app::state
