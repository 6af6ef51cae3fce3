/*
 * Turns filter settings into the normalised coefficients of a second-order section and keeps a
 * stereo filter's coefficients in step with its settings. Each design function answers non-finite
 * input with default-constructed coefficients, has prepare() bound the rest and derive the shared
 * trigonometric terms, and divides by a0 through normalise(). StereoBiquad first clamps its
 * settings to narrower ranges that depend on the sample rate, so the rate must be settled before
 * anything is clamped or designed.
 */
#include "fx_core/filter/biquad.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base_core/num.hpp"

namespace fx_core::filter::biquad {

namespace num = base_core::num;

namespace {

struct Design {
  double fs;
  double c;
  double s;
  double alpha;
  double a;  // 10^(gain / 40)
};

// The limits keep w0 strictly between 0 and pi, so the sine and alpha stay positive and a0 cannot
// reach 0 in the designs below. At 48000 Hz a request for 30000 Hz is designed at 0.499 x 48000 =
// 23952 Hz.
Design prepare(double frequency_hz, double gain_db, double sample_rate, double q) {
  const double fs = std::max(sample_rate, 1.0);
  const double f_lo = std::max(1e-6 * fs, 1e-4);
  const double f_hi = 0.499 * fs;
  const double f0 = std::min(f_hi, std::max(f_lo, frequency_hz));
  const double qc = std::clamp(q, 1e-4, 1e4);
  const double gain = std::clamp(gain_db, -120.0, 120.0);
  const double w0 = 2.0 * std::numbers::pi * f0 / fs;
  const double s = std::sin(w0);
  return {fs, std::cos(w0), s, s / (2.0 * qc), std::pow(10.0, gain / 40.0)};
}

BiquadCoefficients normalise(double b0, double b1, double b2, double a0, double a1, double a2) {
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// Has to run before prepare(), because std::clamp hands a NaN straight through. Gain is checked by
// the callers that use one.
bool usable(double frequency_hz, double sample_rate, double q) {
  return num::is_finite(frequency_hz) && num::is_finite(sample_rate) && num::is_finite(q);
}

// The ranges a running filter accepts; non-finite values take the defaults.
BiquadParams clamp_params(const BiquadParams& p, double fs) {
  const double frequency = num::is_finite(p.frequency_hz) ? p.frequency_hz : 1000.0;
  const double gain = num::is_finite(p.gain_db) ? p.gain_db : 0.0;
  const double q = num::is_finite(p.q) ? p.q : 0.707;
  // Since create() allows no rate below 8000 Hz, the upper frequency limit is at least 3600 Hz and
  // stays above the lower one.
  return {std::min(0.45 * fs, std::max(20.0, frequency)), std::clamp(gain, -24.0, 24.0), std::clamp(q, 0.1, 24.0),
          p.kind};
}

}  // namespace

// The gain at the centre frequency is a squared: +12 dB gives a = 1.995 and a linear gain of 3.98.
// At 0 dB a is 1, numerator and denominator match, and the signal passes unchanged.
BiquadCoefficients peaking_coefficients(double frequency_hz, double gain_db, double sample_rate, double q) {
  if (!usable(frequency_hz, sample_rate, q) || !num::is_finite(gain_db)) return {};
  const Design d = prepare(frequency_hz, gain_db, sample_rate, q);
  return normalise(1.0 + d.alpha * d.a, -2.0 * d.c, 1.0 - d.alpha * d.a, 1.0 + d.alpha / d.a, -2.0 * d.c,
                   1.0 - d.alpha / d.a);
}

// Gain is a squared at DC and 1 at half the sample rate; at 0 dB both polynomials coincide.
BiquadCoefficients low_shelf_coefficients(double frequency_hz, double gain_db, double sample_rate, double q) {
  if (!usable(frequency_hz, sample_rate, q) || !num::is_finite(gain_db)) return {};
  const Design d = prepare(frequency_hz, gain_db, sample_rate, q);
  const double a = d.a;
  const double k = 2.0 * std::sqrt(a) * d.alpha;
  return normalise(a * ((a + 1.0) - (a - 1.0) * d.c + k), 2.0 * a * ((a - 1.0) - (a + 1.0) * d.c),
                   a * ((a + 1.0) - (a - 1.0) * d.c - k), (a + 1.0) + (a - 1.0) * d.c + k,
                   -2.0 * ((a - 1.0) + (a + 1.0) * d.c), (a + 1.0) + (a - 1.0) * d.c - k);
}

// The low shelf with the sign of each cosine term turned round, which moves the full gain to half
// the sample rate and leaves DC at 1.
BiquadCoefficients high_shelf_coefficients(double frequency_hz, double gain_db, double sample_rate, double q) {
  if (!usable(frequency_hz, sample_rate, q) || !num::is_finite(gain_db)) return {};
  const Design d = prepare(frequency_hz, gain_db, sample_rate, q);
  const double a = d.a;
  const double k = 2.0 * std::sqrt(a) * d.alpha;
  return normalise(a * ((a + 1.0) + (a - 1.0) * d.c + k), -2.0 * a * ((a - 1.0) + (a + 1.0) * d.c),
                   a * ((a + 1.0) + (a - 1.0) * d.c - k), (a + 1.0) - (a - 1.0) * d.c + k,
                   2.0 * ((a - 1.0) - (a + 1.0) * d.c), (a + 1.0) - (a - 1.0) * d.c - k);
}

// The numerator sums to the same value as the denominator, so DC passes at gain 1, and it vanishes
// at half the sample rate.
BiquadCoefficients low_pass_coefficients(double frequency_hz, double sample_rate, double q) {
  if (!usable(frequency_hz, sample_rate, q)) return {};
  const Design d = prepare(frequency_hz, 0.0, sample_rate, q);
  return normalise((1.0 - d.c) / 2.0, 1.0 - d.c, (1.0 - d.c) / 2.0, 1.0 + d.alpha, -2.0 * d.c, 1.0 - d.alpha);
}

BiquadCoefficients high_pass_coefficients(double frequency_hz, double sample_rate, double q) {
  if (!usable(frequency_hz, sample_rate, q)) return {};
  const Design d = prepare(frequency_hz, 0.0, sample_rate, q);
  // The three numerator terms sum to 0, so a constant offset is removed completely.
  return normalise((1.0 + d.c) / 2.0, -(1.0 + d.c), (1.0 + d.c) / 2.0, 1.0 + d.alpha, -2.0 * d.c, 1.0 - d.alpha);
}

BiquadCoefficients design_biquad(const BiquadParams& p, double sample_rate) {
  switch (p.kind) {
    case BiquadKind::low_shelf:
      return low_shelf_coefficients(p.frequency_hz, p.gain_db, sample_rate, p.q);
    case BiquadKind::high_shelf:
      return high_shelf_coefficients(p.frequency_hz, p.gain_db, sample_rate, p.q);
    case BiquadKind::low_pass:
      return low_pass_coefficients(p.frequency_hz, sample_rate, p.q);
    case BiquadKind::high_pass:
      return high_pass_coefficients(p.frequency_hz, sample_rate, p.q);
    case BiquadKind::peaking:
    // A kind outside the enumerators is designed as a peak.
    default:
      return peaking_coefficients(p.frequency_hz, p.gain_db, sample_rate, p.q);
  }
}

StereoBiquad StereoBiquad::create(const BiquadParams& params, float sample_rate) {
  StereoBiquad f;
  f.sample_rate_ = num::is_finite(sample_rate) ? static_cast<double>(std::clamp(sample_rate, 8000.0F, 384000.0F))
                                               : 48000.0;
  f.params_ = clamp_params(params, f.sample_rate_);
  f.coefficients_ = design_biquad(f.params_, f.sample_rate_);
  return f;
}

// The comparison uses clamped values, so gains of 30 dB and then 40 dB both become 24 dB and the
// second call skips the design. The filter's history is not touched here, so a running filter
// carries on with the new coefficients.
void StereoBiquad::set_params(const BiquadParams& params) {
  const BiquadParams clamped = clamp_params(params, sample_rate_);
  if (clamped == params_) return;
  coefficients_ = design_biquad(clamped, sample_rate_);
  params_ = clamped;
}

}  // namespace fx_core::filter::biquad
