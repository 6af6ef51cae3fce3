/*
 * Checks fit_and_quantize on scores built in code, and the length that PlaybackStem::create
 * derives from an audio buffer. hits_at makes a score from start times and starts_of reads the
 * times back, so most expectations compare plain lists of milliseconds. The cases cover a constant
 * offset, a drifting tempo, the limits of strength and subdivisions, and empty or very short
 * input.
 */
#include "engine/analysis/grid_fit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "engine/infra/playback/stem.hpp"

using drum_score::DrumKitPiece;
using engine::analysis::fit_and_quantize;

namespace {

// Alternates kick and closed hat, beginning with the kick. The score is normalised as a last step,
// so tests compare against starts_of the result where the exact input matters.
drum_score::DrumScore hits_at(std::vector<std::uint64_t> starts, std::uint64_t length = 90) {
  drum_score::DrumScore s = drum_score::default_score();
  for (std::size_t i = 0; i < starts.size(); ++i) {
    drum_score::DrumScoreEvent e;
    e.id = "h" + std::to_string(i);
    e.timestampMs = starts[i];
    e.durationMs = length;
    e.piece = i % 2 == 0 ? DrumKitPiece::kick : DrumKitPiece::closed_hat;
    s.events.push_back(e);
  }
  drum_score::normalize(s);
  return s;
}

std::vector<std::uint64_t> starts_of(const drum_score::DrumScore& s) {
  std::vector<std::uint64_t> out;
  for (const auto& e : s.events) out.push_back(e.timestampMs);
  return out;
}

TEST(AnalysisGridFit, FollowsTheHitsPhase) {
  // 120 BPM on 1/16: a 125 ms grid.
  const auto late10 = hits_at({10, 135, 260, 385, 510, 635});
  auto kept = fit_and_quantize(late10, 4, 1.0F);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(starts_of(*kept), starts_of(late10));  // offset 10 ms: already on the shifted grid

  const auto late3 = hits_at({3, 128, 253, 378});
  auto pulled = fit_and_quantize(late3, 4, 1.0F);
  EXPECT_EQ(starts_of(*pulled), (std::vector<std::uint64_t>{0, 125, 250, 375}));  // under 6 ms: plain grid

  // These hits leave a remainder of 121 in a 125 ms grid, so the offset has to be measured to the
  // nearest line, before or after the hit, to count as 4 ms.
  const auto early4 = hits_at({121, 246, 371});  // 4 ms early: offset within 6 ms of the next line
  EXPECT_EQ(starts_of(*fit_and_quantize(early4, 4, 1.0F)), (std::vector<std::uint64_t>{125, 250, 375}));
}

// Sixteenths played without a click: the tempo follows one sine period over
// 40 s, 3 % up and down around 100 BPM, and every hit is up to 8 ms early or
// late. One grid for the whole song lies up to a whole step off the hits in
// places; the grid that follows them leaves each hit on its own line.
TEST(AnalysisGridFit, FollowsATempoThatWanders) {
  constexpr double kSongMs = 40000.0, kBpm = 100.0;
  drum_score::DrumScore s = drum_score::default_score();
  s.tempoBpm = static_cast<float>(kBpm);
  std::vector<double> played;
  // Starting at 500 keeps the first time positive even with the full 8 ms of jitter taken off.
  double t = 500.0;
  std::uint64_t noise = 12345;
  for (int i = 0; t < kSongMs; ++i) {
    // A fixed seed and unsigned arithmetic that wraps on overflow give the same hits on each run.
    noise = noise * 6364136223846793005ULL + 1442695040888963407ULL;
    // The upper 53 bits divided by 2 to the power of 53 lie in 0 to just under 1, so the jitter
    // runs from -8 to just under 8 ms.
    const double jitter = (static_cast<double>(noise >> 11) / 9007199254740992.0 - 0.5) * 16.0;
    drum_score::DrumScoreEvent e;
    e.id = "h" + std::to_string(i);
    e.timestampMs = static_cast<std::uint64_t>(std::lround(t + jitter));
    e.durationMs = 60;
    e.piece = i % 4 == 0 ? DrumKitPiece::kick : i % 4 == 2 ? DrumKitPiece::snare : DrumKitPiece::closed_hat;
    played.push_back(static_cast<double>(e.timestampMs));
    s.events.push_back(e);
    // At 10 s the sine is 1 and the tempo 103 BPM, a step of about 145.6 ms; at 30 s it is 97 BPM
    // and about 154.6 ms.
    const double tempo = kBpm * (1.0 + 0.03 * std::sin(2.0 * std::numbers::pi * t / kSongMs));
    t += 60000.0 / tempo / 4.0;
  }
  drum_score::normalize(s);
  const auto q = fit_and_quantize(s, 4, 1.0F);
  ASSERT_TRUE(q.has_value());
  // The loop below pairs hits by index, so the counts must agree. Order is no concern: even the
  // shortest step less 16 ms of jitter leaves about 129 ms between neighbours.
  ASSERT_EQ(q->events.size(), played.size());
  double worst = 0.0;
  for (std::size_t i = 0; i < played.size(); ++i)
    worst = std::max(worst, std::abs(static_cast<double>(q->events[i].timestampMs) - played[i]));
  EXPECT_LT(worst, 20.0);  // the jitter and a little; one step is 150 ms
}

TEST(AnalysisGridFit, StrengthAndLengths) {
  const auto s = hits_at({7, 140, 260}, 20);
  auto none = fit_and_quantize(s, 4, 0.0F);
  EXPECT_EQ(starts_of(*none), starts_of(s));
  EXPECT_EQ(none->events[0].durationMs, 20U);
  // NaN has to act like full strength, while values outside 0 to 1 act like the nearer end: 7 like
  // 1 and -2 like 0.
  auto nan = fit_and_quantize(s, 4, std::numeric_limits<float>::quiet_NaN());
  auto full = fit_and_quantize(s, 4, 1.0F);
  EXPECT_EQ(*nan, *full);
  EXPECT_EQ(*fit_and_quantize(s, 4, 7.0F), *full);
  EXPECT_EQ(*fit_and_quantize(s, 4, -2.0F), *none);
  for (const auto& e : full->events) EXPECT_GE(e.durationMs, 1U);

  // The shortest case: a single hit at time 0 with length 0 must stay at 0 and come out at least 1
  // ms long.
  const auto one = hits_at({0}, 0);
  auto q = fit_and_quantize(one, 4, 1.0F);
  EXPECT_EQ(q->events[0].timestampMs, 0U);
  EXPECT_GE(q->events[0].durationMs, 1U);
}

TEST(AnalysisGridFit, RefusesSubdivisionsOutOfRange) {
  // The nearest values on either side of the permitted 1 to 16.
  for (int bad : {0, 17}) {
    auto r = fit_and_quantize(hits_at({10}), static_cast<std::uint8_t>(bad), 1.0F);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "quantization subdivisions must be between 1 and 16");
  }
  // A score without hits is no error and comes back without hits.
  auto empty = fit_and_quantize(drum_score::default_score(), 4, 1.0F);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->events.empty());
}

TEST(PlaybackStem, LengthFromTheAudio) {
  using engine::infra::playback::PlaybackStem;
  // One sample more than 44100 stereo frames: the incomplete frame must not lengthen the stem
  // beyond 1000 ms.
  pcm_core::AudioBuffer stereo{pcm_core::ChannelLayout::stereo(), std::vector<float>(2 * 44100 + 1, 0.0F), 44100, false};
  const PlaybackStem s = PlaybackStem::create("drums", "drums", "Drums", 0.8F, stereo);
  EXPECT_EQ(s.duration_ms, 1000U);
  EXPECT_EQ(s.id, "drums");
  EXPECT_EQ(s.label, "Drums");
  EXPECT_EQ(s.confidence, 0.8F);
  EXPECT_EQ(s.volume, 1.0F);
  EXPECT_FALSE(s.muted || s.solo);
  pcm_core::AudioBuffer odd{pcm_core::ChannelLayout::mono(), std::vector<float>(1001, 0.0F), 48000, false};
  EXPECT_EQ(PlaybackStem::create("o", "other", "Accompaniment", std::nullopt, odd).duration_ms, 20U);  // 20.85 truncated
  // With a sample rate of 0 no length can be computed, and 0 is expected in its place.
  pcm_core::AudioBuffer no_rate{pcm_core::ChannelLayout::mono(), std::vector<float>(10, 0.0F), 0, false};
  EXPECT_EQ(PlaybackStem::create("o", "other", "A", std::nullopt, no_rate).duration_ms, 0U);
}

}  // namespace
