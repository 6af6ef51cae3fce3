#include "onset_core/candidate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
  // The weight grows with the hat strokes and stops at 0.3.
  EXPECT_EQ(candidate::song_weight(no_hats), 0.0F);
  EXPECT_NEAR(candidate::song_weight(song), 3.0F / 11.0F, 1e-6F);
  EXPECT_EQ(candidate::song_weight(std::vector<candidate::Features>(40, stroke(1, true))), 0.3F);
}

}  // namespace
