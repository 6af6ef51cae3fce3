/*
 * Names the drum pieces behind one onset frame and gives each its articulation and length. Feature
 * probabilities go to name_pieces, which picks the likeliest combination of kick, snare or tom,
 * metal and foot; a tom's own name comes from a pitch measured separately. Pitch is read either
 * from per-frame features or from a spectrum of the raw samples. No state is kept between calls,
 * and times in milliseconds become frame counts through frames_for_ms. Functions taking frames
 * need a non-empty span with n inside it.
 */
#include "onset_core/classify.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base_core/num.hpp"

namespace onset_core::classify {
namespace {

namespace num = base_core::num;
using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;

// Lowest reference level: it keeps the divisor in high_decay and the threshold in hit_length_ms
// above zero in silence.
constexpr float kEps = 1.1920929e-7F;

float fmax(float a, float b) { return num::max_ignore_nan(a, b); }

float high_level(const FrameFeatures& f) { return f.e_pres + f.e_air; }

}  // namespace

// A frame is one hop of 256 samples, so 95 ms at 44100 Hz is 4189.5 / 256 = 16.4, or 16 frames.
std::uint64_t frames_for_ms(double ms, std::uint32_t sample_rate) {
  return num::round_to<std::uint64_t>(static_cast<double>(sample_rate) * ms / 1000.0 / 256.0);
}

// Rescales a frame offset tuned at 44.1 kHz so that it spans the same time at another rate: 10
// frames become 11 at 48 kHz. The sign is put back afterwards because frames_for_ms returns an
// unsigned count, so -10 becomes -11.
long frames_at_rate(long frames_at_44k, std::uint32_t sample_rate) {
  const auto k = static_cast<long>(
      frames_for_ms(static_cast<double>(std::labs(frames_at_44k)) * 256000.0 / 44100.0, sample_rate));
  return frames_at_44k < 0 ? -k : k;
}

float tail_pitch(std::span<const FrameFeatures> frames, std::size_t n, std::uint32_t sample_rate) {
  const std::size_t last = frames.size() - 1;
  // The frame minimums keep the window off the attack at low sample rates. Near the end of the
  // signal both bounds clamp to the last frame, which leaves one frame to read.
  const std::size_t a = std::min<std::uint64_t>(n + std::max<std::uint64_t>(frames_for_ms(38, sample_rate), 5), last);
  const std::size_t b = std::min<std::uint64_t>(n + std::max<std::uint64_t>(frames_for_ms(95, sample_rate), 11), last);
  float best = 0.0F;
  // If no frame in the window has a level above zero, the onset frame's own peak is returned.
  std::size_t loudest = n;
  for (std::size_t k = a; k <= b; ++k) {
    const float level = frames[k].e_sub + frames[k].e_low + frames[k].e_lowmid;
    if (level > best) {
      best = level;
      loudest = k;
    }
  }
  return frames[loudest].peak_hz;
}

// Takes the median so that a single misread frame cannot name the drum. At 44100 Hz it reads
// frames n+2 to n+6 and returns the third of the five sorted values.
float tom_pitch(std::span<const FrameFeatures> frames, std::size_t n, std::uint32_t sample_rate) {
  std::vector<float> hz;
  const std::uint64_t from = std::max<std::uint64_t>(frames_for_ms(12, sample_rate), 1);
  const std::uint64_t to = std::max<std::uint64_t>(frames_for_ms(35, sample_rate), from);
  // Since `to` is at least `from`, hz is never empty. Offsets past the end repeat the last frame,
  // and a NaN becomes 0, which the sort needs for a valid order.
  for (std::uint64_t k = from; k <= to; ++k)
    hz.push_back(num::max_ignore_nan(frames[std::min<std::uint64_t>(n + k, frames.size() - 1)].peak_hz, 0.0F));
  std::sort(hz.begin(), hz.end());
  return hz[hz.size() / 2];
}

DrumKitPiece tom_for_pitch(float hz) {
  return hz < 110.0F ? DrumKitPiece::low_tom : hz < 152.0F ? DrumKitPiece::mid_tom : DrumKitPiece::high_tom;
}

// Magnitudes are not divided by the number of samples, so they grow with the window; compare them
// as shares of one spectrum or after scaling to unit length.
StrokeSpectrum stroke_spectrum(std::span<const float> mono, std::size_t onset, std::size_t until,
                               std::uint32_t sample_rate) {
  // Decimated to about 2.7 kHz through two box filters of the decimation's
  // length (a triangle), whose nulls fall on what would fold into the band.
  StrokeSpectrum level{};
  // At 48000 Hz the step is 17, giving about 2824 Hz; rates below 2750 Hz keep every sample.
  const std::size_t step = std::max<std::size_t>(1, sample_rate / 2750);
  const double rate = static_cast<double>(sample_rate) / static_cast<double>(step);
  const auto at_ms = [&](double ms) { return static_cast<std::size_t>(ms * static_cast<double>(sample_rate) / 1000.0); };
  const std::size_t from = onset + at_ms(5.0);
  // A following stroke cuts the window short, but not before 35 ms, so that low partials still
  // have time to show.
  const std::size_t to = std::min({onset + at_ms(80.0), std::max(until, onset + at_ms(35.0)), mono.size()});
  // Too short a stretch yields all zeros, which spectrum_pitch reports as 0 Hz. This also keeps
  // the unsigned subtraction below from wrapping.
  if (to <= from + 8 * step) return level;
  const std::size_t count = (to - from) / step;
  std::vector<double> x(count);
  for (std::size_t m = 0; m < count; ++m) {
    const std::size_t centre = from + m * step;
    double sum = 0.0;
    // The weights rise to step and fall again; for step 3 they are 1, 2, 3, 2, 1, which sum to
    // step * step, the divisor used below.
    for (std::size_t k = 0; k + 1 < 2 * step; ++k) {
      const std::size_t i = centre + k;
      // i runs step - 1 ahead of the real sample so that it cannot go below zero; samples beyond
      // either end count as silence.
      if (i < step - 1 || i - (step - 1) >= mono.size()) continue;
      sum += static_cast<double>(k < step ? k + 1 : 2 * step - 1 - k) * mono[i - (step - 1)];
    }
    const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(m) + 0.5) /
                                              static_cast<double>(count));
    x[m] = hann * sum / static_cast<double>(step * step);
  }
  for (std::size_t j = 0; j < kStrokeSteps; ++j) {
    // Steps are 1/48 octave apart, so 48 steps double the frequency.
    const double w = 2.0 * std::numbers::pi * kStrokeLowestHz * std::exp2(static_cast<double>(j) / 48.0) / rate;
    const double cw = std::cos(w), sw = std::sin(w);
    double c = 1.0, s = 0.0, re = 0.0, im = 0.0;
    for (const double v : x) {
      re += v * c, im += v * s;
      // Turns the phase by angle addition instead of calling sin and cos per sample. The old c
      // must survive until s is updated.
      const double next = c * cw - s * sw;
      s = s * cw + c * sw;
      c = next;
    }
    level[j] = static_cast<float>(std::hypot(re, im));
  }
  return level;
}

float spectrum_pitch(const StrokeSpectrum& level, float share) {
  float top = 0.0F;
  for (const float v : level) top = fmax(top, v);
  if (!(top > 0.0F)) return 0.0F;
  for (std::size_t j = 0; j < kStrokeSteps; ++j) {
    // Strict on the left and not on the right, so a flat top counts once, at its lowest step.
    const bool peak = (j == 0 || level[j] > level[j - 1]) && (j + 1 == kStrokeSteps || level[j] >= level[j + 1]);
    if (!peak || level[j] < share * top) continue;
    double at = static_cast<double>(j);
    if (j > 0 && j + 1 < kStrokeSteps) {
      const double c = static_cast<double>(level[j - 1]) - 2.0 * level[j] + level[j + 1];
      // Fits a parabola through the peak and its neighbours: levels 2, 4, 3 give c = -3 and a
      // shift of 0.17 step towards the louder side. A nearly flat top is left where it is.
      if (std::fabs(c) > 1e-12 * top) at += std::clamp(0.5 * (level[j - 1] - level[j + 1]) / c, -0.5, 0.5);
    }
    return static_cast<float>(kStrokeLowestHz * std::exp2(at / 48.0));
  }
  return 0.0F;
}

float stroke_pitch(std::span<const float> mono, std::size_t onset, std::size_t until, std::uint32_t sample_rate) {
  // The lowest partial of the drum is its pitch, where it sounds strongly; a
  // floor tom's stronger second partial would name it a high tom.
  return spectrum_pitch(stroke_spectrum(mono, onset, until, sample_rate), 0.6F);
}

// Mean high-band level of the tail as a share of the attack's peak over frames n to n+2: a peak of
// 2.0 and a tail averaging 0.5 give 0.25. With no room for a tail before the signal ends, the
// result is 0, which reads as fully decayed.
float high_decay(std::span<const FrameFeatures> frames, std::size_t n, double start_ms, double end_ms,
                 std::uint32_t sample_rate) {
  const std::size_t last = frames.size() - 1;
  float peak = kEps;
  for (std::size_t k = n; k <= std::min(n + 2, last); ++k) peak = fmax(peak, high_level(frames[k]));
  const std::size_t a = std::min<std::uint64_t>(n + std::max<std::uint64_t>(frames_for_ms(start_ms, sample_rate), 6), last);
  const std::size_t b = std::min<std::uint64_t>(n + std::max<std::uint64_t>(frames_for_ms(end_ms, sample_rate), 12), last);
  if (a >= b) return 0.0F;
  float sum = 0.0F;
  std::size_t count = 0;
  for (std::size_t k = a; k <= b; ++k) {
    const float h = high_level(frames[k]);
    if (k > a && h > 1.45F * high_level(frames[k - 1])) break;  // a new attack
    sum += h;
    ++count;
  }
  if (count == 0) return 0.0F;
  return num::clamp_pass_nan(sum / static_cast<float>(count) / peak, 0.0F, 2.0F);
}

Classification classify_onset(std::span<const FrameFeatures> frames, std::size_t n, const OnsetContext& c,
                              std::uint32_t sample_rate, float /*sensitivity*/) {
  return name_pieces(candidate::probabilities(candidate::features(frames, n, c, sample_rate), c.isolated_stem),
                     tom_for_pitch(tom_pitch(frames, n, sample_rate)));
}

Classification name_pieces(const candidate::Probabilities& p, DrumKitPiece tom) {
  // Each group's decision alone would name a kit's bleed too (a kick's snare
  // buzz, a tom's overheads): the pieces the kick and the sticks play in one
  // stroke are taken together, as the likeliest combination of the groups'
  // probabilities weighed by how much more often than by chance those pieces
  // are played together. A kick with a tom is never named, nor nothing at
  // all. The foot's hat is named here with the drums or alone, where it is the
  // stroke's one piece; under a stick on metal it is named by the strokes
  // around it (events::name_metal_by_neighbours): the decisions learnt it
  // from grooves whose foot keeps time under the ride, and would hear it
  // under a ride struck alone.
  const std::array<float, 2> kick = {1.0F - p.kick, p.kick};
  // Entry 0 is the chance that the group plays nothing; it can dip below zero when the others sum
  // past 1, which logs clamps.
  const std::array<float, 3> shell = {1.0F - p.snare - p.tom, p.snare, p.tom};
  const std::array<float, 5> metal = {1.0F - p.closed_hat - p.open_hat - p.ride - p.crash, p.closed_hat, p.open_hat,
                                      p.ride, p.crash};
  // Adding logs multiplies the probabilities. The 1e-9 floor keeps an impossible piece at a finite
  // score, and non-finite input counts as 0.
  const auto logs = [](const auto& group) {
    std::array<float, std::tuple_size_v<std::decay_t<decltype(group)>>> out{};
    for (std::size_t i = 0; i < group.size(); ++i)
      out[i] = std::log(std::clamp(num::is_finite(group[i]) ? group[i] : 0.0F, 1e-9F, 1.0F));
    return out;
  };
  const auto log_kick = logs(kick);
  const auto log_shell = logs(shell);
  const auto log_metal = logs(metal);
  // Slot 0 stands for no metal and is not pushed; it keeps the indices in line with `metal`.
  static constexpr std::array<DrumKitPiece, 5> kMetal = {DrumKitPiece::closed_hat, DrumKitPiece::closed_hat,
                                                         DrumKitPiece::open_hat, DrumKitPiece::ride,
                                                         DrumKitPiece::crash};
  const auto log_foot = logs(std::array<float, 2>{1.0F - p.pedal_hat, p.pedal_hat});
  std::size_t best_k = 1, best_s = 0, best_m = 0, best_f = 0;
  float best = -std::numeric_limits<float>::infinity();
  for (std::size_t k = 0; k < kick.size(); ++k)
    for (std::size_t s = 0; s < shell.size(); ++s)
      for (std::size_t m = 0; m < metal.size(); ++m)
        for (std::size_t f = 0; f < 2; ++f) {
          if (f == 1 && m > 0) continue;
          // The foot alone has the same k, s and m as an empty stroke, which the table rules out,
          // so it bypasses the table with a neutral weight.
          const bool foot_alone = f == 1 && k == 0 && s == 0 && m == 0;
          const float together = foot_alone ? 0.0F : candidate::together_log(k, s, m);
          if (together <= -candidate::kNever) continue;
          const float score = log_kick[k] + log_shell[s] + log_metal[m] + log_foot[f] + together;
          if (score > best) {
            best = score;
            best_k = k, best_s = s, best_m = m, best_f = f;
          }
        }
  // Each piece reports its own probability, not the score of the winning combination.
  const auto confidence = [](float v) { return std::clamp(num::is_finite(v) ? v : 0.0F, 0.0F, 1.0F); };
  Classification out;
  if (best_k == 1) out.push(DrumKitPiece::kick, confidence(p.kick));
  if (best_s == 1) out.push(DrumKitPiece::snare, confidence(p.snare));
  if (best_s == 2) out.push(tom, confidence(p.tom));
  if (best_m > 0) out.push(kMetal[best_m], confidence(metal[best_m]));
  if (best_f == 1) out.push(DrumKitPiece::pedal_hat, confidence(p.pedal_hat));
  return out;
}

// The order of the tests matters: a ride that passes both bell tests is a bell even at velocity
// 120, where it would otherwise be an accent.
DrumArticulation articulation(DrumKitPiece piece, std::uint8_t velocity, std::span<const FrameFeatures> frames,
                              std::size_t n, std::uint32_t sample_rate) {
  if (piece == DrumKitPiece::ride && frames[n].flat_pres < 0.42F && high_decay(frames, n, 60, 145, sample_rate) < 0.55F)
    return DrumArticulation::bell;
  if (piece == DrumKitPiece::snare && velocity < 49) return DrumArticulation::ghost;
  if (velocity >= 112) return DrumArticulation::accent;
  return DrumArticulation::normal;
}

std::uint64_t hit_length_ms(DrumKitPiece piece, std::span<const FrameFeatures> frames, std::size_t n,
                            std::uint32_t sample_rate) {
  // Each piece needs a case below, since measure is called without a null check.
  float (*measure)(const FrameFeatures&) = nullptr;
  double max_ms = 0;
  switch (piece) {
    case DrumKitPiece::kick:
    case DrumKitPiece::low_tom:
      measure = [](const FrameFeatures& f) { return f.e_sub + f.e_low; };
      max_ms = 210;
      break;
    case DrumKitPiece::snare:
      measure = [](const FrameFeatures& f) { return f.e_lowmid + f.e_himid; };
      max_ms = 110;
      break;
    case DrumKitPiece::mid_tom:
    case DrumKitPiece::high_tom:
      measure = [](const FrameFeatures& f) { return f.e_lowmid + f.e_himid; };
      max_ms = 210;
      break;
    case DrumKitPiece::closed_hat:
    case DrumKitPiece::pedal_hat:
      measure = high_level;
      max_ms = 110;
      break;
    case DrumKitPiece::open_hat:
      measure = high_level;
      max_ms = 340;
      break;
    case DrumKitPiece::ride:
    case DrumKitPiece::crash:
      measure = high_level;
      max_ms = 650;
      break;
  }
  const std::uint64_t max_frames = std::max<std::uint64_t>(frames_for_ms(max_ms, sample_rate), 2);
  const float threshold = 0.16F * fmax(measure(frames[n]), kEps);
  const std::size_t end = std::min<std::uint64_t>(num::saturating_add(n, max_frames), frames.size());
  std::size_t length = 1;
  for (std::size_t k = n + 1; k < end; ++k) {
    // Set before the test, so the frame that falls below 16 % is counted: levels 1.0, 0.5, 0.2,
    // 0.1 give length 3, about 17 ms at 44100 Hz, which the clamp raises to 28.
    length = k - n;
    if (measure(frames[k]) < threshold) break;
  }
  const double ms = std::round(static_cast<double>(length) * 256.0 / static_cast<double>(sample_rate) * 1000.0);
  return num::saturating_cast<std::uint64_t>(std::clamp(ms, 28.0, 2000.0));
}

}  // namespace onset_core::classify
