/*
 * Checks where playback goes at skip regions, loop ends and the end of the material. Most position
 * tests play a ramp whose samples encode their own frame index, so the output shows which source
 * frame was read; constant tracks serve where only fades or audibility matter. Each test renders a
 * rig from a chosen start frame and then compares samples, the published played count and the
 * ended flag.
 */
#include <gtest/gtest.h>

#include "render_program_support.hpp"

namespace {

using namespace render_test;

// Keeps the longest ramp here, 10000 frames, below 0.1, well inside the sample range.
constexpr float kScale = 1e-5F;

// Each frame holds its own index (scaled), so the output tells which frame played.
PlayerTrack frame_ramp(std::uint64_t frames) {
  std::vector<float> v(frames);
  for (std::uint64_t f = 0; f < frames; ++f) v[f] = static_cast<float>(f) * kScale;
  return PlayerTrack::prepared({v, v}, {});
}

// Scaling in float is not exact, so results are compared within a hundredth of a frame.
float frame_of(float sample) { return sample / kScale; }

MixState with_mode(std::uint32_t mode, std::uint64_t frame = 0) {
  MixState s = playing_state();
  s.end_mode = {mode, frame};
  return s;
}

TEST(SkipRegion, JumpsOverTheRegionAndReadsUpToItsStart) {
  MixState s = playing_state();
  s.skip_frames = FrameRegion{1000, 2000};
  s.speed = 0.5;
  // At half speed the positions run 999, 999.5, then 1000, which is the region's start and becomes
  // 2000, then 2000.5.
  auto rig = make_rig({frame_ramp(10000)}, s, 48000, 999);
  const auto out = rig.render(4, 1);
  EXPECT_NEAR(frame_of(out[0]), 999.0F, 1e-2);
  EXPECT_NEAR(frame_of(out[1]), 999.0F, 1e-2);  // 999.5 reads no further than 999
  EXPECT_NEAR(frame_of(out[2]), 2000.0F, 1e-2);
  EXPECT_NEAR(frame_of(out[3]), 2000.5F, 1e-2);
}

TEST(SkipRegion, ReachingTheEndOrTheLoop) {
  {  // a region past the material ends it
    MixState s = playing_state();
    s.skip_frames = FrameRegion{5000, 12000};
    auto rig = make_rig({frame_ramp(10000)}, s, 48000, 4990);
    // Ten frames, 4990 to 4999, are left before the region; the rest of the block must be silent.
    const auto out = rig.render(20, 20);
    EXPECT_NEAR(frame_of(out[9]), 4999.0F, 1e-2);
    EXPECT_EQ(out[10], 0.0F);
    EXPECT_TRUE(rig.program.ended());
    // The full material length is published, not the 5000 where the region began.
    EXPECT_EQ(rig.program.transport()->played(), 10000U);
  }
  {  // a region that reaches the loop end goes back to the loop start
    MixState s = playing_state();
    s.loop_frames = FrameRegion{2000, 4000};
    s.skip_frames = FrameRegion{3000, 5000};
    // After 2999 the skip would land on 5000, beyond the loop end at 4000, so playback resumes at
    // 2000.
    auto rig = make_rig({frame_ramp(10000)}, s, 48000, 2990);
    const auto out = rig.render(20, 20);
    EXPECT_NEAR(frame_of(out[9]), 2999.0F, 1e-2);
    EXPECT_NEAR(frame_of(out[10]), 2000.0F, 1e-2);
    EXPECT_NEAR(frame_of(out[11]), 2001.0F, 1e-2);
  }
  {  // a region that covers the loop start leaves nothing to play
    MixState s = playing_state();
    s.loop_frames = FrameRegion{2000, 4000};
    s.skip_frames = FrameRegion{1000, 5000};
    auto rig = make_rig({frame_ramp(10000)}, s, 48000, 990);
    const auto out = rig.render(300, 50);
    EXPECT_NEAR(frame_of(out[9]), 999.0F, 1e-2);
    for (std::size_t f = 10; f < out.size(); ++f) EXPECT_EQ(out[f], 0.0F) << f;
    // The position rests at the loop start, and the program does not count as ended although it is
    // silent.
    EXPECT_EQ(rig.program.position(), 2000.0);
    EXPECT_FALSE(rig.program.ended());
  }
}

TEST(EndModes, StopAtFrameFadesOutBeforeTheStopFrame) {
  MixState s = with_mode(EndMode::stop_at_frame, 44100);
  s.ramp_seconds = 0.01F;  // 441 frames
  auto rig = make_rig({constant(88200, 0.5F)}, s, 44100, 0);
  const auto out = rig.render(44200, 512);
  // The fade takes the last 441 frames before the stop, so it starts at 44100 − 441 = 43659, and
  // 43658 is the last frame at full level.
  for (std::size_t f = 0; f <= 43658; ++f) ASSERT_EQ(out[f], 0.5F) << f;
  EXPECT_LT(out[43659], 0.5F);
  // Frame 43879 is 220 frames into the fade, about halfway, so it must lie between silence and the
  // fade's first sample.
  EXPECT_GT(out[43879], 0.0F);
  EXPECT_LT(out[43879], out[43659]);
  EXPECT_EQ(out[44099], 0.0F);
  EXPECT_EQ(out[44100], 0.0F);
  EXPECT_TRUE(rig.program.ended());
  EXPECT_EQ(rig.program.transport()->played(), 44100U);
  rig.post(s);  // playing again
  // Posting the same state must not restart a program that has reached its stop frame.
  for (float v : rig.render(512)) EXPECT_EQ(v, 0.0F);
  EXPECT_TRUE(rig.program.ended());
}

// Each row ends a program and then tries two ways of reviving it: a seek and a fresh playing
// state.
TEST(EndModes, WhereEachModeStopsAndWhatRevivesIt) {
  const struct {
    const char* name;
    MixState state;
    std::uint64_t frames;
    std::uint64_t played;  // published at the end
    bool ended;
    bool seek_plays;   // a seek to 0 after the end makes it audible
    bool replay_plays; // a playing mix state after the end makes it audible
  } cases[] = {
      {"hold", with_mode(EndMode::hold_at_end), 1000, 1000, true, false, false},
      {"stop", with_mode(EndMode::stop_at_end), 1000, 1000, true, true, true},
      {"stop frame beyond", with_mode(EndMode::stop_at_frame, 5000), 1000, 1000, true, false, false},
      {"stop frame", with_mode(EndMode::stop_at_frame, 600), 1000, 600, true, false, false},
      {"wrap without frames", with_mode(EndMode::wrap_at_end), 0, 0, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rig = make_rig({constant(c.frames, 0.5F)}, c.state, 48000, 0);
    // 1100 frames outlast the 1000 of material, so each mode has reached its end.
    rig.render(1100, 100);
    EXPECT_EQ(rig.program.ended(), c.ended);
    EXPECT_EQ(rig.program.transport()->played(), c.played);
    // An empty track has no sample that could be heard again, so the revival checks do not apply.
    if (c.frames == 0) continue;
    {
      // A second rig keeps the seek from affecting the replay check on the first.
      auto seeked = make_rig({constant(c.frames, 0.5F)}, c.state, 48000, 0);
      seeked.render(1100, 100);
      seeked.post(c.state);
      seeked.seek(0);
      const auto out = seeked.render(10, 10);
      // The count restarts from 0 with the seek even if nothing sounds, so it is 10 when the block
      // plays and 0 when it does not.
      EXPECT_EQ(seeked.program.transport()->played(), c.seek_plays ? 10U : 0U);
      EXPECT_EQ(out[0], c.seek_plays ? 0.5F : 0.0F);
    }
    rig.post(c.state);
    const auto out = rig.render(10, 10);
    EXPECT_EQ(out[0], c.replay_plays ? 0.5F : 0.0F);
    EXPECT_EQ(rig.program.ended(), !c.replay_plays);
    // A stop-at-end state revives every mode at frame 0.
    rig.post(with_mode(EndMode::stop_at_end));
    EXPECT_EQ(rig.render(1, 1)[0], 0.5F);
  }
}

TEST(EndModes, WrapAtEndContinuesFromTheStart) {
  MixState s = with_mode(EndMode::wrap_at_end);
  s.speed = 2.0;
  // At speed 2 the positions are 999, 1001 and 1003 in a track of 1000 frames.
  auto rig = make_rig({frame_ramp(1000)}, s, 48000, 999);
  const auto out = rig.render(3, 1);
  EXPECT_NEAR(frame_of(out[0]), 999.0F, 1e-2);
  EXPECT_NEAR(frame_of(out[1]), 1.0F, 1e-2);  // 1001 wraps to 1
  EXPECT_NEAR(frame_of(out[2]), 3.0F, 1e-2);
  // 5000 output frames cover 10000 source frames, ten more passes through the track, and none of
  // them may end the program.
  rig.render(5000);
  EXPECT_FALSE(rig.program.ended());
}

}  // namespace
