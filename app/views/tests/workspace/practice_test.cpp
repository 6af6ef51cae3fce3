// Practising through the workspace views and keys with the real playback
// engine on the fake audio device: a looped bar at 0.75x with the click and
// the accompaniment, the click and the speed as the engine renders them.

#include <gtest/gtest.h>

#include <cstring>

#include "app_state/catalog.hpp"
#include "app_views/workspace/keys.hpp"
#include "app_views/workspace/mixer.hpp"
#include "app_views/workspace/toolbar.hpp"
#include "app_views/workspace/waveform.hpp"
#include "workspace_fixture.hpp"

namespace app::views::workspace {
namespace {

using gui_core::Rect;
using gui_core::Vec2;
using state::Command;
using namespace std::chrono_literals;

constexpr Rect kToolbar{{0, 0}, {1600, 46}};
constexpr Rect kWaveform{{0, 60}, {1100, 180}};
constexpr Rect kMixer{{1200, 200}, {1600, 520}};

class Practice : public test_support::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    start();
    frame();
    show(Rect{{0, 0}, {1600, 1000}},
         [](gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view, state::CommandList& out) {
           const arvel_kit::i18n::Catalog catalog = state::app_catalog(model.language);
           const arvel_kit::Theme theme = arvel_kit::theme::for_ui(ui);
           // Past the start screen, as choosing the demo there leaves it; the
           // keys first, as the root view runs them.
           view.start_screen = false;
           handle_editing_keys(ui, model, view, out);
           ui.child(kToolbar, [&](gui_core::Ui& c) { toolbar::show(c, model, theme, out); });
           ui.child(kWaveform, [&](gui_core::Ui& c) { waveform::show(c, model, view.loop_anchor, out); });
           ui.child(kMixer, [&](gui_core::Ui& c) { mixer::show(c, model, catalog, theme, out); });
         });
    frame();
  }
  void click_text(std::string_view text) {
    const auto at = text_centre(text);
    ASSERT_TRUE(at) << text;
    click(*at);
  }
  // Stop, jump, loop, click and sensitivity.
  std::vector<Vec2> toolbar_squares() const { return boxes({34, 34}); }
  // The stream the engine opened after `before` streams existed, and the
  // frames it has rendered so far.
  std::shared_ptr<device_core::FakeStreamControl> play_stream(std::size_t before) {
    return backend_->wait_for_stream(before, std::chrono::duration_cast<std::chrono::milliseconds>(state::test_support::kTimeout));
  }
  static std::uint64_t frames_of(const device_core::FakeStreamControl& s) {
    return s.written().size() / (sizeof(float) * s.request.channels);
  }
  // What the fake device keeps of a stream's samples.
  static constexpr std::size_t kWrittenCap = 16U << 20;
  // Frames where a sound begins after at least 50 ms of silence, on the first channel.
  static std::vector<std::uint64_t> onsets(const device_core::FakeStreamControl& s) {
    const std::vector<std::byte> w = s.written();
    const std::size_t channels = s.request.channels;
    const std::uint64_t quiet_frames = s.request.sample_rate / 20;
    std::vector<std::uint64_t> out;
    std::uint64_t quiet = quiet_frames;
    bool armed = false;
    std::uint64_t rising = 0;  // where a sound left the silence, while armed
    for (std::uint64_t f = 0; (f + 1) * channels * sizeof(float) <= w.size(); ++f) {
      float v = 0.0F;
      std::memcpy(&v, w.data() + f * channels * sizeof(float), sizeof v);
      const float a = std::fabs(v);
      if (a >= 1e-3F && quiet >= quiet_frames) {
        armed = true;
        rising = f;
      }
      if (armed && a > 0.02F) {
        out.push_back(rising);
        armed = false;
      }
      quiet = a < 1e-3F ? quiet + 1 : 0;
    }
    return out;
  }
  static bool sounds(const device_core::FakeStreamControl& s, std::size_t from_byte) {
    const std::vector<std::byte> w = s.written();
    for (std::size_t i = from_byte; i + sizeof(float) <= w.size(); i += sizeof(float)) {
      float v = 0.0F;
      std::memcpy(&v, w.data() + i, sizeof v);
      if (std::fabs(v) > 1e-4F) return true;
    }
    return false;
  }
};

TEST_F(Practice, ALoopedBarAtThreeQuartersSpeedWithTheClickAndTheAccompaniment) {
  app().run_commands({Command{Command::OpenDemo{}}});
  frame();
  const engine::domain::SessionState& s = app().session();
  const double bar = drum_score::bar_duration(*s.score).second;
  const double length = static_cast<double>(waveform::length_ms(s));

  // Bar 2 as the loop, Shift-dragged on the waveform; its plot starts 41 points in.
  const float plot_left = kWaveform.min.x + 41.0F;
  const float plot_w = kWaveform.max.x - 4.0F - plot_left;
  auto x_of = [&](double ms) { return plot_left + static_cast<float>(ms / length) * plot_w; };
  const float y = kWaveform.min.y + 40.0F;
  drag({x_of(bar), y}, {x_of(2 * bar), y}, gui_core::Modifiers::shift_only());
  ASSERT_TRUE(s.loopRegion && s.loopRegion->enabled);
  const engine::domain::LoopRegion loop = *s.loopRegion;
  EXPECT_NEAR(static_cast<double>(loop.startMs), bar, 40.0);
  EXPECT_NEAR(static_cast<double>(loop.endMs), 2 * bar, 40.0);

  click_text("1.00\u00d7");
  frame();
  click_text("0.75\u00d7");
  EXPECT_DOUBLE_EQ(s.speed, 0.75);
  // The click, then the accompaniment alone.
  click(toolbar_squares().at(3));
  EXPECT_TRUE(s.metronomeEnabled);
  click_text("No Drums");
  EXPECT_TRUE(engine::domain::MixerPreset(engine::domain::MixerPreset::no_drums).is_active(s));

  const std::size_t streams = backend_->streams().size();
  key(gui_core::Key::Space);
  ASSERT_TRUE(s.playing);
  const auto stream = play_stream(streams);
  ASSERT_TRUE(stream);
  // Playback starts at the loop, runs through the bar and comes back.
  std::uint64_t previous = s.playbackPositionMs;
  bool reached_end = false;
  bool wrapped = false;
  ASSERT_TRUE(pump_until([&] {
    const std::uint64_t now = s.playbackPositionMs;
    EXPECT_GE(now + 60, loop.startMs);
    EXPECT_LE(now, loop.endMs + 60);
    if (now + 150 >= loop.endMs) reached_end = true;
    if (reached_end && now + 500 < previous) wrapped = true;
    previous = now;
    return wrapped;
  }));
  EXPECT_TRUE(sounds(*stream, 0));
  EXPECT_TRUE(s.playing);
}

TEST_F(Practice, TheClickReachesTheEngine) {
  // A score alone with its synth muted: only the click can sound.
  auto& session = app().session_mut();
  session.score = engine::domain::blank_score("Silence", 8, 120.0F);
  app().run_commands({Command{Command::ToggleSynthMute{}}});
  frame();
  std::size_t streams = backend_->streams().size();
  click_text("Play");
  auto stream = play_stream(streams);
  ASSERT_TRUE(stream);
  ASSERT_TRUE(pump_until([&] { return app().session().playbackPositionMs > 1500; }));
  EXPECT_FALSE(sounds(*stream, 0));

  click(toolbar_squares().at(3));
  ASSERT_TRUE(app().session().metronomeEnabled);
  const std::size_t from = stream->written().size();
  ASSERT_TRUE(pump_until([&] { return stream->written().size() > from + 48000 * 8 * 2; }));
  EXPECT_TRUE(sounds(*stream, from));
}

TEST_F(Practice, TheSpeedReachesTheEngine) {
  // Short hits a second apart: played at a speed, they come 1 / speed seconds apart.
  for (const double speed : {1.0, 0.75}) {
    auto& session = app().session_mut();
    session.score = engine::domain::blank_score("Pulse", 8, 120.0F);
    for (std::uint64_t i = 0; i < 8; ++i) {
      drum_score::DrumScoreEvent e;
      e.id = "p" + std::to_string(i);
      e.timestampMs = i * 1000;
      e.piece = drum_score::DrumKitPiece::closed_hat;
      e.velocity = 127;
      session.score->events.push_back(e);
    }
    session.playbackPositionMs = 0;
    app().send_score_to_playback();
    frame();
    click_text("1.00\u00d7");
    frame();
    click_text(toolbar::PRACTICE_SPEEDS[toolbar::nearest_speed(speed)].label);
    ASSERT_DOUBLE_EQ(app().session().speed, speed);
    const std::size_t streams = backend_->streams().size();
    click_text("Play");
    const auto stream = play_stream(streams);
    ASSERT_TRUE(stream);
    const double rate = stream->request.sample_rate;
    // The score is synthesised before the first sound (slowly in a sanitizer
    // build); the device plays silence until the position moves.
    ASSERT_TRUE(pump_until([&] { return app().session().playbackPositionMs > 0; }));
    std::vector<std::uint64_t> at;
    ASSERT_TRUE(pump_until([&] {
      at = onsets(*stream);
      return at.size() >= 3 || stream->written().size() >= kWrittenCap;
    }));
    ASSERT_GE(at.size(), 3U) << speed;
    EXPECT_NEAR(static_cast<double>(at[2] - at[1]) / rate, 1.0 / speed, 0.01) << speed;
    click_text("Pause");
    app().run_commands({Command{Command::StopPlayback{}}});
    frame();
  }
}

}  // namespace
}  // namespace app::views::workspace
