/*
 * Checks the levels that meter::estimate_levels derives from a session: a fading drum hit over the
 * waveform, then stem gains, solo, mute and master volume. The caller owns the phase, which each
 * call advances by reference and which drives the wobble between left and right. session_at()
 * builds the common session, so the tests differ mainly in playhead and mixer settings.
 */
#include "engine/infra/playback/meter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

namespace meter = engine::infra::playback::meter;
using engine::domain::MixerStemState;
using engine::domain::SessionState;
using engine::infra::playback::MeterLevels;

MixerStemState stem(const char* kind, float volume = 1.0F) {
  MixerStemState s;
  s.id = kind;
  s.kind = kind;
  s.volume = volume;
  return s;
}

// A session playing at `playhead` over a quiet waveform, with one kick of
// velocity 127 at 1000 ms, drums and other stems at unity.
SessionState session_at(std::uint64_t playhead) {
  SessionState s;
  // The middle point gives a level of 0.2, the larger magnitude of -0.2 and 0.1; its neighbours
  // would give 0.1, so the expected level also shows which point was picked.
  s.waveform = {{0, -0.1F, 0.1F, 0.05F}, {1000, -0.2F, 0.1F, 0.05F}, {2000, -0.1F, 0.1F, 0.05F}};
  drum_score::DrumScore score;
  score.durationMs = 2000;
  drum_score::DrumScoreEvent hit;
  hit.id = "k";
  hit.timestampMs = 1000;
  hit.velocity = 127;
  score.events.push_back(hit);
  s.score = score;
  s.mixerState.stems = {stem("drums"), stem("other")};
  s.playbackPositionMs = playhead;
  return s;
}

TEST(Meter, HitFadesOverItsWindow) {
  // The hit starts at 0.85 and fades linearly to nothing over 130 ms: 65 ms in, 0.85 * (1 - 65 /
  // 130) = 0.425. At 999 ms it still lies ahead and adds nothing.
  const struct {
    std::uint64_t playhead;
    float mix;
  } cases[] = {{1000, 0.85F}, {1065, 0.425F}, {1130, 0.2F}, {999, 0.2F}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.playhead);
    float phase = 0.0F;
    const MeterLevels m = meter::estimate_levels(session_at(c.playhead), phase);
    // Past the hit's window the waveform point at the playhead (0.2) is all that is left.
    EXPECT_FLOAT_EQ(m.mix, c.mix);
    // The hit does not reach this level, which stays at 0.156 for every playhead.
    EXPECT_FLOAT_EQ(m.other, 0.2F * 0.78F);
  }
  const std::vector<drum_score::DrumScoreEvent> none;
  EXPECT_EQ(meter::recent_hit_level(none, 5), 0.0F);
  EXPECT_FLOAT_EQ(meter::recent_hit_level(session_at(0).score->events, 1130), 0.0F);
}

TEST(Meter, SoloMuteAndMaster) {
  float phase = 0.0F;
  SessionState solo_synth = session_at(1000);
  solo_synth.synthSolo = true;
  MeterLevels m = meter::estimate_levels(solo_synth, phase);
  EXPECT_EQ(m.mix, 0.0F);
  EXPECT_EQ(m.other, 0.0F);
  EXPECT_FLOAT_EQ(m.synth, 0.92F);

  SessionState muted_synth = session_at(1000);
  muted_synth.synthMuted = true;
  EXPECT_EQ(meter::estimate_levels(muted_synth, phase).synth, 0.0F);

  SessionState loud = session_at(1000);
  loud.mixerState.masterVolume = 2.0F;
  m = meter::estimate_levels(loud, phase);
  // Doubling 0.85 gives 1.7, which is clamped to 1; the other level, 0.312, stays below the limit.
  EXPECT_EQ(m.mix, 1.0F);
  EXPECT_FLOAT_EQ(m.other, 2.0F * 0.2F * 0.78F);

  const std::vector<MixerStemState> stems = {stem("drums", 2.5F), stem("other"), stem("drums", 0.5F)};
  EXPECT_EQ(meter::stem_gain_by_kind(stems, "drums", false), 2.0F);  // the first of its kind, clamped
  EXPECT_EQ(meter::stem_gain_by_kind(stems, "full_mix", false), 0.0F);
  EXPECT_EQ(meter::stem_gain_by_kind(stems, "drums", true), 0.0F);
}

TEST(Meter, NothingToShowStillAdvancesThePhase) {
  float phase = 6.0F;
  const MeterLevels m = meter::estimate_levels(SessionState{}, phase);
  EXPECT_EQ(m, MeterLevels{});
  // One call adds 0.42 to the phase and wraps it at a full turn, so 6.0 becomes 6.42 - 6.2831855,
  // about 0.137.
  EXPECT_FLOAT_EQ(phase, std::fmod(6.42F, 6.2831855F));
}

TEST(Meter, WobbleStaysWithinItsShare) {
  // Kept outside the loop so that the phase carries on: 64 steps of 0.42 make 26.88, over four
  // full turns of the wobble.
  float phase = 0.0F;
  for (int frame = 0; frame < 64; ++frame) {
    const MeterLevels m = meter::estimate_levels(session_at(1000), phase);
    const float overall = std::max({m.mix, m.other, m.synth});
    EXPECT_LE(std::fabs(m.left - overall), 0.045F * overall + 1e-6F);
    EXPECT_LE(std::fabs(m.right - overall), 0.045F * overall + 1e-6F);
    EXPECT_LE(m.left_inner, 0.68F);
    EXPECT_LE(m.right_inner, 0.66F);
    EXPECT_FLOAT_EQ(m.left_inner, 0.68F * m.left);
  }
}

}  // namespace
