#pragma once
// Synthetic drums with known ground truth, for the detection tests, the
// engine's transcription floor test, the evaluation and the benchmarks: simple
// voices per kit piece struck one by one (Track) or rendered from a score with
// optional timing humanisation and a sustained harmonic accompaniment.
// Deterministic for a given seed.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "drum_score/score.hpp"
#include "pcm_core/audio_buffer.hpp"

namespace drum_render {

// Sustained chords changing every two seconds. `low_pad`: the triad and its
// octave close together around 110-330 Hz, partials well inside one analysis
// window's resolution, so they beat. `bass_keys`: a bass root an octave and a
// half below a triad voiced around 440-990 Hz, partials far apart.
enum class Accompaniment : std::uint8_t { low_pad, bass_keys };

struct RenderOptions {
  std::uint32_t sample_rate = 44100;
  double humanise_ms = 0.0;          // each hit moves by a uniform offset in ±this
  float accompaniment_level = 0.0F;  // peak of the sustained chords, 0 for none
  std::uint64_t seed = 1;
  Accompaniment accompaniment = Accompaniment::low_pad;
};

// Rendered audio and the true onset of every hit (after humanisation).
struct Render {
  pcm_core::AudioBuffer audio;  // stereo interleaved
  std::vector<drum_score::DrumScoreEvent> truth;
};

class Prng {
 public:
  explicit Prng(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  // Uniform in [-1, 1).
  double uniform() { return static_cast<double>(next() >> 11) / 4503599627370496.0 - 1.0; }

 private:
  std::uint64_t state_;
};

namespace detail {

inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Butterworth second-order section (Q = 1/sqrt 2); 0 Hz leaves the signal alone.
class Biquad {
 public:
  Biquad(double rate, double hz, bool high) : active_(hz > 0.0) {
    const double w = kTwoPi * (active_ ? hz : 1000.0) / rate;
    const double alpha = std::sin(w) / std::numbers::sqrt2;
    const double c = std::cos(w);
    const double a0 = 1.0 + alpha;
    b0_ = (high ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0) / a0;
    b1_ = (high ? -(1.0 + c) : (1.0 - c)) / a0;
    b2_ = b0_;
    a1_ = -2.0 * c / a0;
    a2_ = (1.0 - alpha) / a0;
  }
  double operator()(double x) {
    if (!active_) return x;
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  bool active_;
  double b0_, b1_, b2_, a1_, a2_;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// One kit piece: a pitched body whose frequency falls from start_hz to end_hz,
// band-limited noise, and for cymbals a cluster of inharmonic partials under a
// short stick click (the same noise, 8 ms decay) that marks each stroke above
// the ringing of the last. Times are exponential decay constants in seconds;
// 0 gain leaves a part out.
struct Voice {
  double end_hz, start_hz, fall_s, tone_decay_s, tone_gain;
  double noise_decay_s, noise_gain, highpass_hz, lowpass_hz;
  double metal_hz, metal_decay_s, metal_gain;  // partials at fixed ratios of metal_hz
  double click_gain;
};

inline Voice voice_for(drum_score::DrumKitPiece piece) {
  using P = drum_score::DrumKitPiece;
  switch (piece) {
    case P::kick: return {50.0, 150.0, 0.015, 0.25, 0.9, 0.004, 0.15, 1500.0, 6000.0, 0.0, 0.0, 0.0, 0.0};
    case P::snare: return {190.0, 190.0, 0.01, 0.025, 0.35, 0.08, 0.7, 800.0, 7000.0, 0.0, 0.0, 0.0, 0.0};
    case P::closed_hat: return {0, 0, 0, 0, 0, 0.018, 0.5, 7000.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    case P::pedal_hat: return {0, 0, 0, 0, 0, 0.012, 0.5, 1800.0, 5000.0, 0.0, 0.0, 0.0, 0.0};
    case P::open_hat: return {0, 0, 0, 0, 0, 0.3, 0.45, 7000.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    case P::ride: return {0, 0, 0, 0, 0, 0.8, 0.18, 6000.0, 0.0, 4200.0, 0.9, 0.06, 0.5};
    case P::crash: return {0, 0, 0, 0, 0, 1.2, 0.6, 1500.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    case P::low_tom: return {95.0, 110.0, 0.03, 0.35, 0.7, 0.01, 0.1, 1000.0, 6000.0, 0.0, 0.0, 0.0, 0.0};
    case P::mid_tom: return {130.0, 150.0, 0.03, 0.3, 0.7, 0.01, 0.1, 1000.0, 6000.0, 0.0, 0.0, 0.0, 0.0};
    case P::high_tom: return {200.0, 225.0, 0.03, 0.25, 0.7, 0.01, 0.1, 1000.0, 6000.0, 0.0, 0.0, 0.0, 0.0};
  }
  return {};
}

// Adds one hit at `start` with amplitude `amp` into `out`.
inline void add_hit(std::vector<float>& out, std::size_t start, const Voice& v, double amp, double rate,
                    Prng& rng) {
  const double longest = std::max({v.tone_gain > 0 ? v.tone_decay_s : 0.0,
                                   v.noise_gain > 0 ? v.noise_decay_s : 0.0,
                                   v.metal_gain > 0 ? v.metal_decay_s : 0.0});
  const auto n = static_cast<std::size_t>(longest * 8.0 * rate);  // down by about 70 dB
  Biquad hp(rate, v.highpass_hz, true);
  Biquad lp(rate, v.lowpass_hz, false);
  // Envelopes and partials advance by one multiplication a sample, which
  // keeps long cymbal tails cheap to render.
  const auto step = [rate](double decay_s) { return decay_s > 0 ? std::exp(-1.0 / (rate * decay_s)) : 0.0; };
  const double fall_step = step(v.fall_s), tone_step = step(v.tone_decay_s), noise_step = step(v.noise_decay_s),
               click_step = step(0.008), metal_step = step(v.metal_decay_s);
  double fall = 1.0, tone_env = 1.0, noise_env = 1.0, click_env = 1.0, metal_env = 1.0;
  static constexpr double kMetalRatios[] = {1.0, 1.26, 1.45, 1.71};
  double metal_re[4], metal_im[4], rot_re[4], rot_im[4];
  for (std::size_t k = 0; k < 4; ++k) {
    metal_re[k] = 1.0;
    metal_im[k] = 0.0;
    rot_re[k] = std::cos(kTwoPi * v.metal_hz * kMetalRatios[k] / rate);
    rot_im[k] = std::sin(kTwoPi * v.metal_hz * kMetalRatios[k] / rate);
  }
  double phase = 0.0;
  for (std::size_t i = 0; i < n && start + i < out.size(); ++i) {
    double s = 0.0;
    if (v.tone_gain > 0) {
      phase += kTwoPi * (v.end_hz + (v.start_hz - v.end_hz) * fall) / rate;
      s += v.tone_gain * std::sin(phase) * tone_env;
      fall *= fall_step;
      tone_env *= tone_step;
    }
    if (v.noise_gain > 0) {
      const double x = lp(hp(rng.uniform()));
      s += x * (v.noise_gain * noise_env + v.click_gain * click_env);
      noise_env *= noise_step;
      click_env *= click_step;
    }
    if (v.metal_gain > 0) {
      double m = 0.0;
      for (std::size_t k = 0; k < 4; ++k) {
        m += metal_im[k];
        const double re = metal_re[k] * rot_re[k] - metal_im[k] * rot_im[k];
        metal_im[k] = metal_re[k] * rot_im[k] + metal_im[k] * rot_re[k];
        metal_re[k] = re;
      }
      s += v.metal_gain * m * metal_env;
      metal_env *= metal_step;
    }
    const double attack = std::min(1.0, static_cast<double>(i) / 16.0);  // 16-sample attack avoids clicks
    out[start + i] += static_cast<float>(amp * attack * s);
  }
}

}  // namespace detail

// Mono audio built stroke by stroke from the kit voices.
class Track {
 public:
  explicit Track(double seconds, std::uint32_t rate = 44100, Prng rng = Prng(1))
      : rate_(rate), samples_(static_cast<std::size_t>(seconds * rate), 0.0F), rng_(rng) {}

  // Adds one stroke of `piece` starting at `ms`, scaled by `gain`.
  Track& hit(drum_score::DrumKitPiece piece, double ms, double gain = 1.0) {
    const auto start = static_cast<std::size_t>(ms / 1000.0 * rate_);
    detail::add_hit(samples_, start, detail::voice_for(piece), gain, rate_, rng_);
    return *this;
  }

  pcm_core::AudioBuffer mono() const { return {pcm_core::ChannelLayout::mono(), samples_, rate_, false}; }
  // Both channels the same.
  pcm_core::AudioBuffer stereo() const {
    std::vector<float> s(samples_.size() * 2);
    for (std::size_t i = 0; i < samples_.size(); ++i) s[2 * i] = s[2 * i + 1] = samples_[i];
    return {pcm_core::ChannelLayout::stereo(), std::move(s), rate_, false};
  }
  std::vector<float>& samples() { return samples_; }

 private:
  std::uint32_t rate_;
  std::vector<float> samples_;
  Prng rng_;
};

inline Render render_score(const drum_score::DrumScore& score, const RenderOptions& options = {}) {
  const double rate = options.sample_rate;
  Prng rng(options.seed);
  Render out;
  out.truth = score.events;
  for (auto& e : out.truth) {
    if (options.humanise_ms > 0) {
      const double shifted = static_cast<double>(e.timestampMs) + rng.uniform() * options.humanise_ms;
      e.timestampMs = static_cast<std::uint64_t>(std::max(0.0, std::round(shifted)));
    }
  }
  Track track(static_cast<double>(score.durationMs) / 1000.0 + 2.0, options.sample_rate, rng);
  for (const auto& e : out.truth) {
    track.hit(e.piece, static_cast<double>(e.timestampMs), static_cast<double>(e.velocity) / 127.0);
  }
  std::vector<float>& mono = track.samples();
  const std::size_t frames = mono.size();
  if (options.accompaniment_level > 0.0F) {
    // Chord changes are crossfaded over 30 ms so that a change is no click.
    static constexpr double kRoots[] = {110.0, 146.83, 123.47, 164.81};
    const bool pad = options.accompaniment == Accompaniment::low_pad;
    const auto chord = [pad](double root, double t) {
      double s = 0.0;
      if (pad) {
        for (double ratio : {1.0, 1.25, 1.5, 2.0}) s += std::sin(detail::kTwoPi * root * ratio * t);
      } else {
        s += 1.5 * std::sin(detail::kTwoPi * root / 2.0 * t);
        for (double ratio : {4.0, 5.0, 6.0}) s += 0.5 * std::sin(detail::kTwoPi * root * ratio * t);
      }
      return s / 4.0;
    };
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / rate;
      const auto k = static_cast<std::size_t>(t / 2.0);
      const double into = t - 2.0 * static_cast<double>(k);
      double s = chord(kRoots[k % 4], t);
      if (k > 0 && into < 0.03) {
        const double w = 0.5 - 0.5 * std::cos(std::numbers::pi * into / 0.03);
        s = w * s + (1.0 - w) * chord(kRoots[(k - 1) % 4], t);
      }
      mono[i] += static_cast<float>(options.accompaniment_level * s);
    }
  }
  out.audio.layout = pcm_core::ChannelLayout::stereo();
  out.audio.sample_rate = options.sample_rate;
  out.audio.planar = false;
  out.audio.samples.resize(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const float x = std::clamp(mono[i] * 0.5F, -1.0F, 1.0F);
    out.audio.samples[2 * i] = x;
    out.audio.samples[2 * i + 1] = x;
  }
  return out;
}

namespace detail {

// A score in 4/4 at `bpm` written in beats; hit ids are `prefix` and a count.
class GrooveWriter {
 public:
  GrooveWriter(std::string title, float bpm, char prefix) : beat_ms_(60000.0 / bpm), prefix_(prefix) {
    score_.title = std::move(title);
    score_.tempoBpm = bpm;
  }

  void add(double beats, drum_score::DrumKitPiece piece, std::uint8_t velocity) {
    drum_score::DrumScoreEvent e;
    e.id = std::to_string(count_++);
    e.id.insert(0, 1, prefix_);  // not "t" + ...: GCC 12 warns falsely about that at -O3
    e.timestampMs = static_cast<std::uint64_t>(std::round(beats * beat_ms_));
    e.piece = piece;
    e.velocity = velocity;
    score_.events.push_back(e);
  }

  drum_score::DrumScore finish(int bars) {
    score_.durationMs = static_cast<std::uint64_t>(std::round(4.0 * bars * beat_ms_));
    drum_score::normalize(score_);
    return std::move(score_);
  }

 private:
  double beat_ms_;
  char prefix_;
  int count_ = 0;
  drum_score::DrumScore score_ = drum_score::default_score();
};

}  // namespace detail

// A steady rock groove: hats in eighths, kick on 1 and 3 (and the "and" of 3),
// snare on 2 and 4, a crash at the top and a tom fill every fourth bar.
inline drum_score::DrumScore groove(float bpm, int bars) {
  using P = drum_score::DrumKitPiece;
  detail::GrooveWriter w("Evaluation groove", bpm, 't');
  for (int b = 0; b < bars; ++b) {
    const double p = 4.0 * b;
    const bool fill = b % 4 == 3;
    if (b % 4 == 0) w.add(p, P::crash, 110);
    for (int i = 0; i < (fill ? 6 : 8); ++i) {
      if (!(b % 4 == 0 && i == 0)) w.add(p + i / 2.0, P::closed_hat, i % 2 ? 70 : 90);
    }
    w.add(p, P::kick, 115);
    w.add(p + 2.0, P::kick, 110);
    w.add(p + 2.5, P::kick, 100);
    w.add(p + 1.0, P::snare, 112);
    w.add(p + 3.0, P::snare, fill ? 100 : 112);
    if (fill) {
      w.add(p + 3.25, P::high_tom, 100);
      w.add(p + 3.5, P::mid_tom, 104);
      w.add(p + 3.75, P::low_tom, 110);
    }
  }
  return w.finish(bars);
}

// Every kit piece in eight-bar cycles: four bars on the hi-hat with ghost
// snares and an open hat on the "and" of 4, then four bars on the ride with the
// pedal hat on 2 and 4, a crash on each section's first beat and a tom fill
// closing the cycle.
inline drum_score::DrumScore varied_groove(float bpm, int bars) {
  using P = drum_score::DrumKitPiece;
  detail::GrooveWriter w("Evaluation groove, whole kit", bpm, 'v');
  for (int b = 0; b < bars; ++b) {
    const double p = 4.0 * b;
    const int bar = b % 8;
    const bool ride_section = bar >= 4;
    const bool fill = bar == 7;
    if (bar == 0 || bar == 4) w.add(p, P::crash, 112);
    for (int i = 0; i < (fill ? 6 : 8); ++i) {
      if ((bar == 0 || bar == 4) && i == 0) continue;
      if (ride_section) {
        w.add(p + i / 2.0, P::ride, i % 2 ? 72 : 96);
      } else if (i == 7 && bar != 3) {
        w.add(p + i / 2.0, P::open_hat, 92);
      } else {
        w.add(p + i / 2.0, P::closed_hat, i % 2 ? 70 : 90);
      }
    }
    if (ride_section) {
      w.add(p + 1.0, P::pedal_hat, 80);
      w.add(p + 3.0, P::pedal_hat, 80);
    }
    w.add(p, P::kick, 115);
    w.add(p + 2.0, P::kick, 110);
    w.add(p + 2.5, P::kick, 100);
    w.add(p + 1.0, P::snare, 112);
    w.add(p + 3.0, P::snare, fill ? 100 : 112);
    w.add(p + 1.75, P::snare, 40);  // ghost
    if (!fill) w.add(p + 3.75, P::snare, 38);  // ghost
    if (fill) {
      w.add(p + 3.25, P::high_tom, 100);
      w.add(p + 3.5, P::mid_tom, 104);
      w.add(p + 3.75, P::low_tom, 110);
    }
  }
  return w.finish(bars);
}

// The fixed renders of the transcription floor test, also measured by the
// evaluation: one cycle of the whole kit (8 bars at 160 BPM, ±10 ms
// humanisation), alone or under bass and keys at 0.3.
inline Render floor_test_render(bool with_accompaniment) {
  return render_score(varied_groove(160.0F, 8),
                      {44100, 10.0, with_accompaniment ? 0.3F : 0.0F, 5, Accompaniment::bass_keys});
}

}  // namespace drum_render
