#include "onset_core/classify.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <ostream>
#include <limits>
#include <vector>

#include "frames.hpp"

using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;
using onset_core::FrameFeatures;
using onset_core::OnsetContext;
using onset_core::PieceConfidence;
namespace classify = onset_core::classify;
using frames::fill;

namespace onset_core {
void PrintTo(const PieceConfidence& p, std::ostream* os) { *os << drum_score::name_of(p.piece) << " " << p.confidence; }
}  // namespace onset_core

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kOnset = 10;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

using Frames = std::vector<FrameFeatures>;
using P = DrumKitPiece;

// Frames of pseudo-random measures: classification must hold its form for
// any input, whatever the fitted decisions say about it.
Frames random_frames(std::uint32_t seed, std::size_t count) {
  Frames f = frames::blank(count);
  std::uint32_t state = seed;
  const auto next = [&state] {
    state = state * 1664525U + 1013904223U;
    return static_cast<float>(state >> 8) / static_cast<float>(1 << 24);
  };
  for (FrameFeatures& x : f) {
    for (float* v : {&x.e_sub, &x.e_low, &x.e_lowmid, &x.e_himid, &x.e_pres, &x.e_air, &x.r_lowmid, &x.r_himid,
                     &x.r_pres, &x.r_air, &x.d_sub, &x.d_low, &x.d_lowmid, &x.d_himid, &x.d_pres, &x.d_air,
                     &x.dr_lowmid, &x.dr_himid, &x.dr_air, &x.flux_kick, &x.flux_mid, &x.flux_hat, &x.time_rms,
                     &x.flat_himid, &x.flat_pres})
      *v = next() * next();
    x.centroid_hz = 8000.0F * next();
    x.peak_hz = 40.0F + 280.0F * next();
    x.peak_ratio = 1.0F + 9.0F * next();
  }
  return f;
}

OnsetContext context(std::uint32_t seed) {
  OnsetContext c;
  c.v_low = 0.28F + 0.1F * static_cast<float>(seed % 7);
  c.v_mid = 0.28F + 0.1F * static_cast<float>(seed % 5);
  c.v_high = 0.28F + 0.1F * static_cast<float>(seed % 3);
  c.has_low = seed % 2 == 0;
  c.has_mid = seed % 3 == 0;
  c.has_high = seed % 5 != 0;
  c.isolated_stem = seed % 4 < 2;
  return c;
}

int group(DrumKitPiece p) {
  switch (p) {
    case P::kick: return 0;
    case P::snare:
    case P::low_tom:
    case P::mid_tom:
    case P::high_tom: return 1;
    case P::pedal_hat: return 3;
    default: return 2;
  }
}

bool is_tom(DrumKitPiece p) { return p == P::low_tom || p == P::mid_tom || p == P::high_tom; }

TEST(OnsetClassify, OneToFourPiecesInGroupOrder) {
  Frames nan = frames::blank(40);
  for (FrameFeatures& x : nan) x.e_sub = x.d_sub = x.flux_kick = x.peak_hz = kNan;
  std::vector<std::pair<Frames, OnsetContext>> inputs = {{frames::blank(40), OnsetContext{}}, {nan, context(3)}};
  for (std::uint32_t seed = 1; seed <= 300; ++seed) inputs.emplace_back(random_frames(seed, 40), context(seed));
  std::array<int, 4> groups_seen{};
  for (const auto& [f, c] : inputs) {
    for (const std::size_t n : {std::size_t{0}, kOnset, std::size_t{39}}) {
      const auto got = classify::classify_onset(f, n, c, kRate, 0.62F);
      ASSERT_GE(got.count, 1U);
      ASSERT_LE(got.count, 4U);
      for (std::size_t i = 0; i < got.count; ++i) {
        const PieceConfidence& p = got.items[i];
        EXPECT_TRUE(p.confidence >= 0.0F && p.confidence <= 1.0F) << p.confidence;
        if (i > 0) {
          EXPECT_LT(group(got.items[i - 1].piece), group(p.piece));
        }
        ++groups_seen[static_cast<std::size_t>(group(p.piece))];
      }
      // A kick's boom and a tom's are told apart, never named together.
      if (got.count > 1 && got.items[0].piece == P::kick) {
        EXPECT_FALSE(is_tom(got.items[1].piece));
      }
    }
  }
  for (const int seen : groups_seen) EXPECT_GT(seen, 0);
}

// The pieces of one stroke are decided together: a group's likely piece is
// dropped where it seldom sounds with the others (a kick's snare buzz, a tom's
// overhead hats), and a less likely one kept where it usually does (the hat
// on a kick).
TEST(OnsetClassify, PiecesAreNamedTogether) {
  using Probabilities = onset_core::candidate::Probabilities;
  const struct {
    const char* what;
    Probabilities p;
    std::vector<DrumKitPiece> named;
  } rows[] = {
      {"kick with snare buzz", {.hit = 1, .kick = 0.95F, .snare = 0.55F}, {P::kick}},
      {"hat on a kick", {.hit = 1, .kick = 0.9F, .closed_hat = 0.4F}, {P::kick, P::closed_hat}},
      {"tom under overheads", {.hit = 1, .tom = 0.9F, .closed_hat = 0.55F}, {P::high_tom}},
      {"snare and hat", {.hit = 1, .snare = 0.9F, .closed_hat = 0.8F}, {P::snare, P::closed_hat}},
      {"kick and crash", {.hit = 1, .kick = 0.9F, .crash = 0.7F}, {P::kick, P::crash}},
      {"kick and snare both sure", {.hit = 1, .kick = 0.97F, .snare = 0.97F}, {P::kick, P::snare}},
      {"kick or tom, not both", {.hit = 1, .kick = 0.8F, .tom = 0.7F}, {P::high_tom}},
      {"nothing likely names the likeliest", {.hit = 1, .kick = 0.1F, .snare = 0.3F}, {P::snare}},
      {"a ride alone does not name the foot", {.hit = 1, .pedal_hat = 0.8F, .ride = 0.9F}, {P::ride}},
      {"the foot's hat with a kick", {.hit = 1, .kick = 0.9F, .pedal_hat = 0.8F}, {P::kick, P::pedal_hat}},
      {"the foot's hat alone", {.hit = 1, .pedal_hat = 0.7F}, {P::pedal_hat}},
      {"a stick on the hat is one hi-hat stroke", {.hit = 1, .closed_hat = 0.9F, .pedal_hat = 0.8F}, {P::closed_hat}},
      {"nor with an open hat", {.hit = 1, .open_hat = 0.9F, .pedal_hat = 0.7F}, {P::open_hat}},
  };
  for (const auto& row : rows) {
    const auto got = classify::name_pieces(row.p, P::high_tom);
    std::vector<DrumKitPiece> named;
    for (const PieceConfidence& pc : got.pieces()) named.push_back(pc.piece);
    EXPECT_EQ(named, row.named) << row.what;
  }
}

TEST(OnsetClassify, TomPitch) {
  const struct {
    float hz;
    DrumKitPiece piece;
  } rows[] = {{60.0F, P::low_tom}, {109.9F, P::low_tom},  {110.0F, P::mid_tom},
              {151.9F, P::mid_tom}, {152.0F, P::high_tom}, {400.0F, P::high_tom}};
  for (const auto& row : rows) EXPECT_EQ(classify::tom_for_pitch(row.hz), row.piece) << row.hz;

  // The median of the peaks 2..6 frames after the onset, clipped at the end.
  Frames f = frames::blank(20);
  const float peaks[] = {500, 90, 120, 95, 300, 100, 700};
  for (std::size_t k = 0; k < 7; ++k) f[kOnset + k].peak_hz = peaks[k];
  EXPECT_EQ(classify::tom_pitch(f, kOnset, kRate), 120.0F);
  EXPECT_EQ(classify::tom_pitch(f, 19, kRate), 0.0F);
}

TEST(OnsetClassify, StrokePitchIsItsLowestStrongPartial) {
  // Decaying partials (Hz, level) from 0.5 s, then optionally a second stroke.
  const auto stroke = [](std::vector<std::pair<double, double>> partials, std::vector<float> x = {}) {
    x.resize(kRate, 0.0F);
    const std::size_t at = x.size() - kRate / 2;
    for (std::size_t i = 0; i < kRate / 2; ++i)
      for (const auto& [hz, level] : partials)
        x[at + i] += static_cast<float>(level * std::exp(-static_cast<double>(i) / kRate / 0.15) *
                                        std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
    return x;
  };
  const std::size_t onset = kRate / 2;
  const auto pitch = [&](const std::vector<float>& x, std::size_t until) {
    return classify::stroke_pitch(x, onset, until, kRate);
  };
  // A floor tom whose second partial is the stronger: still its fundamental.
  EXPECT_NEAR(pitch(stroke({{80, 0.7}, {176, 1.0}}), kRate), 80.0F, 1.5F);
  // A fundamental far under the loudest partial does not count.
  EXPECT_NEAR(pitch(stroke({{80, 0.3}, {176, 1.0}}), kRate), 176.0F, 2.5F);
  // Nothing is heard past the next stroke while 35 ms remain before it: a
  // louder, lower drum 40 ms on is not this one's pitch.
  std::vector<float> two = stroke({{200, 1.0}});
  const std::size_t next = onset + kRate / 25;
  for (std::size_t i = 0; i < kRate / 4; ++i)
    two[next + i] += static_cast<float>(3.0 * std::sin(2.0 * std::numbers::pi * 100.0 * static_cast<double>(i) / kRate));
  EXPECT_NEAR(pitch(two, next), 200.0F, 3.0F);
  EXPECT_NEAR(pitch(two, kRate), 100.0F, 1.5F);
  // Silence, and a stroke at the very end of the audio.
  EXPECT_EQ(pitch(std::vector<float>(kRate, 0.0F), kRate), 0.0F);
  EXPECT_EQ(classify::stroke_pitch(stroke({{100, 1.0}}), kRate - 10, kRate, kRate), 0.0F);
}

TEST(OnsetClassify, HighDecay) {
  Frames f = frames::blank(60);
  f[5].e_pres = 1.0F;
  fill(f, &FrameFeatures::e_air, 6, 59, 0.5F);
  // 60..145 ms after frame 5 are frames 15..30.
  EXPECT_FLOAT_EQ(classify::high_decay(f, 5, 60, 145, kRate), 0.5F);
  // A new attack ends the walk before it.
  fill(f, &FrameFeatures::e_air, 21, 59, 1.0F);
  EXPECT_FLOAT_EQ(classify::high_decay(f, 5, 60, 145, kRate), 0.5F);
  // Louder tails are held at twice the attack.
  Frames loud = frames::blank(60);
  fill(loud, &FrameFeatures::e_pres, 5, 7, 1.0F);
  fill(loud, &FrameFeatures::e_pres, 8, 59, 3.0F);
  EXPECT_EQ(classify::high_decay(loud, 5, 60, 145, kRate), 2.0F);
  // Too close to the end for a window, and silence.
  EXPECT_EQ(classify::high_decay(f, 50, 60, 145, kRate), 0.0F);
  EXPECT_EQ(classify::high_decay(frames::blank(60), 5, 60, 145, kRate), 0.0F);
}

TEST(OnsetClassify, Articulation) {
  const struct {
    DrumKitPiece piece;
    std::uint8_t velocity;
    float flat_pres;  // of the onset frame
    float level;      // high band after the attack
    DrumArticulation expected;
  } rows[] = {
      {P::ride, 100, 0.41F, 0.0F, DrumArticulation::bell},
      {P::ride, 120, 0.41F, 0.5F, DrumArticulation::bell},
      {P::ride, 100, 0.42F, 0.0F, DrumArticulation::normal},
      {P::ride, 120, 0.42F, 0.0F, DrumArticulation::accent},
      {P::ride, 100, 0.41F, 0.6F, DrumArticulation::normal},
      {P::crash, 100, 0.1F, 0.0F, DrumArticulation::normal},
      {P::snare, 48, 1.0F, 0.0F, DrumArticulation::ghost},
      {P::snare, 49, 1.0F, 0.0F, DrumArticulation::normal},
      {P::snare, 112, 1.0F, 0.0F, DrumArticulation::accent},
      {P::kick, 30, 1.0F, 0.0F, DrumArticulation::normal},
      {P::closed_hat, 111, 1.0F, 0.0F, DrumArticulation::normal},
      {P::closed_hat, 112, 1.0F, 0.0F, DrumArticulation::accent},
      {P::high_tom, 126, 1.0F, 0.0F, DrumArticulation::accent},
  };
  for (const auto& row : rows) {
    Frames f = frames::blank(60);
    f[5].e_air = 1.0F;
    fill(f, &FrameFeatures::e_air, 6, 59, row.level);
    f[5].flat_pres = row.flat_pres;
    f[6].flat_pres = 0.1F;  // only the onset frame's own flatness counts
    EXPECT_EQ(classify::articulation(row.piece, row.velocity, f, 5, kRate), row.expected)
        << drum_score::name_of(row.piece) << " " << int{row.velocity};
  }
}

TEST(OnsetClassify, HitLength) {
  const auto steady = [](std::size_t count) {
    Frames f = frames::blank(count);
    for (FrameFeatures& x : f) x.e_sub = x.e_low = x.e_lowmid = x.e_himid = x.e_pres = x.e_air = 1.0F;
    return f;
  };
  const struct {
    const char* name;
    DrumKitPiece piece;
    Frames frames;
    std::size_t n;
    std::uint32_t rate;
    std::uint64_t ms;
  } rows[] = {
      {"kick rings its whole 36 frames", P::kick, steady(200), 10, kRate, 203},
      {"low tom like the kick", P::low_tom, steady(200), 10, kRate, 203},
      {"mid tom", P::mid_tom, steady(200), 10, kRate, 203},
      {"snare", P::snare, steady(200), 10, kRate, 104},
      {"closed hat", P::closed_hat, steady(200), 10, kRate, 104},
      {"pedal hat", P::pedal_hat, steady(200), 10, kRate, 104},
      {"open hat", P::open_hat, steady(200), 10, kRate, 337},
      {"ride", P::ride, steady(200), 10, kRate, 644},
      {"crash", P::crash, steady(200), 10, kRate, 644},
      {"cut by the end of the audio", P::kick, steady(31), 10, kRate, 116},
      {"last frame", P::ride, steady(31), 30, kRate, 28},
      {"at most 2000 ms", P::crash, steady(10), 0, 100, 2000},
  };
  for (const auto& row : rows)
    EXPECT_EQ(classify::hit_length_ms(row.piece, row.frames, row.n, row.rate), row.ms) << row.name;

  // The measure falls below 0.16 of the onset's three frames on: 17 ms, held at 28.
  Frames f = steady(200);
  fill(f, &FrameFeatures::e_sub, 13, 199, 0.1F);
  fill(f, &FrameFeatures::e_low, 13, 199, 0.059F);
  EXPECT_EQ(classify::hit_length_ms(P::kick, f, 10, kRate), 28U);
  // Exactly 0.16 of it is not below: the walk goes on to frame 19 (9 x 5.8 ms).
  fill(f, &FrameFeatures::e_low, 13, 18, 0.22F);
  fill(f, &FrameFeatures::e_sub, 13, 18, 0.1F);
  fill(f, &FrameFeatures::e_low, 19, 199, 0.0F);
  EXPECT_EQ(classify::hit_length_ms(P::kick, f, 10, kRate), 52U);
}

}  // namespace
