#pragma once
// Second-order IIR sections: the cookbook designers (bandwidth as Q) and a
// two-channel filter with its own history and clamped parameters.

#include <cstdint>

namespace fx_core::filter::biquad {

// Any value outside the five designs a peaking filter.
enum class BiquadKind : std::uint8_t {
  peaking = 0,
  low_shelf = 1,
  high_shelf = 2,
  low_pass = 3,
  high_pass = 4,
};

struct BiquadParams {
  double frequency_hz = 1000.0;
  double gain_db = 0.0;  // peaking and shelves only
  double q = 0.707;
  BiquadKind kind = BiquadKind::peaking;

  bool operator==(const BiquadParams&) const = default;
};

// Normalised by a0; the defaults are the identity set.
struct BiquadCoefficients {
  double b0 = 1.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;

  bool operator==(const BiquadCoefficients&) const = default;
};

// Direct Form I history of one channel.
struct BiquadHistory {
  double x1 = 0.0;
  double x2 = 0.0;
  double y1 = 0.0;
  double y2 = 0.0;

  bool operator==(const BiquadHistory&) const = default;
};

// Non-finite rate, frequency or Q (or gain, for peaking and shelves) give the identity set.
BiquadCoefficients design_biquad(const BiquadParams& params, double sample_rate);
BiquadCoefficients peaking_coefficients(double frequency_hz, double gain_db, double sample_rate, double q);
BiquadCoefficients low_shelf_coefficients(double frequency_hz, double gain_db, double sample_rate, double q);
BiquadCoefficients high_shelf_coefficients(double frequency_hz, double gain_db, double sample_rate, double q);
BiquadCoefficients low_pass_coefficients(double frequency_hz, double sample_rate, double q);
BiquadCoefficients high_pass_coefficients(double frequency_hz, double sample_rate, double q);

// One sample through one channel, Direct Form I.
inline double filter_sample(const BiquadCoefficients& c, BiquadHistory& h, double x) {
  const double y = c.b0 * x + c.b1 * h.x1 + c.b2 * h.x2 - c.a1 * h.y1 - c.a2 * h.y2;
  h.x2 = h.x1;
  h.x1 = x;
  h.y2 = h.y1;
  h.y1 = y;
  return y;
}

enum class Channel : std::uint8_t { left = 0, right = 1 };

class StereoBiquad {
 public:
  StereoBiquad() = default;  // the identity filter until designed

  // A non-finite rate runs at 48000 Hz; others are clamped to 8000 .. 384000 Hz.
  static StereoBiquad create(const BiquadParams& params, float sample_rate);

  // Redesigns only when the clamped parameters differ; the history is kept.
  void set_params(const BiquadParams& params);

  double process(Channel channel, double x) {
    return filter_sample(coefficients_, history_[static_cast<std::uint8_t>(channel) & 1U], x);
  }

  void clear_history() {
    history_[0] = {};
    history_[1] = {};
  }

  const BiquadHistory& history(Channel channel) const { return history_[static_cast<std::uint8_t>(channel) & 1U]; }
  double sample_rate() const { return sample_rate_; }
  const BiquadCoefficients& coefficients() const { return coefficients_; }
  const BiquadParams& params() const { return params_; }

 private:
  BiquadHistory history_[2];  // left, right
  double sample_rate_ = 48000.0;
  BiquadCoefficients coefficients_;
  BiquadParams params_;  // after clamping
};

}  // namespace fx_core::filter::biquad
