// The transport bar on the real application object: its readout, the
// practice speeds, the commands of its buttons and selects, what a running
// job or a narrow window changes, and the analysis popover.

#include <gtest/gtest.h>

#include "app_views/workspace/toolbar.hpp"
#include "workspace_fixture.hpp"

namespace app::views::workspace::toolbar {
namespace {

using gui_core::Rect;
using gui_core::Vec2;
using state::Command;

// Checks the transport bar at two levels. The pure functions nearest_speed and display_texts are
// called directly, while the other tests draw the bar through the shared fixture and click on
// painted text or on the 34 by 34 squares. A click raises commands that the real application
// carries out, so a test can look at both the command and the session it leaves behind. Tests put
// their state into the session, let show_bar draw one frame and drop earlier commands, and draw
// again whenever a click or a state change must become visible.
TEST(PracticeSpeeds, TheNearestEntryAndTheLowerOnATie) {
  // 1.375 lies halfway between 1.25 and 1.50, and 1.2 halfway between 1.15 and 1.25; each goes to
  // the lower entry. Values beyond the ends, such as 2.0 and 0.1, still get an entry instead of an
  // index out of range.
  const std::pair<double, std::string_view> cases[] = {
      {0.9, "0.85\u00d7"}, {2.0, "1.50\u00d7"}, {0.1, "0.50\u00d7"}, {0.75, "0.75\u00d7"},
      {1.0, "1.00\u00d7"}, {1.2, "1.15\u00d7"}, {0.575, "0.50\u00d7"}, {1.375, "1.25\u00d7"},
  };
  for (const auto& [speed, label] : cases) EXPECT_EQ(PRACTICE_SPEEDS[nearest_speed(speed)].label, label) << speed;
}

class Toolbar : public test_support::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    start();
    frame();
  }
  // The bar across `width` points; `edit` changes the view model it is given.
  void show_bar(float width, std::function<void(state::ViewModel&)> edit = {}) {
    width_ = width;
    // The callback runs again on later frames, after show_bar has returned, so it holds its own
    // copy of edit.
    show(Rect{{0, 0}, {width, 46}}, [edit](gui_core::Ui& ui, const state::ViewModel& model, state::UiState&,
                                           state::CommandList& out) {
      // Edits touch a copy made anew each frame. The bar can thus be shown a running job while the
      // application itself has none, and commands still reach the real session.
      state::ViewModel m = model;
      if (edit) edit(m);
      toolbar::show(ui, m, arvel_kit::theme::for_ui(ui), out);
    });
    // Text and boxes can be located only once a frame has painted them; forgetting afterwards
    // makes each test count its commands from here.
    frame();
    forget();
  }
  // Replaces the score with one that has no events. The length is set by hand, not derived from
  // hits.
  void score(float bpm, std::uint64_t length, std::uint8_t numerator = 4, std::uint8_t denominator = 4) {
    auto& s = app().session_mut();
    s.score = drum_score::DrumScore{};
    s.score->tempoBpm = bpm;
    s.score->durationMs = length;
    s.score->timeSignature = {numerator, denominator};
  }
  // Builds the model at the time of the call, so session changes made just before are included
  // without drawing a frame.
  DisplayTexts texts(bool compact, std::function<void(state::ViewModel&)> edit = {}) {
    state::ViewModel m = state::ViewModel::build(app(), {});
    if (edit) edit(m);
    return display_texts(m, compact);
  }
  void click_text(std::string_view text) {
    const auto at = text_centre(text);
    // A failed assertion leaves only this helper; the calling test goes on, without the click.
    ASSERT_TRUE(at) << text;
    click(*at);
  }
  // The rightmost square control.
  Vec2 sensitivity_button() const { return boxes({34, 34}).back(); }

  float width_ = 0.0F;
};

TEST_F(Toolbar, TheReadoutShowsPositionTempoAtPracticeSpeedAndTime) {
  score(120, 16000);
  auto& s = app().session_mut();
  s.speed = 0.75;
  s.playbackPositionMs = 4750;  // bar 3, beat 2.5
  DisplayTexts d = texts(false);
  // At 120 BPM a beat lasts 500 ms and a 4/4 bar 2000 ms. 4750 ms is two bars and 750 ms, which is
  // 1.5 beats past beat 1. The practice speed scales the tempo text (120 * 0.75 = 90) but not the
  // position.
  EXPECT_EQ(d.position, "BAR 03\u00b72.5");
  EXPECT_EQ(d.tempo, "90 BPM \u00b7 4/4");
  // Tenths are cut, not rounded: 4750 ms reads 04.7.
  EXPECT_EQ(d.third, "00:04.7 / 00:16.0");
  d = texts(true);
  EXPECT_EQ(d.tempo, "90 BPM");
  EXPECT_EQ(d.third, "00:04.7");

  score(90, 8000, 6, 8);
  s.speed = 1.0;
  s.audioMetadata = engine::domain::AudioMetadata{};
  s.audioMetadata->durationMs = 65300;
  EXPECT_EQ(texts(false).tempo, "90 BPM \u00b7 6/8");
  // The total now comes from the 65300 ms of audio, not from the 8000 ms score.
  EXPECT_EQ(texts(false).third, "00:04.7 / 01:05.3");

  s.score.reset();
  s.audioMetadata.reset();
  s.playbackPositionMs = 0;
  s.speed = 1.25;
  // With neither score nor audio the readout falls back to 120 BPM in 4/4, here times 1.25, and to
  // a total of zero.
  d = texts(false);
  EXPECT_EQ(d.position, "BAR 01\u00b71.0");
  EXPECT_EQ(d.tempo, "150 BPM \u00b7 4/4");
  EXPECT_EQ(d.third, "00:00.0 / 00:00.0");

  // Job progress takes the place of the time in the third readout.
  d = texts(false, [](state::ViewModel& m) {
    m.job_running = true;
    m.job_progress = 0.37F;
  });
  EXPECT_EQ(d.third, "AI 37%");
}

TEST_F(Toolbar, TransportButtonsRaiseTheirCommandsAndPlayTheDemo) {
  app().run_commands({Command{Command::OpenDemo{}}});
  show_bar(1400);
  click_text("Play");
  EXPECT_EQ(raised<Command::TogglePlay>().size(), 1U);
  EXPECT_TRUE(app().session().playing);
  const std::uint64_t from = app().session().playbackPositionMs;
  EXPECT_TRUE(pump_until([&] { return app().session().playbackPositionMs > from + 100; }));
  // The button's label depends on the playing state, so Pause has to be painted before it can be
  // clicked.
  frame();
  click_text("Pause");
  EXPECT_FALSE(app().session().playing);

  // Stop, jump, loop, click and the sensitivity button, left to right.
  const std::vector<Vec2> icons = boxes({34, 34});
  // Guards the fixed indices below; a control added or removed would shift them.
  ASSERT_EQ(icons.size(), 5U);
  // Returns the whole centre point, not just its x.
  const auto icon_x = [&](std::size_t i) { return icons[i]; };
  // Jump goes to the start of an enabled loop, 3000 ms here, and to 0 once the loop is disabled.
  // The region itself stays, so the Loop button can enable it again.
  app().session_mut().loopRegion = engine::domain::LoopRegion{3000, 5000, true};
  click(icon_x(1));  // Jump
  ASSERT_TRUE(last<Command::Seek>());
  EXPECT_EQ(last<Command::Seek>()->time_ms, 3000U);
  app().session_mut().loopRegion->enabled = false;
  click(icon_x(1));
  EXPECT_EQ(last<Command::Seek>()->time_ms, 0U);
  click(icon_x(2));  // Loop
  EXPECT_EQ(raised<Command::ToggleLoop>().size(), 1U);
  EXPECT_TRUE(app().session().loopRegion->enabled);
  click(icon_x(0));  // Stop
  EXPECT_EQ(raised<Command::StopPlayback>().size(), 1U);
  click(icon_x(3));  // Click
  EXPECT_TRUE(app().session().metronomeEnabled);
}

// The labels are still painted, so the click does land on Play; the disabled button just raises
// nothing.
TEST_F(Toolbar, WithoutContentTheTransportIsDisabled) {
  show_bar(1400);
  click_text("Play");
  EXPECT_TRUE(raised<Command::TogglePlay>().empty());
  EXPECT_TRUE(text_centre("BAR 01\u00b71.0"));
  EXPECT_TRUE(text_centre("120 BPM \u00b7 4/4"));
}

TEST_F(Toolbar, TheSpeedSelectPicksAPracticeSpeedAndTheReadoutFollows) {
  score(120, 16000);
  // 0.9 is not a practice speed. The select shows the nearest entry, 0.85, while the session keeps
  // 0.9 until an entry is picked.
  app().session_mut().speed = 0.9;
  show_bar(1400);
  click_text("0.85\u00d7");
  // The list is painted only after the first click has opened it.
  frame();
  click_text("0.75\u00d7");
  ASSERT_TRUE(last<Command::SetSpeed>());
  EXPECT_DOUBLE_EQ(last<Command::SetSpeed>()->factor, 0.75);
  EXPECT_DOUBLE_EQ(app().session().speed, 0.75);
  frame();
  EXPECT_TRUE(text_centre("90 BPM \u00b7 4/4"));
}

TEST_F(Toolbar, TheTempoTextOpensTheTempoDialogOnlyWithAScore) {
  show_bar(1400);
  click_text("120 BPM \u00b7 4/4");
  EXPECT_TRUE(raised<Command::OpenTempoDialog>().empty());
  score(100, 8000);
  // The bar reads the session on every frame, so a score added after show_bar needs only a redraw.
  frame();
  click_text("100 BPM \u00b7 4/4");
  EXPECT_EQ(raised<Command::OpenTempoDialog>().size(), 1U);
  EXPECT_EQ(app().ui_state().modal, state::ModalKind::Tempo);
}

TEST_F(Toolbar, ClickGridAndQuantize) {
  score(120, 8000);
  show_bar(1400);
  click_text("1/16");
  frame();
  click_text("1/8T");
  ASSERT_TRUE(last<Command::SetQuantizeGrid>());
  EXPECT_EQ(last<Command::SetQuantizeGrid>()->grid, drum_score::QuantizeGrid::eighth_triplet);
  // The choice is stored as the label text in the options, while the command carries the enum
  // value.
  EXPECT_EQ(app().session().analysisOptions.quantization, "1/8T");
  frame();
  click_text("Quantize");
  EXPECT_EQ(raised<Command::QuantizeScore>().size(), 1U);
}

TEST_F(Toolbar, ARunningJobDisablesQuantizeAndTranscribe) {
  score(120, 8000);
  // Only the drawn model has a job, so it is the bar itself that must hold the commands back.
  show_bar(1400, [](state::ViewModel& m) {
    m.job_running = true;
    m.job_progress = 0.37F;
  });
  EXPECT_TRUE(text_centre("AI 37%"));
  click_text("Quantize");
  click_text("Transcribe Audio");
  EXPECT_TRUE(raised<Command::QuantizeScore>().empty());
  EXPECT_TRUE(raised<Command::OpenAudio>().empty());
}

// The demo counts as content for playback, yet the button offers to open an audio file instead of
// transcribing again.
TEST_F(Toolbar, TheDemoIsNeverRetranscribed) {
  app().run_commands({Command{Command::OpenDemo{}}});
  show_bar(1400);
  EXPECT_FALSE(text_centre("Re-Transcribe Audio"));
  click_text("Transcribe Audio");
  ASSERT_TRUE(last<Command::OpenAudio>());
  EXPECT_FALSE(last<Command::OpenAudio>()->stem);
  EXPECT_TRUE(raised<Command::Retranscribe>().empty());
}

TEST_F(Toolbar, DecodedAudioIsRetranscribed) {
  score(120, 8000);
  auto& s = app().session_mut();
  s.audioMetadata = engine::domain::AudioMetadata{};
  s.audioMetadata->durationMs = 8000;
  // No samples are decoded here; the flag is set in the drawn model to go with the metadata in the
  // session.
  show_bar(1400, [](state::ViewModel& m) { m.audio_loaded = true; });
  click_text("Re-Transcribe Audio");
  EXPECT_EQ(raised<Command::Retranscribe>().size(), 1U);
}

TEST_F(Toolbar, TheSeparationSwitchFlipsTheOption) {
  score(120, 8000);
  show_bar(1400);
  // The switch inverts the current value, so the test depends on separation being on at the start.
  ASSERT_TRUE(app().session().analysisOptions.autoSeparate);
  click_text("Separate Drums (HTDemucs)");
  ASSERT_TRUE(last<Command::SetAutoSeparate>());
  EXPECT_FALSE(last<Command::SetAutoSeparate>()->enabled);
  EXPECT_FALSE(app().session().analysisOptions.autoSeparate);
}

TEST_F(Toolbar, ANarrowBarDropsTheMetreTheLengthTheSwitchAndTheQuantizeLabel) {
  score(120, 8000);
  show_bar(1200);
  EXPECT_TRUE(text_centre("120 BPM"));
  EXPECT_TRUE(text_centre("00:00.0"));
  EXPECT_FALSE(text_centre("00:00.0 / 00:08.0"));
  EXPECT_FALSE(text_centre("Separate Drums (HTDemucs)"));
  EXPECT_FALSE(text_centre("Quantize"));
  EXPECT_TRUE(text_centre("Transcribe Audio"));
}

TEST_F(Toolbar, TheAnalysisPopoverEditsCopiesAndRestoresTheOptionsDefaults) {
  score(120, 8000);
  auto& options = app().session_mut().analysisOptions;
  // Both values start away from their defaults, 0.62 and 0.85, so that a restore can be told from
  // no change.
  options.sensitivity = 0.3F;
  options.quantizeStrength = 0.4F;
  show_bar(1400);
  click(sensitivity_button());
  frame();
  const auto label = text_centre("Onset Sensitivity");
  ASSERT_TRUE(label);
  // The slider's track runs 27.5 points below the label's line.
  const Vec2 track{label->x + 60.0F, label->y + 20.0F};
  // This click is also the first half of the double-click below, so the pointer must stay on the
  // same point.
  click(track);
  ASSERT_TRUE(last<Command::SetSensitivity>());
  EXPECT_NE(app().session().analysisOptions.sensitivity, 0.3F);
  // The popover stays open after a click inside it; a double-click restores the default.
  press_at(track);
  release_at(track);
  EXPECT_FLOAT_EQ(last<Command::SetSensitivity>()->value, 0.62F);
  EXPECT_FLOAT_EQ(app().session().analysisOptions.sensitivity, 0.62F);

  const auto strength = text_centre("Quantize Strength");
  ASSERT_TRUE(strength);
  const Vec2 strength_track{strength->x + 60.0F, strength->y + 20.0F};
  click(strength_track);
  press_at(strength_track);
  release_at(strength_track);
  EXPECT_FLOAT_EQ(app().session().analysisOptions.quantizeStrength, 0.85F);

  // A click elsewhere closes it.
  click({700, 300});
  frame();
  EXPECT_FALSE(text_centre("Onset Sensitivity"));
  // Changing the analysis options does not mark the project as modified.
  EXPECT_FALSE(app().dirty());
}

}  // namespace
}  // namespace app::views::workspace::toolbar
