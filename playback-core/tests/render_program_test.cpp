/*
 * Drives render programs offline on a single thread: the tests build tracks with known sample
 * values, render a counted number of frames and compare the output and the program's state with
 * worked-out numbers. Mix states and seeks posted through a rig take effect in the next render
 * call, and a call for zero frames is enough, so many tests post, call render(0) and then inspect
 * the program. The factory tests pass a recording start-up sender and read the result from a
 * shared report slot. The last tests wrap the program in the studio renderer to check buffer
 * lengths, the float mode and gain smoothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render_program_support.hpp"

using namespace render_test;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(RenderProgramBuild, StartFrameAndLength) {
  // A start frame beyond the content is pulled back to the last frame, here 99 of 100. An empty
  // program has no last frame and starts at 0.
  EXPECT_EQ(make_rig({constant(100, 0.5F)}, playing_state(), 48000, 1000).program.position(), 99.0);
  EXPECT_EQ(make_rig({constant(100, 0.5F)}, playing_state(), 48000, 40).program.position(), 40.0);
  auto empty = make_rig({}, playing_state(0), 48000, 1000);
  EXPECT_EQ(empty.program.total_frames(), 0U);
  EXPECT_EQ(empty.program.position(), 0.0);
  // The program is as long as its longest track.
  EXPECT_EQ(make_rig({constant(100, 0), constant(300, 0)}, playing_state(2)).program.total_frames(), 300U);
}

// Gains above 4 come down to 4, negative ones go up to 0, and NaN or missing entries become 1.
// Current equals target from the start, so the first state applies at once instead of being
// smoothed in.
TEST(RenderProgramBuild, FirstMixStateIsClamped) {
  MixState first;
  first.track_gains = {7.5F, kNaN};
  first.master_gain = -1.0F;
  std::vector<PlayerTrack> tracks;
  for (int i = 0; i < 4; ++i) tracks.push_back(constant(10, 0));
  auto rig = make_rig(std::move(tracks), first, 44100);
  const auto gains = rig.program.track_gains();
  const float expected[] = {4.0F, 1.0F, 1.0F, 1.0F};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(gains[k].current, expected[k]);
    EXPECT_EQ(gains[k].target, expected[k]);
  }
  EXPECT_EQ(rig.program.master_gain().current, 0.0F);
  // The time constant is 0.015 s, which is 0.015 * 44100 = 661.5 frames.
  EXPECT_NEAR(gains[0].coefficient, 1.0 - std::exp(-1.0 / 661.5), 1e-7);
  EXPECT_NEAR(gains[0].coefficient, 0.0015106, 1e-6);
  // A rate of 0 is treated as 1, which avoids a division by zero.
  EXPECT_EQ(gain_coefficient(0), 1.0F - std::exp(-1.0F / 0.015F));
}

// Speed is held to 0.25..2 and NaN becomes 1. Ramps are capped at 0.1 s, so 0.5 s gives 4800
// frames at 48000 Hz, while negative, NaN and infinite lengths mean no ramp at all.
TEST(RenderProgramBuild, SpeedAndRampRules) {
  const struct {
    double speed;
    float ramp_seconds;
    double want_speed, want_ramp;
  } cases[] = {
      {3.0, 0.004F, 2.0, 0.004F * 48000.0}, {0.1, 0.5F, 0.25, 0.1 * 48000},
      {std::nan(""), 0.0F, 1.0, 0.0},      {1.0, -1.0F, 1.0, 0.0},
      {1.0, kNaN, 1.0, 0.0},               {1.0, std::numeric_limits<float>::infinity(), 1.0, 0.0},
  };
  for (const auto& c : cases) {
    MixState s = playing_state();
    s.speed = c.speed;
    s.ramp_seconds = c.ramp_seconds;
    auto rig = make_rig({constant(10, 0)}, s);
    EXPECT_EQ(rig.program.speed(), c.want_speed);
    EXPECT_NEAR(rig.program.ramp(), c.want_ramp, 1e-6);
    // A later mix state follows the same rules.
    auto later = make_rig({constant(10, 0)}, playing_state());
    later.post(s);
    later.render(0);
    EXPECT_EQ(later.program.speed(), c.want_speed);
    EXPECT_NEAR(later.program.ramp(), c.want_ramp, 1e-6);
  }
  EXPECT_NEAR(make_rig({constant(10, 0)}, [] {
                MixState s = playing_state();
                s.ramp_seconds = 0.004F;
                return s;
              }()).program.ramp(),
              192.0, 1e-4);
}

// Effects stop at 64 units: track 63 is the last to have one, and tracks 64 to 69 have none. Code
// that indexes the settings by track must respect that bound.
TEST(RenderProgramBuild, EffectsUnitsForTheFirst64Tracks) {
  std::vector<PlayerTrack> tracks;
  for (int i = 0; i < 70; ++i) tracks.push_back(constant(4, 0.1F));
  auto rig = make_rig(std::move(tracks), playing_state(70));
  EXPECT_EQ(rig.program.effects_units(), 64U);
  EXPECT_EQ(rig.handles.effects_settings.size(), 64U);
  EXPECT_TRUE(rig.program.has_effects(63));
  EXPECT_FALSE(rig.program.has_effects(64));
}

TEST(RenderProgramRender, EmptyCallTakesMixStateSeekAndPublishes) {
  auto rig = make_rig({constant(1000, 0.5F)}, playing_state());
  MixState paused = playing_state();
  paused.playing = false;
  paused.speed = 1.25;
  rig.post(paused);
  rig.seek(400);
  rig.render(0);
  EXPECT_FALSE(rig.program.playing());
  EXPECT_EQ(rig.program.speed(), 1.25);
  // The seek is taken and published although the same call also paused the program and rendered no
  // frames.
  EXPECT_EQ(rig.program.transport()->played(), 400U);
}

TEST(RenderProgramRender, StoppedIsSilentAndFrozen) {
  MixState s = playing_state();
  s.playing = false;
  auto rig = make_rig({constant(1000, 0.5F)}, s, 48000, 100);
  for (float v : rig.render(64)) EXPECT_EQ(v, 0.0F);
  EXPECT_EQ(rig.program.position(), 100.0);
}

TEST(RenderProgramRender, LoopWithEdgeRamp) {
  // 176-frame ramp: 0.004 s at 44000 Hz.
  MixState s = playing_state();
  s.loop_frames = FrameRegion{1000, 3000};
  s.ramp_seconds = 0.004F;
  auto rig = make_rig({constant(10000, 0.5F)}, s, 44000, 1000);
  const auto out = rig.render(2000);
  // Turns a track frame into a gain: rendering began at frame 1000, and dividing by the constant
  // sample 0.5 leaves the ramp alone.
  auto v = [&](std::size_t frame) { return out[frame - 1000] / 0.5F; };
  EXPECT_EQ(v(1000), 0.0F);
  // Frame 1088 is 88 frames into the 176-frame ramp, where the smoothstep is exactly one half.
  EXPECT_NEAR(v(1088), 0.5F, 1e-4);  // halfway up the smoothstep
  EXPECT_GT(v(1175), 0.99F);
  EXPECT_LT(v(1175), 1.0F);
  EXPECT_FLOAT_EQ(v(1177), 1.0F);
  EXPECT_FLOAT_EQ(v(2000), 1.0F);
  EXPECT_FLOAT_EQ(v(2822), 1.0F);
  EXPECT_LT(v(2824), 1.0F);
  // The fade-out mirrors the fade-in: the last frame of the loop is silent just as its first one
  // is, and frame 2823, 176 frames earlier, is the last at full gain.
  EXPECT_EQ(v(2999), 0.0F);
  // Frame 3000 plays frame 1000 again.
  EXPECT_EQ(rig.program.position(), 3000.0);
  EXPECT_EQ(rig.render(1)[0], 0.0F);
  EXPECT_EQ(rig.program.position(), 1001.0);

  // A seek past the loop end is folded into the loop: 1000 + (3500 - 1000) % 2000 = 1500.
  rig.seek(3500);
  rig.render(0);
  EXPECT_EQ(rig.program.position(), 1500.0);
}

TEST(RenderProgramRender, LoopsThatDoNotApply) {
  const struct {
    FrameRegion loop;
    std::uint64_t content;
    double after;  // position after 1200 frames from frame 0
  } cases[] = {
      {{100, 50000}, 1000, 300.0},  // the content end is the loop end
      {{500, 500}, 2000, 1200.0},   // start = end: ignored
      {{800, 400}, 2000, 1200.0},   // start > end: ignored
      {{3000, 4000}, 2000, 1200.0},  // start beyond the content: ignored
  };
  // In the first case frames 0 to 999 play, then 200 more from frame 100, which ends at 300. With
  // an ignored loop the position simply reaches 1200, inside the 2000 frames of content.
  for (const auto& c : cases) {
    MixState s = playing_state();
    s.loop_frames = c.loop;
    auto rig = make_rig({constant(c.content, 0.5F)}, s);
    rig.render(1200);
    EXPECT_EQ(rig.program.position(), c.after) << c.loop.start << ".." << c.loop.end;
  }
}

TEST(RenderProgramRender, SpeedAdvancesThePositionAndInterpolates) {
  std::vector<float> ramp(1000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 1000.0F;
  MixState s = playing_state();
  s.speed = 0.5;
  auto rig = make_rig({PlayerTrack::prepared({ramp, ramp}, {})}, s);
  const auto slow = rig.render(4);
  // The second output frame reads position 0.5, halfway between the samples 0 and 0.001.
  EXPECT_FLOAT_EQ(slow[1], 0.0005F);
  EXPECT_EQ(rig.program.position(), 2.0);
  s.speed = 2.0;
  rig.post(s);
  rig.render(10);
  // Changing the speed keeps the position: 2 + 10 * 2 = 22.
  EXPECT_EQ(rig.program.position(), 22.0);
}

TEST(RenderProgramRender, EndSilencesTheRestAndAPlayRestarts) {
  auto rig = make_rig({constant(100, 0.5F)}, playing_state(), 48000, 90);
  // One 20-frame block, so the end falls in the middle of a call and the call has to fill the
  // remaining ten frames with zeros itself.
  const auto out = rig.render(20, 20);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], 0.5F);
  for (int i = 10; i < 20; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], 0.0F);
  EXPECT_TRUE(rig.program.ended());
  EXPECT_FALSE(rig.program.playing());
  EXPECT_TRUE(rig.program.transport()->has_ended());
  EXPECT_EQ(rig.program.transport()->played(), 100U);

  // After the end, a posted state that plays starts again from frame 0, so four frames later the
  // position is 4.
  rig.post(playing_state());
  const auto again = rig.render(4, 4);
  EXPECT_EQ(again[0], 0.5F);
  EXPECT_FALSE(rig.program.ended());
  EXPECT_EQ(rig.program.position(), 4.0);
}

TEST(RenderProgramRender, SeekBeyondTheEndLandsOnTheLastFrameAndClearsEnded) {
  MixState s = playing_state();
  auto rig = make_rig({constant(1'000'000, 0.25F)}, s, 48000, 999'999);
  rig.render(4);
  ASSERT_TRUE(rig.program.ended());
  // Paused, because a posted state that plays would restart the ended program by itself and hide
  // the effect of the seek.
  s.playing = false;
  rig.post(s);
  rig.seek(1'000'000'000'000ULL);
  rig.render(0);
  EXPECT_FALSE(rig.program.ended());
  EXPECT_EQ(rig.program.position(), 999'999.0);
  EXPECT_EQ(rig.program.transport()->played(), 999'999U);
  // A seek to all ones is stored one lower, never read as "none".
  rig.program.transport()->request_seek(~0ULL);
  EXPECT_EQ(rig.program.transport()->seek_request.load(), ~0ULL - 1);
}

// The clip works on the sum: 0.75 + 0.5 = 1.25 becomes 1. One NaN or infinite track silences the
// whole frame, including the healthy track's share.
TEST(RenderProgramRender, SumsClipAndNonFiniteSamplesBecomeSilence) {
  const struct {
    float a, b, want;
  } cases[] = {
      {0.75F, 0.5F, 1.0F}, {-0.75F, -0.5F, -1.0F}, {0.25F, 0.5F, 0.75F},
      {kNaN, 0.5F, 0.0F},  {std::numeric_limits<float>::infinity(), 0.0F, 0.0F},
  };
  for (const auto& c : cases) {
    auto rig = make_rig({constant(10, c.a), constant(10, c.b)}, playing_state(2));
    EXPECT_EQ(rig.render(1)[0], c.want) << c.a << " + " << c.b;
  }
}

TEST(RenderProgramRender, GainsFollowTheirTargetWithA15msTimeConstant) {
  auto rig = make_rig({constant(100000, 1.0F)}, playing_state(), 44100);
  MixState down = playing_state();
  down.track_gains = {0.0F};
  rig.post(down);
  // The gain steps before each frame is written, so out[660] has had 661 steps and out[661] has
  // had 662.
  const auto out = rig.render(662);
  // e^-1 after 661.5 frames: frames 661 and 662 bracket it.
  EXPECT_GT(out[660], std::exp(-1.0F));
  EXPECT_LT(out[661], std::exp(-1.0F));
  EXPECT_NEAR(out[661], std::exp(-1.0F), 1e-3);
  // Frozen while stopped.
  down.playing = false;
  rig.post(down);
  const float before = rig.program.track_gains()[0].current;
  rig.render(100);
  EXPECT_EQ(rig.program.track_gains()[0].current, before);
}

TEST(RenderProgramRender, MissingGainsPlayAtUnityAndExtraGainsAreIgnored) {
  auto rig = make_rig({constant(10, 0.25F), constant(10, 0.25F)}, playing_state(2));
  MixState s = playing_state();
  // One gain for two tracks: the second track falls back to a target of 1 rather than keeping an
  // old one.
  s.track_gains = {0.0F};
  rig.post(s);
  rig.render(0);
  EXPECT_EQ(rig.program.track_gains()[1].target, 1.0F);
  s.track_gains = {0.5F, 0.5F, 0.5F};
  rig.post(s);
  rig.render(0);
  EXPECT_EQ(rig.program.track_gains().size(), 2U);
}

// A recording of the start-up notices the factory gives.
struct FakeStartup final : device_core::StartupSender {
  std::vector<device_core::StartupNotice> notices;
  // When set, the first notice is accepted and later ones are refused, as if the waiting side had
  // left in between.
  bool gone_after_first = false;
  std::expected<void, device_core::OutputError> announce(device_core::StartupNotice n) override {
    if (gone_after_first && !notices.empty())
      return std::unexpected(device_core::OutputError::stream("output startup is no longer being awaited"));
    notices.push_back(n);
    return {};
  }
};

RenderRequest request_for(std::vector<PlaybackTrack> tracks) {
  RenderRequest r;
  // Must come before the move on the next line, which would leave tracks without a dependable
  // size.
  r.mix = playing_state(tracks.size());
  r.tracks = std::move(tracks);
  r.report = std::make_shared<ReportSlot>();
  return r;
}

PlaybackTrack mono_track(std::uint32_t rate, std::size_t frames) {
  return {std::string("t"), std::make_shared<BufferSource>(pcm_core::AudioBuffer{
                                pcm_core::ChannelLayout::mono(), std::vector<float>(frames, 0.5F), rate, false})};
}

TEST(RenderProgramFactory, ReportsHandlesLengthAndPitch) {
  FakeStartup startup;
  // 441 frames at 44100 Hz and 480 at 48000 Hz both last 10 ms, so after resampling the expected
  // length is 480.
  auto request = request_for({mono_track(48000, 480), mono_track(44100, 441)});
  // Keeps a share of the slot, since the request is moved into the factory and the report is read
  // afterwards.
  auto slot = request.report;
  auto renderer = build_render_program(startup, std::move(request), {"dev", 48000, 512, 2});
  ASSERT_TRUE(renderer.has_value());
  EXPECT_EQ(startup.notices,
            (std::vector{device_core::StartupNotice::preparing, device_core::StartupNotice::prepared}));
  ASSERT_TRUE(slot->report.has_value());
  const RendererReport& report = *slot->report;
  EXPECT_FALSE(report.status.has_value());
  EXPECT_EQ(report.length, 480U);
  EXPECT_EQ(report.pitch, renderer->pitch());
  EXPECT_EQ(report.transport, renderer->program().transport());
  EXPECT_EQ(report.handles.output_rate, 48000U);
  EXPECT_EQ(report.handles.effects_settings.size(), 2U);
  EXPECT_EQ(renderer->program().tracks()[1].kind(), PlayerTrack::Kind::Prepared);
}

// Rate 0 fails at the second track. The factory still returns a renderer and puts the error in the
// report; the third track is dropped, so the length is 480 and not 960.
TEST(RenderProgramFactory, APreparationFailureBecomesTheStatus) {
  FakeStartup startup;
  auto request = request_for({mono_track(48000, 480), mono_track(0, 10), mono_track(48000, 960)});
  auto slot = request.report;
  auto renderer = build_render_program(startup, std::move(request), {"dev", 48000, 512, 2});
  ASSERT_TRUE(renderer.has_value());
  ASSERT_TRUE(slot->report->status.has_value());
  EXPECT_EQ(slot->report->status->to_string(), "unsupported sample rate: 0");
  EXPECT_EQ(renderer->program().tracks().size(), 1U);  // the tracks before the failure are kept
  EXPECT_EQ(slot->report->length, 480U);
}

// Here the factory itself fails: the preparing notice goes through, the next one is refused, and
// that error is returned instead of a renderer.
TEST(RenderProgramFactory, StopsWhenNobodyAwaitsTheStart) {
  FakeStartup startup;
  startup.gone_after_first = true;
  auto renderer = build_render_program(startup, request_for({mono_track(48000, 48)}), {"dev", 48000, 512, 2});
  ASSERT_FALSE(renderer.has_value());
  EXPECT_EQ(renderer.error().to_string(), "audio stream error: output startup is no longer being awaited");
}

TEST(StudioRendererRender, NoShiftPassesTheMixAndTheFloatModeIsRestored) {
  auto [program, handles] = RenderProgram::create(48000, {constant(1000, 0.5F)}, playing_state(), 0);
  StudioRenderer renderer(std::move(program), 48000);
  std::vector<float> l(256), r(256, 9.0F);
  // Reads the SSE control and status register. It belongs to the calling thread, so a changed mode
  // left behind would alter that thread's later arithmetic.
  const unsigned before = __builtin_ia32_stmxcsr();
  renderer.render(l, std::span(r).first(128));  // frames: the shorter buffer
  EXPECT_EQ(__builtin_ia32_stmxcsr(), before);
  EXPECT_EQ(l[0], 0.5F);
  EXPECT_EQ(l[127], 0.5F);
  // The rest of the longer buffer was not rendered; the shifter still runs over it.
  EXPECT_EQ(l[128], 0.0F);
  EXPECT_EQ(renderer.program().position(), 128.0);
}

// A gain smoothed toward 0 ends in the denormal range, where every frame
// would cost a slow operation; under the renderer's flush-to-zero its steps
// flush instead and it never gets there.
TEST(StudioRendererRender, AFadedGainNeverTurnsDenormal) {
  MixState silent = playing_state();
  silent.track_gains = {0.0F};
  // Renders 153600 frames, about 213 time constants of 720 frames, so an exact gain would fall far
  // below the float range. Calling the program directly leaves out the renderer's float mode and
  // gives the comparison value.
  const auto faded_gain = [&](bool through_studio) {
    auto [program, handles] = RenderProgram::create(48000, {constant(200000, 0.5F)}, playing_state(), 0);
    handles.mix_state->post(silent);
    StudioRenderer renderer(std::move(program), 48000);
    std::vector<float> l(512), r(512);
    for (int i = 0; i < 300; ++i) {
      if (through_studio) renderer.render(l, r);
      else renderer.program().render(l, r);
    }
    return renderer.program().track_gains()[0].current;
  };
  EXPECT_NE(std::fpclassify(faded_gain(true)), FP_SUBNORMAL);
  // A step is about 1/720 of the gain, so it drops under the smallest normal float, near 1.2e-38,
  // once the gain is around 1e-35. The gain then stays there, normal but inaudible.
  EXPECT_LT(faded_gain(true), 1e-30F);
  EXPECT_EQ(std::fpclassify(faded_gain(false)), FP_SUBNORMAL);  // what the guard prevents
}

}  // namespace
