/*
 * Checks the biquad designers and the two-channel filter built on them. The design tests turn
 * parameters into coefficients, then either evaluate the transfer function directly, so no audio
 * has to be run, or compare designs that must coincide after clamping. The StereoBiquad tests go
 * through create, which clamps rate and parameters, then process, which updates one channel's
 * history, and set_params, which redesigns while that history stays. Two sets of limits are in
 * play: the free functions accept a wide range, the class a narrower one.
 */
#include "fx_core/filter/biquad.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>

namespace biquad = fx_core::filter::biquad;
using biquad::BiquadCoefficients;
using biquad::BiquadKind;
using biquad::BiquadParams;
using biquad::Channel;
using biquad::StereoBiquad;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// |H(e^jw)| in dB at a frequency.
double response_db(const BiquadCoefficients& c, double frequency, double rate) {
  // z1 stands for z^-1 on the unit circle, hence the negative angle: at a quarter of the rate it
  // is -pi/2, so z1 is -j.
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * frequency / rate);
  const std::complex<double> z2 = z1 * z1;
  // The fixed 1.0 in the denominator requires coefficients already divided by a0.
  const std::complex<double> h = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
  return 20.0 * std::log10(std::abs(h));
}

void expect_same(const BiquadCoefficients& a, const BiquadCoefficients& b, const char* what) {
  // EXPECT_DOUBLE_EQ allows 4 units in the last place, which leaves room for a limit computed by
  // the designer, such as 0.499 x 48000, against the literal 23952.
  EXPECT_DOUBLE_EQ(a.b0, b.b0) << what;
  EXPECT_DOUBLE_EQ(a.b1, b.b1) << what;
  EXPECT_DOUBLE_EQ(a.b2, b.b2) << what;
  EXPECT_DOUBLE_EQ(a.a1, b.a1) << what;
  EXPECT_DOUBLE_EQ(a.a2, b.a2) << what;
}

}  // namespace

TEST(BiquadDesign, ResponseAtCentreAndEdges) {
  constexpr double kRate = 48000.0;
  constexpr double kLow = 5.0;      // well below every corner
  constexpr double kHigh = 23900.0;  // close to Nyquist
  // Peaking and shelves: the gain at f0 (a shelf's midpoint is half the gain).
  // Pass filters: the resonance 20 log10(Q) at f0.
  const struct {
    BiquadKind kind;
    double frequency;
    double gain_db;
    double q;
    double at_f0_db;
    double low_db;  // NaN: not checked (a pass filter's stop band)
    double high_db;
  } cases[] = {
      {BiquadKind::peaking, 1000.0, 6.0, 0.8, 6.0, 0.0, 0.0},
      {BiquadKind::peaking, 250.0, -9.0, 2.0, -9.0, 0.0, 0.0},
      {BiquadKind::low_shelf, 120.0, 8.0, 0.707, 4.0, 8.0, 0.0},
      {BiquadKind::low_shelf, 300.0, -12.0, 0.707, -6.0, -12.0, 0.0},
      {BiquadKind::high_shelf, 8000.0, 6.0, 0.707, 3.0, 0.0, 6.0},
      {BiquadKind::high_shelf, 3000.0, -10.0, 0.707, -5.0, 0.0, -10.0},
      {BiquadKind::low_pass, 2000.0, 0.0, 0.707, 20.0 * std::log10(0.707), 0.0, kNaN},
      {BiquadKind::low_pass, 500.0, 0.0, 4.0, 20.0 * std::log10(4.0), 0.0, kNaN},
      {BiquadKind::high_pass, 80.0, 0.0, 0.707, 20.0 * std::log10(0.707), kNaN, 0.0},
      {BiquadKind::high_pass, 1500.0, 0.0, 2.0, 20.0 * std::log10(2.0), kNaN, 0.0},
  };
  for (const auto& c : cases) {
    // The designer takes frequency, gain, Q, kind; the table starts with the kind, so the fields
    // are reordered here.
    const BiquadCoefficients k = biquad::design_biquad({c.frequency, c.gain_db, c.q, c.kind}, kRate);
    const auto kind = static_cast<int>(c.kind);
    EXPECT_NEAR(response_db(k, c.frequency, kRate), c.at_f0_db, 1e-6) << kind << " at " << c.frequency;
    if (!std::isnan(c.low_db)) {
      // The edge gains are only approached at 5 Hz and 23900 Hz, so the tolerance is 0.05 dB
      // instead of the 1e-6 used at f0.
      EXPECT_NEAR(response_db(k, kLow, kRate), c.low_db, 0.05) << kind;
    }
    if (!std::isnan(c.high_db)) {
      EXPECT_NEAR(response_db(k, kHigh, kRate), c.high_db, 0.05) << kind;
    }
  }
  // The stop bands of the pass filters.
  EXPECT_LT(response_db(biquad::low_pass_coefficients(2000.0, kRate, 0.707), 20000.0, kRate), -30.0);
  // 10 Hz is three octaves below the corner; a second-order slope of 12 dB per octave gives about
  // -36 dB there.
  EXPECT_LT(response_db(biquad::high_pass_coefficients(80.0, kRate, 0.707), 10.0, kRate), -30.0);
}

TEST(BiquadDesign, ZeroGainPassesTheSignal) {
  for (BiquadKind kind : {BiquadKind::peaking, BiquadKind::low_shelf, BiquadKind::high_shelf}) {
    const BiquadCoefficients k = biquad::design_biquad({700.0, 0.0, 1.3, kind}, 44100.0);
    // With b0 = 1, b1 = a1 and b2 = a2 the numerator equals the denominator, so H is 1 at every
    // frequency whatever the Q.
    EXPECT_NEAR(k.b0, 1.0, 1e-12);
    EXPECT_NEAR(k.b1, k.a1, 1e-12);
    EXPECT_NEAR(k.b2, k.a2, 1e-12);
  }
}

TEST(BiquadDesign, NonFiniteInputsGiveTheIdentity) {
  const BiquadCoefficients identity{};
  const struct {
    double frequency;
    double gain;
    double rate;
    double q;
  } cases[] = {
      {kNaN, 3.0, 48000.0, 1.0},
      {1000.0, 3.0, kInf, 1.0},
      {1000.0, 3.0, 48000.0, kNaN},
      {kInf, 3.0, 48000.0, 1.0},
      {1000.0, kNaN, 48000.0, 1.0},
  };
  for (const auto& c : cases) {
    // True only for the row whose gain alone is NaN. There the pass filters must give a real
    // design, so their comparison with the identity has to come out false.
    const bool gain_only = std::isfinite(c.frequency) && std::isfinite(c.rate) && std::isfinite(c.q);
    EXPECT_EQ(biquad::peaking_coefficients(c.frequency, c.gain, c.rate, c.q), identity);
    EXPECT_EQ(biquad::low_shelf_coefficients(c.frequency, c.gain, c.rate, c.q), identity);
    EXPECT_EQ(biquad::high_shelf_coefficients(c.frequency, c.gain, c.rate, c.q), identity);
    // The pass filters take no gain, so a NaN gain does not concern them.
    EXPECT_EQ(biquad::low_pass_coefficients(c.frequency, c.rate, c.q) == identity, !gain_only);
    EXPECT_EQ(biquad::high_pass_coefficients(c.frequency, c.rate, c.q) == identity, !gain_only);
  }
}

TEST(BiquadDesign, DesignerRanges) {
  // A bare designer pulls the frequency to 0.499 x fs and Q down to 1e-4;
  // an unknown kind designs a peaking filter.
  expect_same(biquad::peaking_coefficients(30000.0, 4.0, 48000.0, 1.0),
              biquad::peaking_coefficients(23952.0, 4.0, 48000.0, 1.0), "frequency");
  // 0.048 Hz is 1e-6 x 48000: the lower frequency limit scales with the rate, as the upper one
  // does.
  expect_same(biquad::low_pass_coefficients(0.0, 48000.0, 1.0), biquad::low_pass_coefficients(0.048, 48000.0, 1.0),
              "lowest frequency");
  expect_same(biquad::low_shelf_coefficients(300.0, 4.0, 48000.0, 0.0),
              biquad::low_shelf_coefficients(300.0, 4.0, 48000.0, 1e-4), "q");
  // The bare designer caps gain at 120 dB; StereoBiquad already stops at 24 dB.
  expect_same(biquad::peaking_coefficients(300.0, 500.0, 48000.0, 1.0),
              biquad::peaking_coefficients(300.0, 120.0, 48000.0, 1.0), "gain");
  expect_same(biquad::design_biquad({900.0, 5.0, 2.0, static_cast<BiquadKind>(9)}, 48000.0),
              biquad::peaking_coefficients(900.0, 5.0, 48000.0, 2.0), "kind 9");
}

TEST(StereoBiquad, ClampsRateAndParameters) {
  const struct {
    float rate;
    double used_rate;
  } rates[] = {{std::numeric_limits<float>::quiet_NaN(), 48000.0}, {1000.0F, 8000.0}, {500000.0F, 384000.0},
               {44100.0F, 44100.0}};
  for (const auto& r : rates)
    EXPECT_EQ(StereoBiquad::create({}, r.rate).sample_rate(), r.used_rate) << r.rate;

  // The class keeps 20 Hz to 0.45 x the rate (21600 Hz here), gain within 24 dB either way and Q
  // from 0.1 to 24. Non-finite values take a default instead of the nearest limit, so an infinite
  // gain becomes 0 dB, not 24.
  const struct {
    BiquadParams requested;
    BiquadParams kept;
  } cases[] = {
      {{30000.0, 0.0, 1.0, BiquadKind::peaking}, {21600.0, 0.0, 1.0, BiquadKind::peaking}},
      {{5.0, 0.0, 1.0, BiquadKind::low_pass}, {20.0, 0.0, 1.0, BiquadKind::low_pass}},
      {{500.0, 30.0, 0.0, BiquadKind::low_shelf}, {500.0, 24.0, 0.1, BiquadKind::low_shelf}},
      {{500.0, -30.0, 99.0, BiquadKind::high_shelf}, {500.0, -24.0, 24.0, BiquadKind::high_shelf}},
      {{kNaN, kInf, kNaN, BiquadKind::peaking}, {1000.0, 0.0, 0.707, BiquadKind::peaking}},
  };
  for (const auto& c : cases) {
    const StereoBiquad f = StereoBiquad::create(c.requested, 48000.0F);
    EXPECT_EQ(f.params(), c.kept) << c.requested.frequency_hz;
    // The coefficients must come from the clamped parameters, not from the requested ones.
    EXPECT_EQ(f.coefficients(), biquad::design_biquad(c.kept, 48000.0)) << c.requested.frequency_hz;
  }
}

TEST(StereoBiquad, FiltersEachChannelWithItsOwnHistory) {
  constexpr float kRate = 48000.0F;
  StereoBiquad f = StereoBiquad::create({1000.0, 6.0, 0.8, BiquadKind::peaking}, kRate);
  // Left gets a 1 kHz tone (boosted 6 dB), right silence: the channels must not mix.
  double peak_left = 0.0;
  for (int i = 0; i < 48000; ++i) {
    const double x = 0.25 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / kRate);
    const double y = f.process(Channel::left, x);
    ASSERT_EQ(f.process(Channel::right, 0.0), 0.0);
    // The first half second is left out so that the start-up transient cannot raise the peak. A
    // cycle is exactly 48 samples, so the same points of the wave are sampled each time.
    if (i > 24000) peak_left = std::max(peak_left, std::fabs(y));
  }
  EXPECT_NEAR(20.0 * std::log10(peak_left / 0.25), 6.0, 0.01);
  EXPECT_EQ(f.history(Channel::right), biquad::BiquadHistory{});
}

TEST(StereoBiquad, SetParamsRedesignsOnlyOnChangeAndKeepsHistory) {
  StereoBiquad f = StereoBiquad::create({120.0, 30.0, 0.707, BiquadKind::low_shelf}, 48000.0F);
  // Some non-zero history is needed first, or the later comparisons would also hold for a filter
  // that had been cleared.
  for (int i = 0; i < 10; ++i) f.process(Channel::left, 0.5);
  const biquad::BiquadHistory history = f.history(Channel::left);
  const BiquadCoefficients before = f.coefficients();

  // Both clamp to the stored parameters (gain 24 dB): nothing changes.
  f.set_params({120.0, 24.0, 0.707, BiquadKind::low_shelf});
  f.set_params({120.0, 30.0, 0.707, BiquadKind::low_shelf});
  EXPECT_EQ(f.coefficients(), before);
  EXPECT_EQ(f.history(Channel::left), history);

  // A real change of gain: new coefficients, but the recursion continues from the old samples,
  // since clearing them mid-signal would put a jump in the output.
  f.set_params({120.0, 6.0, 0.707, BiquadKind::low_shelf});
  EXPECT_EQ(f.coefficients(), biquad::low_shelf_coefficients(120.0, 6.0, 48000.0, 0.707));
  EXPECT_EQ(f.params().gain_db, 6.0);
  EXPECT_EQ(f.history(Channel::left), history);
}
