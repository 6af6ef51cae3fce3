/*
 * Builds test signals by adding decaying sines and filtered noise into one mono float buffer, then
 * copies it out as a mono or stereo AudioBuffer. A hit turns its time into a start sample and
 * chooses pitch, decay and filter settings for the voice; the voices all end in the same additive
 * write, so overlapping hits sum without being clipped. One noise generator runs on through a
 * track's life, so a hit's noise depends on the noise hits placed before it, and the same calls in
 * the same order give the same samples.
 */
#pragma once
// Simple drum voices rendered into mono 44.1 kHz buffers for the tests.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "pcm_core/audio_buffer.hpp"

namespace synth {

inline constexpr std::uint32_t kRate = 44100;
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Fixed-seed noise, the same on every run.
class Noise {
 public:
  // The seed must not be 0: the shifts and XORs map 0 to 0, and every draw would then be -1.
  explicit Noise(std::uint32_t seed = 0x9E3779B9U) : state_(seed) {}
  double next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // A nonzero state lies in 1..2^32 - 1, so the result stays strictly between -1 and 1.
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
  }

 private:
  std::uint32_t state_;
};

enum class Voice { kick, snare, closed_hat, open_hat, ride, crash, low_tom, mid_tom, high_tom };

class Track {
 public:
  explicit Track(double seconds, std::uint32_t rate = kRate)
      : rate_(rate), samples_(static_cast<std::size_t>(seconds * rate), 0.0F) {}

  // Adds one voice starting at `ms`, scaled by `gain`.
  Track& hit(Voice v, double ms, double gain = 1.0) {
    // Truncated to a whole sample: 10 ms at 44100 Hz is sample 441. ms has to be 0 or more, as the
    // index is unsigned.
    const auto start = static_cast<std::size_t>(ms * rate_ / 1000.0);
    switch (v) {
      case Voice::kick: return sweep(start, 160.0, 50.0, 0.015, 0.25, 0.9 * gain);
      case Voice::low_tom: return tone(start, 95.0, 0.35, 0.7 * gain);
      case Voice::mid_tom: return tone(start, 130.0, 0.3, 0.7 * gain);
      case Voice::high_tom: return tone(start, 200.0, 0.25, 0.7 * gain);
      case Voice::snare:
        tone(start, 190.0, 0.025, 0.35 * gain);
        return noise(start, 0.08, 0.7 * gain, 800.0, 9000.0);
      case Voice::closed_hat: return noise(start, 0.018, 0.5 * gain, 7000.0);
      case Voice::open_hat: return noise(start, 0.35, 0.45 * gain, 7000.0);
      case Voice::ride:
        for (const double f : {4200.0, 5300.0, 6100.0}) tone(start, f, 0.9, 0.06 * gain);
        return noise(start, 0.9, 0.2 * gain, 6000.0);
      case Voice::crash: return noise(start, 1.2, 0.6 * gain, 1500.0);
    }
    return *this;
  }

  // The samples are copied, so the track can take more hits afterwards without changing buffers
  // already handed out.
  pcm_core::AudioBuffer mono() const { return {pcm_core::ChannelLayout::mono(), samples_, rate_, false}; }
  pcm_core::AudioBuffer stereo() const {
    std::vector<float> s(samples_.size() * 2);
    for (std::size_t i = 0; i < samples_.size(); ++i) s[2 * i] = s[2 * i + 1] = samples_[i];
    return {pcm_core::ChannelLayout::stereo(), std::move(s), rate_, false};
  }
  std::vector<float>& samples() { return samples_; }

 private:
  void add(std::size_t i, double x) {
    // Samples past the end are dropped, so a voice may start near the end and ring beyond it.
    if (i < samples_.size()) samples_[i] += static_cast<float>(x);
  }
  // Eight decay times, where the envelope is down to e^-8, about 0.0003. A decay of 0.25 s at
  // 44100 Hz gives 88200 samples.
  std::size_t length(double decay) const { return static_cast<std::size_t>(decay * 8.0 * rate_); }

  // A sine whose pitch falls exponentially from f0 to f1.
  Track& sweep(std::size_t start, double f0, double f1, double fall, double decay, double gain) {
    double phase = 0.0;
    for (std::size_t i = 0; i < length(decay); ++i) {
      const double t = static_cast<double>(i) / rate_;
      const double f = f1 + (f0 - f1) * std::exp(-t / fall);
      // The phase is summed step by step because the frequency changes; sin(2 pi f t) with a
      // moving f would not follow the intended pitch. For the kick, f is about 90.5 Hz after 15
      // ms: 50 + 110 / e.
      phase += kTwoPi * f / rate_;
      add(start + i, gain * std::sin(phase) * std::exp(-t / decay));
    }
    return *this;
  }
  Track& tone(std::size_t start, double f, double decay, double gain) {
    for (std::size_t i = 0; i < length(decay); ++i) {
      const double t = static_cast<double>(i) / rate_;
      add(start + i, gain * std::sin(kTwoPi * f * t) * std::exp(-t / decay));
    }
    return *this;
  }
  // White noise through a second-order high-pass and low-pass (0 Hz: that filter off).
  Track& noise(std::size_t start, double decay, double gain, double highpass_hz, double lowpass_hz = 0.0) {
    // Fresh filters for each hit, so no filter state carries over from an earlier one.
    Biquad hp(rate_, highpass_hz, true);
    Biquad lp(rate_, lowpass_hz, false);
    for (std::size_t i = 0; i < length(decay); ++i) {
      const double t = static_cast<double>(i) / rate_;
      double x = noise_.next();
      if (highpass_hz > 0.0) x = hp(x);
      if (lowpass_hz > 0.0) x = lp(x);
      add(start + i, gain * x * std::exp(-t / decay));
    }
    return *this;
  }

  // Butterworth section (Q = 1/sqrt 2) of the usual cookbook form.
  struct Biquad {
    Biquad(double rate, double hz, bool high) {
      const double w = kTwoPi * (hz > 0.0 ? hz : 1000.0) / rate;
      const double alpha = std::sin(w) / std::sqrt(2.0);
      const double c = std::cos(w);
      const double a0 = 1.0 + alpha;
      // Every coefficient is divided by a0 here, which spares operator() a division per sample.
      b0 = (high ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0) / a0;
      b1 = (high ? -(1.0 + c) : (1.0 - c)) / a0;
      b2 = b0;
      a1 = -2.0 * c / a0;
      a2 = (1.0 - alpha) / a0;
    }
    double operator()(double x) {
      const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      // The older value moves first; the other order would lose x1 before x2 could take it. The
      // same holds for y2 and y1.
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      return y;
    }
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };

  std::uint32_t rate_;
  std::vector<float> samples_;
  Noise noise_;
};

}  // namespace synth
