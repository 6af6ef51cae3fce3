#include "onset_core/candidate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "drum_render.hpp"
#include "frames.hpp"
#include "onset_core/events.hpp"
#include "onset_core/features.hpp"

namespace {

namespace candidate = onset_core::candidate;
namespace events = onset_core::events;
using onset_core::FrameFeatures;
using onset_core::OnsetOptions;
using drum_render::Track;
using drum_score::DrumKitPiece;

constexpr std::uint32_t kRate = 44100;

std::vector<FrameFeatures> frames_of(std::vector<float> mono) {
  return onset_core::percussion::frame_features(mono, kRate).value();
}

std::vector<float> strokes(float gain) {
  auto audio = Track(3.0)
                   .hit(DrumKitPiece::kick, 200)
                   .hit(DrumKitPiece::closed_hat, 200)
                   .hit(DrumKitPiece::snare, 700)
                   .hit(DrumKitPiece::low_tom, 1200)
                   .hit(DrumKitPiece::ride, 1700)
                   .hit(DrumKitPiece::open_hat, 2200)
                   .mono();
  for (float& s : audio.samples) s *= gain;
  return audio.samples;
}

// The measures of a kit's sound must not depend on how loud it was recorded:
// the same strokes 26 dB quieter measure the same (the detection curves'
// log flux and the peak confidences are level-dependent by design and left out).
TEST(OnsetCandidate, MeasuresDoNotDependOnLevel) {
  const auto loud = frames_of(strokes(1.0F));
  const auto quiet = frames_of(strokes(0.05F));
  const OnsetOptions stem{34, 0.62F, true};
  const auto found = events::find_candidates(loud, kRate, 0.62F, stem);
  ASSERT_GE(found.size(), 5U);
  for (const auto& c : found) {
    auto context = c.context;
    context.levels.level *= 0.05F;
    const auto a = candidate::features(loud, c.frame, c.context, kRate);
    const auto b = candidate::features(quiet, c.frame, context, kRate);
    for (std::size_t i = 0; i < candidate::kFeatureCount; ++i) {
      const auto name = candidate::kFeatureNames[i];
      const bool level_dependent = name.starts_with("flux_") || name.starts_with("v_") || name.starts_with("has_") ||
                                   name.starts_with("hat_") || name == "rms_rise";
      if (!level_dependent) {
        EXPECT_NEAR(a[i], b[i], 2e-3F) << name << " at frame " << c.frame;
      }
    }
  }
}

TEST(OnsetCandidate, SilenceAndNonFiniteMeasuresStayFinite) {
  std::vector<FrameFeatures> nan = frames::blank(30);
  for (FrameFeatures& f : nan) f.e_sub = f.d_low = f.peak_hz = f.flat_pres = std::numeric_limits<float>::quiet_NaN();
  for (const auto& f : {nan, frames::blank(30)}) {
    for (const std::size_t n : {std::size_t{0}, std::size_t{15}, std::size_t{29}}) {
      const auto x = candidate::features(f, n, onset_core::OnsetContext{}, kRate);
      for (const float v : x) EXPECT_TRUE(std::isfinite(v));
      const auto p = candidate::probabilities(x, n % 2 == 0);
      for (const float q : {p.hit, p.kick, p.snare, p.tom, p.closed_hat, p.open_hat, p.pedal_hat, p.ride, p.crash})
        EXPECT_TRUE(q >= 0.0F && q <= 1.0F);
    }
  }
}

TEST(OnsetCandidate, SongLevelsAreHighPercentiles) {
  std::vector<FrameFeatures> f = frames::blank(30);
  for (std::size_t i = 0; i < 10; ++i) f[2 * i + 5].flux_hat = static_cast<float>(i + 1);
  std::vector<std::uint64_t> frames;
  for (std::size_t i = 0; i < 10; ++i) frames.push_back(2 * i + 5);
  // Index 9 of the ten sorted peaks (9 x 10 / 10); each reads frames n-1..n+2.
  EXPECT_EQ(candidate::song_levels(f, frames, kRate).flux_hat, 10.0F);
  EXPECT_EQ(candidate::song_levels(f, {}, kRate).flux_hat, 1.0F);
}

TEST(OnsetCandidate, RelativeMeasuresAreTheOwnLessTheTypicalHatStroke) {
  // Column 43 says the hi-hat curve peaks; column 0 is an own measure whose
  // relative twin sits at kOwnCount.
  constexpr std::size_t kHasHigh = 43;
  const auto stroke = [](float value, bool hat) {
    candidate::Features x{};
    x[0] = value;
    x[kHasHigh] = hat ? 1.0F : 0.0F;
    return x;
  };
  std::vector<candidate::Features> song = {stroke(1, true), stroke(2, true), stroke(9, true), stroke(50, false)};
  candidate::relate_to_song(song);
  // The typical stroke is the hat strokes' median (2); the kick-like stroke
  // does not move it.
  const float want[] = {-1, 0, 7, 48};
  for (std::size_t i = 0; i < song.size(); ++i) EXPECT_EQ(song[i][candidate::kOwnCount], want[i]) << i;
  // No hat strokes: every stroke stands for the song.
  std::vector<candidate::Features> no_hats = {stroke(4, false), stroke(10, false)};
  candidate::relate_to_song(no_hats);
  EXPECT_EQ(no_hats[0][candidate::kOwnCount], -6.0F);
  EXPECT_EQ(no_hats[1][candidate::kOwnCount], 0.0F);
  // A song of two parts: each stroke is related to the part it is in.
  std::vector<candidate::Features> parts;
  for (int i = 0; i < 60; ++i) parts.push_back(stroke(i < 30 ? 1.0F : 10.0F, true));
  candidate::relate_to_song(parts);
  EXPECT_EQ(parts[5][candidate::kOwnCount], 0.0F);
  EXPECT_EQ(parts[55][candidate::kOwnCount], 0.0F);
  // The weight grows with the hat strokes and stops at 0.7.
  EXPECT_EQ(candidate::song_weight(no_hats), 0.0F);
  EXPECT_NEAR(candidate::song_weight(song), 3.0F / 11.0F, 1e-6F);
  EXPECT_EQ(candidate::song_weight(std::vector<candidate::Features>(40, stroke(1, true))), 0.7F);
}

std::size_t column(std::string_view name) {
  const auto at = std::ranges::find(candidate::kFeatureNames, name);
  EXPECT_NE(at, candidate::kFeatureNames.end()) << name;
  return static_cast<std::size_t>(at - candidate::kFeatureNames.begin());
}

// The ring is read on the high band from the attack until the frame before
// the next candidate's window begins (at most 400 ms on): a level falling
// 10 dB per 100 ms measures that slope.
TEST(OnsetCandidate, RingIsTheHighBandsFallUntilTheNextStroke) {
  constexpr std::size_t n = 10;
  constexpr double kDbPer100Ms = -10.0;
  std::vector<FrameFeatures> f = frames::blank(200);
  const auto db_at = [](std::size_t k) { return kDbPer100Ms * static_cast<double>(k - n) * 256.0 / kRate * 10.0; };
  for (std::size_t k = n; k < f.size(); ++k) f[k].e_pres = static_cast<float>(0.5 * std::pow(10.0, db_at(k) / 10.0));
  onset_core::OnsetContext context;
  context.levels.level = 1e-6F;  // a floor far under the ring
  struct Case {
    std::optional<std::uint64_t> next;
    std::size_t end;  // the window's last frame
  };
  for (const Case c : {Case{std::nullopt, n + 69}, Case{n + 40, n + 36}, Case{n + 5, n + 8}}) {
    context.next = c.next;
    const auto x = candidate::features(f, n, context, kRate);
    EXPECT_NEAR(x[column("ring_slope")], kDbPer100Ms, 0.5) << c.end;
    EXPECT_NEAR(x[column("ring_end")], db_at(c.end - 1), 0.5) << c.end;
  }
}

// Struck alone, a closed hat dies away where a ride rings on.
TEST(OnsetCandidate, AClosedHatRingsShorterThanARide) {
  const auto slope_of = [](DrumKitPiece piece) {
    const auto audio = Track(1.5).hit(piece, 300).mono();
    const auto f = frames_of(audio.samples);
    const auto found = events::find_candidates(f, kRate, 0.62F, OnsetOptions{34, 0.62F, true});
    EXPECT_FALSE(found.empty());
    return found.empty() ? 0.0F : candidate::features(f, found.front().frame, found.front().context, kRate)[column("ring_slope")];
  };
  EXPECT_LT(slope_of(DrumKitPiece::closed_hat), slope_of(DrumKitPiece::ride) - 2.0F);
}

}  // namespace
