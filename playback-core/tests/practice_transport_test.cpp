// The render program's practice transport: voice tracks at the practice
// tempo, fades on pause, resume and seek, the glide of a speed change, and
// audio tracks stretched with their pitch kept.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render_program_support.hpp"
#include "signal_measures.hpp"
#include "voice_support.hpp"

namespace {

using namespace render_test;
namespace sm = signal_measures;
using voice_test::ramps;
using voice_test::RampVoices;

constexpr double kRate = 48000.0;

PlayerTrack voice_track(std::vector<player_track::voices::VoiceEvent> events, std::uint64_t frames) {
  return PlayerTrack::voice_track(ramps(std::move(events), frames), {});
}

MixState faded(double speed = 1.0) {
  MixState s = playing_state();
  s.fade_seconds = 0.005F;  // 240 frames
  s.speed = speed;
  return s;
}

// A hit at content frame 1000 is heard at output frame 1000 / speed, as
// long as it is, whatever the speed; a loop wrap finds the voices that ring
// at the loop start again.
TEST(PracticeVoices, AVoiceTrackPlaysItsHitsAtThePracticeTempo) {
  for (const double speed : {0.5, 1.0, 1.5}) {
    MixState s = playing_state();
    s.speed = speed;
    auto rig = make_rig({voice_track({{1000, 100}}, 20000)}, s);
    const auto out = rig.render(3000);
    const auto begins = static_cast<std::size_t>(std::ceil(1000.0 / speed));
    EXPECT_EQ(out[begins - 1], 0.0F) << speed;
    EXPECT_FLOAT_EQ(out[begins], RampVoices::level(0, 0)) << speed;
    EXPECT_FLOAT_EQ(out[begins + 99], RampVoices::level(0, 99)) << speed;
    EXPECT_EQ(out[begins + 100], 0.0F) << speed;
  }
  MixState looped = playing_state();
  looped.loop_frames = FrameRegion{1050, 2000};
  auto rig = make_rig({voice_track({{1000, 100}}, 20000)}, looped);
  const auto out = rig.render(2000 + 20);
  EXPECT_FLOAT_EQ(out[2000], RampVoices::level(0, 50));  // the wrap lands 50 frames into the hit
}

TEST(PracticeVoices, NewVoicesTakeTheirPlaceInARunningProgram) {
  auto rig = make_rig({constant(3000, 0.0F), voice_track({{100, 50}}, 3000)}, playing_state(2));
  (void)rig.render(1000);
  VoiceSwap swap;
  auto source = ramps({{1200, 40}, {1500, 10}}, 8000);
  swap.entries.push_back({1, PlayerTrack::voice_track(source, {}), player_track::voices::VoicePlayer::create(source)});
  rig.handles.voice_swap->post(std::move(swap));
  const auto out = rig.render(600);
  EXPECT_EQ(rig.program.total_frames(), 8000U);  // the new track is longer
  EXPECT_FLOAT_EQ(out[200], RampVoices::level(0, 0));
  EXPECT_FLOAT_EQ(out[500], RampVoices::level(1, 0));
  EXPECT_EQ(rig.program.tracks()[1].voice_source(), source);
}

// A pause fades out over the fade and then holds; a resume fades in from
// the place it stopped; each follows a smoothstep.
TEST(PracticeFades, PauseAndResumeFadeOutAndIn) {
  auto rig = make_rig({constant(100000, 0.5F)}, faded());
  (void)rig.render(1000);
  MixState paused = faded();
  paused.playing = false;
  rig.post(paused);
  const auto out = rig.render(400);
  EXPECT_FLOAT_EQ(out[0], 0.5F);
  EXPECT_NEAR(out[120], 0.25F, 0.01F);
  EXPECT_LT(out[238], 0.001F);
  for (std::size_t i = 240; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0F) << i;
  EXPECT_EQ(rig.program.position(), 1240.0);
  EXPECT_FALSE(rig.program.playing());
  EXPECT_GE(rig.program.transport()->quiet_frames(), 160U);

  rig.post(faded());
  const auto back = rig.render(300);
  EXPECT_EQ(back[0], 0.0F);
  EXPECT_NEAR(back[120], 0.25F, 0.01F);
  EXPECT_FLOAT_EQ(back[260], 0.5F);
  EXPECT_EQ(rig.program.transport()->quiet_frames(), 0U);
}

// A seek while heard fades out where it is, jumps, and fades in; the
// published position shows the target at once. Paused, it jumps at once.
TEST(PracticeFades, ASeekWhileHeardFadesAcrossTheJump) {
  std::vector<float> ramp(100000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 100000.0F;
  auto rig = make_rig({PlayerTrack::prepared({ramp, ramp}, {})}, faded());
  (void)rig.render(1000);
  rig.seek(50000);
  const auto out = rig.render(64);
  EXPECT_EQ(rig.program.transport()->played(), 50000U);
  EXPECT_NEAR(out[0], 0.01F, 1e-4F);  // still at frame 1000, fading
  const auto rest = rig.render(600);
  EXPECT_NEAR(rest[176 + 240 + 100], 0.5F + 340.0F / 100000.0F, 1e-4F);  // past the fade-in, at 50340
  EXPECT_NEAR(rig.program.position(), 50000.0 + 600 - 176, 1.0);

  MixState paused = faded();
  paused.playing = false;
  rig.post(paused);
  (void)rig.render(300);
  rig.seek(7000);
  rig.render(0);
  EXPECT_EQ(rig.program.position(), 7000.0);
}

// A live speed change glides to the new speed over the glide, linearly.
TEST(PracticeGlide, ASpeedChangeGlidesWhilePlaying) {
  MixState s = playing_state();
  s.glide_seconds = 0.01F;  // 480 frames
  auto rig = make_rig({constant(100000, 0.5F)}, s);
  (void)rig.render(100);
  s.speed = 0.5;
  rig.post(s);
  (void)rig.render(240);
  EXPECT_NEAR(rig.program.speed(), 0.75, 0.01);
  EXPECT_EQ(rig.program.speed_target(), 0.5);
  (void)rig.render(300);
  EXPECT_EQ(rig.program.speed(), 0.5);
  // Over the glide the position moved by its mean speed.
  EXPECT_NEAR(rig.program.position(), 100 + 480 * 0.75 + 60 * 0.5, 2.0);
  // Stopped, the speed changes at once.
  s.playing = false;
  s.speed = 1.5;
  rig.post(s);
  rig.render(0);
  EXPECT_EQ(rig.program.speed(), 1.5);
}

// Through the studio renderer with the pitch control set, the audio tracks
// keep their pitch at the speed; without it they sound pitched by the speed.
TEST(PracticeStretch, TheAudioTracksKeepTheirPitchWhileThePitchControlSaysSo) {
  const auto tone = sm::sine(440.0, kRate, 10 * 48000);
  for (const bool keep : {true, false}) {
    MixState s = playing_state();
    s.speed = 0.75;
    auto [program, handles] = RenderProgram::create(48000, {PlayerTrack::prepared({tone, tone}, {})}, s, 0);
    StudioRenderer renderer(std::move(program), 48000);
    renderer.pitch()->store(keep ? -12.0F * std::log2(0.75F) : 0.0F);
    std::vector<float> out, l(512), r(512);
    while (out.size() < 2 * 48000) {
      renderer.render(l, r);
      out.insert(out.end(), l.begin(), l.end());
    }
    EXPECT_EQ(renderer.program().stretching(), keep);
    const double hz = sm::frequency(out, 24000, out.size(), kRate);
    EXPECT_NEAR(sm::cents(hz, keep ? 440.0 : 330.0), 0.0, 5.0) << keep;
  }
}

// Changing between reading the tracks and stretching them crossfades, and
// back at speed 1 with the pitch control at 0 it reads them again.
TEST(PracticeStretch, ChangingToAndFromStretchingIsSeamless) {
  const auto tone = sm::sine(440.0, kRate, 20 * 48000);
  MixState s = playing_state();
  s.glide_seconds = 0.05F;
  auto [program, handles] = RenderProgram::create(48000, {PlayerTrack::prepared({tone, tone}, {})}, s, 0);
  StudioRenderer renderer(std::move(program), 48000);
  std::vector<float> out, l(512), r(512);
  const auto render = [&](std::size_t blocks) {
    for (std::size_t b = 0; b < blocks; ++b) {
      renderer.render(l, r);
      out.insert(out.end(), l.begin(), l.end());
    }
  };
  render(20);
  // The order of the engine: toward a slower speed the pitch goes first.
  renderer.pitch()->store(-12.0F * std::log2(0.75F));
  render(1);
  s.speed = 0.75;
  handles.mix_state->post(s);
  render(60);
  EXPECT_TRUE(renderer.program().stretching());
  // Back toward 1 the speed goes first, the pitch after; stretching lasts the glide.
  s.speed = 1.0;
  handles.mix_state->post(s);
  render(1);
  renderer.pitch()->store(0.0F);
  render(1);
  EXPECT_TRUE(renderer.program().stretching());
  render(30);
  EXPECT_FALSE(renderer.program().stretching());
  EXPECT_LE(sm::largest_step(out, 1, out.size()), 2.0 * sm::sine_slope(0.5, 440.0, kRate));
}

}  // namespace
