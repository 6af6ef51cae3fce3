/*
 * Checks the history ring and the plate reverb that is built from such rings. A ring counts its
 * non-zero samples as they are overwritten, which lets it report silence without scanning, and the
 * reverb's silent state is compared with its tank lines. The reverb tests feed impulses or bad
 * input through process and watch the tail for energy, denormals and exact zeros. Several run an
 * excited unit beside a fresh one; both must have processed the same number of frames since
 * creation or reset, or their LFO phases need not agree.
 */
#include "fx_core/reverb/plate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "fx_core/history/buffer.hpp"

using fx_core::history::buffer::AllocationError;
using fx_core::history::buffer::HistoryBuffer;
using fx_core::reverb::plate::PlateReverb;
using fx_core::reverb::plate::StereoFrame;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kTiny = std::numeric_limits<float>::min();  // smallest normal

PlateReverb make(float rate) {
  auto r = PlateReverb::create(rate);
  EXPECT_TRUE(r.has_value());
  return std::move(*r);
}

// NaN fails both comparisons and so counts as not normal, while infinity passes; the impulse test
// checks for finite values separately.
bool normal_or_zero(float v) { return v == 0.0F || std::fabs(v) >= kTiny; }

}  // namespace

TEST(HistoryBuffer, CountsNonZeroSamplesAndTapsBackFromTheWriteIndex) {
  auto made = HistoryBuffer::create(4, "test ring");
  ASSERT_TRUE(made.has_value());
  HistoryBuffer h = std::move(*made);
  EXPECT_EQ(h.length(), 4U);
  EXPECT_TRUE(h.silent());

  // Writes 1, 0, 3, 4, then 0 over the 1 and 6 over the 0.
  const float values[] = {1.0F, 0.0F, 3.0F, 4.0F, 0.0F, 6.0F};
  // The count changes only when a write swaps zero for non-zero or back: the fifth write puts 0
  // over 1 (3 to 2), the sixth puts 6 over 0 (2 to 3).
  const std::uint64_t counts[] = {1, 1, 2, 3, 2, 3};
  for (std::size_t i = 0; i < 6; ++i) {
    h.write(values[i]);
    // tap(0) has to be read before advance; afterwards the write index points at the oldest sample
    // instead.
    EXPECT_EQ(h.tap(0), values[i]) << i;  // 0 reads the sample just written
    h.advance();
    EXPECT_EQ(h.non_zero_count(), counts[i]) << i;
  }
  // Six writes into four slots leave 0, 6, 3, 4 with the index at 2, so tap(5) reads slot 2 - 5 +
  // 4 = 1, the same 6 as tap(1).
  EXPECT_EQ(h.write_index(), 2U);
  EXPECT_EQ(h.oldest(), 3.0F);  // written four writes ago
  EXPECT_EQ(h.tap(1), 6.0F);
  EXPECT_EQ(h.tap(2), 0.0F);
  EXPECT_EQ(h.tap(3), 4.0F);
  EXPECT_EQ(h.tap(5), 6.0F);  // wraps

  h.write(2.0F);  // overwriting a non-zero sample with another keeps the count
  EXPECT_EQ(h.non_zero_count(), 3U);
  h.clear();
  EXPECT_TRUE(h.silent());
  EXPECT_EQ(h.write_index(), 0U);
  EXPECT_EQ(h.oldest(), 0.0F);
}

TEST(HistoryBuffer, ImpossibleLengthIsAnErrorValue) {
  auto zero = HistoryBuffer::create(0, "empty ring");
  ASSERT_TRUE(zero.has_value());
  // A length of zero is raised to one, so the ring has a slot for the index to point at.
  EXPECT_EQ(zero->length(), 1U);

  // 2^62 floats of 4 bytes are 2^64 bytes, one more than 64 bits can hold, so the reported size
  // stays at the maximum instead of wrapping to 0.
  const auto huge = HistoryBuffer::create(std::uint64_t{1} << 62, "reverb tank line");
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error(), (AllocationError{"reverb tank line", std::numeric_limits<std::uint64_t>::max()}));
  EXPECT_EQ(AllocationError("reverb tank line", 4096).to_string(),
            "audio allocation failed for reverb tank line (4096 bytes requested)");
}

TEST(PlateReverb, DampingSetsTheTankCutoff) {
  PlateReverb r = make(48000.0F);
  const auto coefficient = [](double cutoff) {
    return static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * cutoff / 48000.0));
  };
  // The cutoff falls linearly, 11000 - 9500 x damping: 0.5 gives 6250 Hz and the upper limit 0.999
  // gives 1509.5 Hz. All rows share one reverb, so the NaN row expects the 0 left by the row
  // before it and must stay after it.
  const struct {
    float given;
    float damping;
    double cutoff_hz;
  } cases[] = {
      {0.0F, 0.0F, 11000.0},   {0.999F, 0.999F, 1509.5}, {0.5F, 0.5F, 6250.0},
      {2.0F, 0.999F, 1509.5},  {-1.0F, 0.0F, 11000.0},   {kNaN, 0.0F, 11000.0},  // NaN keeps the last value
  };
  for (const auto& c : cases) {
    r.set_damping(c.given);
    EXPECT_EQ(r.damping(), c.damping) << c.given;
    EXPECT_NEAR(r.damping_coefficient(), coefficient(c.cutoff_hz), 1e-6F) << c.given;
  }
  r.set_decay(1.5F);
  EXPECT_EQ(r.decay(), 0.999F);
  r.set_decay(kInf);
  EXPECT_EQ(r.decay(), 0.999F);
}

// The tail must die away to exact zero without passing through denormals,
// which would slow the audio thread down for as long as it rings.
TEST(PlateReverb, ImpulseResponseDecaysToExactSilence) {
  const struct {
    float rate;
    float decay;
    float damping;
    double seconds;  // by then every ring is silent
  } cases[] = {
      {48000.0F, 0.54F, 0.48F, 15.0},
      {8000.0F, 0.92F, 0.1F, 110.0},  // the longest tail the bus asks for
      {96000.0F, 0.15F, 0.95F, 5.0},
  };
  for (const auto& c : cases) {
    PlateReverb r = make(c.rate);
    r.set_decay(c.decay);
    r.set_damping(c.damping);
    const auto frames = static_cast<std::size_t>(c.seconds * static_cast<double>(c.rate));
    // Half a second of frames; energy is summed over windows of this size.
    const auto window = static_cast<std::size_t>(c.rate / 2.0F);
    std::vector<double> energy;
    double sum = 0.0;
    bool finite = true;
    bool normal = true;
    std::size_t last_sound = 0;
    for (std::size_t i = 0; i < frames; ++i) {
      const StereoFrame y = r.process(i == 0 ? 1.0F : 0.0F, i == 0 ? 1.0F : 0.0F);
      finite = finite && std::isfinite(y.left) && std::isfinite(y.right);
      normal = normal && normal_or_zero(y.left) && normal_or_zero(y.right);
      if (y.left != 0.0F || y.right != 0.0F) last_sound = i;
      // Squared in double: a late tail sample of 1e-25 squares to 1e-50, which a float would turn
      // into zero.
      sum += static_cast<double>(y.left) * y.left + static_cast<double>(y.right) * y.right;
      if ((i + 1) % window == 0) {
        energy.push_back(sum);
        sum = 0.0;
      }
    }
    EXPECT_TRUE(finite) << c.rate;
    EXPECT_TRUE(normal) << c.rate;
    EXPECT_TRUE(r.silent()) << c.rate;
    // The run must end with at least half a second of exact zeros.
    EXPECT_LT(last_sound + window, frames) << c.rate;
    // The shortest run, 5 s, yields ten windows. The decay comparison below starts with window 2
    // against window 1, so the build-up in window 0 is not judged.
    ASSERT_GE(energy.size(), 4U);
    EXPECT_GT(energy[0], 1e-4) << c.rate;  // it does ring
    // Each half second holds less than the one before while it still sounds.
    for (std::size_t k = 2; k < energy.size() && energy[k - 1] > 1e-30; ++k)
      EXPECT_LT(energy[k], energy[k - 1]) << c.rate << " Hz, window " << k;
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(r.tank_line(i).silent()) << c.rate;
  }
}

TEST(PlateReverb, OutputIsWetAndDecorrelated) {
  PlateReverb r = make(48000.0F);
  EXPECT_EQ(r.mix(), 1.0F);
  const StereoFrame first = r.process(1.0F, 1.0F);
  EXPECT_EQ(first, (StereoFrame{0.0F, 0.0F}));  // nothing of the dry impulse
  double cross = 0.0;
  double ll = 0.0;
  double rr = 0.0;
  for (int i = 1; i < 48000; ++i) {
    const StereoFrame y = r.process(0.0F, 0.0F);
    cross += static_cast<double>(y.left) * y.right;
    ll += static_cast<double>(y.left) * y.left;
    rr += static_cast<double>(y.right) * y.right;
  }
  // Both energies must be positive before they are used as a divisor.
  ASSERT_GT(ll, 0.0);
  ASSERT_GT(rr, 0.0);
  // The normalised correlation is 1 for identical channels and near 0 for unrelated ones.
  EXPECT_LT(std::fabs(cross) / std::sqrt(ll * rr), 0.5);
}

// Once silent the reverb skips its tank; a later impulse must sound exactly
// as it does in a reverb that was never excited.
TEST(PlateReverb, RingingOutLeavesNoTrace) {
  constexpr float kRate = 8000.0F;
  constexpr std::size_t kSecond = 120000;  // frame of the second impulse, after the tail
  PlateReverb excited = make(kRate);
  PlateReverb fresh = make(kRate);
  for (std::size_t i = 0; i < kSecond; ++i) {
    excited.process(i == 0 ? 0.8F : 0.0F, i == 0 ? -0.3F : 0.0F);
    // The fresh unit is fed silence for just as many frames, so that its LFOs reach the same
    // phases; they have to keep turning while the tank is skipped.
    fresh.process(0.0F, 0.0F);
  }
  ASSERT_TRUE(excited.silent());
  EXPECT_EQ(excited.lfo_phases(), fresh.lfo_phases());
  for (std::size_t i = 0; i < 20000; ++i) {
    const float x = i == 0 ? 0.5F : 0.0F;
    const StereoFrame a = excited.process(x, x);
    const StereoFrame b = fresh.process(x, x);
    ASSERT_EQ(a, b) << i;
  }
}

TEST(PlateReverb, NonFiniteAndOverflowingInputCannotPoisonTheTank) {
  // 3e38 is finite, but twice that exceeds the float limit of about 3.4e38, so it can overflow
  // inside the reverb even though it passes a finite check at the input.
  const struct {
    const char* what;
    float value;
  } cases[] = {{"NaN", kNaN}, {"infinity", kInf}, {"near the float limit", 3.0e38F}};
  for (const auto& c : cases) {
    PlateReverb r = make(48000.0F);
    bool finite = true;
    for (int i = 0; i < 24000; ++i) {
      const StereoFrame y = r.process(i % 100 == 0 ? c.value : 0.1F, -c.value);
      finite = finite && std::isfinite(y.left) && std::isfinite(y.right);
    }
    EXPECT_TRUE(finite) << c.what;
    // Ordinary input still rings afterwards.
    float peak = 0.0F;
    // The same reverb is used on purpose: a NaN or infinity left in its rings would show up here.
    for (int i = 0; i < 24000; ++i) peak = std::max(peak, std::fabs(r.process(i == 0 ? 1.0F : 0.0F, 0.0F).left));
    EXPECT_GT(peak, 1e-4F) << c.what;
    EXPECT_TRUE(std::isfinite(peak)) << c.what;
  }
}

TEST(PlateReverb, ResetClearsEverythingAndRestartsTheLfos) {
  PlateReverb r = make(44100.0F);
  EXPECT_FALSE(r.active());
  for (int i = 0; i < 10000; ++i) r.process(std::sin(static_cast<float>(i) * 0.05F), 0.2F);
  EXPECT_TRUE(r.active());
  EXPECT_FALSE(r.silent());
  r.reset();
  EXPECT_FALSE(r.active());
  EXPECT_FALSE(r.output_stage().active());
  EXPECT_TRUE(r.silent());
  const std::array<double, 4> phases = {0.0, std::numbers::pi / 3.0, 2.0 * std::numbers::pi / 3.0, std::numbers::pi};
  EXPECT_EQ(r.lfo_phases(), phases);
  EXPECT_EQ(r.process(0.0F, 0.0F), (StereoFrame{0.0F, 0.0F}));

  PlateReverb fresh = make(44100.0F);
  // The silent frame processed above has put r one frame ahead, so it is reset again to start
  // level with the fresh unit.
  r.reset();
  for (int i = 0; i < 5000; ++i) {
    const float x = i < 10 ? 0.7F : 0.0F;
    ASSERT_EQ(r.process(x, -x), fresh.process(x, -x)) << i;
  }
}

TEST(PlateReverb, RingsFollowTheSampleRate) {
  const struct {
    float given;
    float used;
  } cases[] = {{48000.0F, 48000.0F}, {1000.0F, 8000.0F}, {1.0e6F, 384000.0F}, {kNaN, 48000.0F}};
  for (const auto& c : cases) {
    PlateReverb r = make(c.given);
    EXPECT_EQ(r.sample_rate(), c.used) << c.given;
    // The longest tank line is 147.1 ms.
    EXPECT_EQ(r.tank_line(2).length(), static_cast<std::uint64_t>(std::lround(0.1471 * c.used))) << c.given;
    // However low the rate, the modulation must still move the tap by at least one sample.
    EXPECT_GE(r.modulation_depth(), 1U);
  }
}
