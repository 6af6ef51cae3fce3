#include "onset_core/classify.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "base_core/num.hpp"

namespace onset_core::classify {
namespace {

namespace num = base_core::num;
using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;

constexpr float kEps = 1.1920929e-7F;

float fmax(float a, float b) { return num::max_ignore_nan(a, b); }

float high_level(const FrameFeatures& f) { return f.e_pres + f.e_air; }

}  // namespace

std::uint64_t frames_for_ms(double ms, std::uint32_t sample_rate) {
  return num::round_to<std::uint64_t>(static_cast<double>(sample_rate) * ms / 1000.0 / 256.0);
}

float tail_pitch(std::span<const FrameFeatures> frames, std::size_t n, std::uint32_t sample_rate) {
  const std::size_t last = frames.size() - 1;
  const std::size_t a = std::min<std::uint64_t>(n + std::max<std::uint64_t>(frames_for_ms(38, sample_rate), 5), last);
  const std::size_t b = std::min<std::uint64_t>(n + std::max<std::uint64_t>(frames_for_ms(95, sample_rate), 11), last);
  float best = 0.0F;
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

float tom_pitch(std::span<const FrameFeatures> frames, std::size_t n, std::uint32_t sample_rate) {
  std::vector<float> hz;
  const std::uint64_t from = std::max<std::uint64_t>(frames_for_ms(12, sample_rate), 1);
  const std::uint64_t to = std::max<std::uint64_t>(frames_for_ms(35, sample_rate), from);
  for (std::uint64_t k = from; k <= to; ++k)
    hz.push_back(num::max_ignore_nan(frames[std::min<std::uint64_t>(n + k, frames.size() - 1)].peak_hz, 0.0F));
  std::sort(hz.begin(), hz.end());
  return hz[hz.size() / 2];
}

DrumKitPiece tom_for_pitch(float hz) {
  return hz < 110.0F ? DrumKitPiece::low_tom : hz < 152.0F ? DrumKitPiece::mid_tom : DrumKitPiece::high_tom;
}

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
  struct Choice {
    DrumKitPiece piece;
    float p;
  };
  const auto better = [](Choice a, Choice b) { return b.p > a.p ? b : a; };
  const Choice kick{DrumKitPiece::kick, p.kick};
  const Choice shell = better({DrumKitPiece::snare, p.snare}, {tom, p.tom});
  Choice metal{DrumKitPiece::closed_hat, p.closed_hat};
  metal = better(metal, {DrumKitPiece::open_hat, p.open_hat});
  metal = better(metal, {DrumKitPiece::pedal_hat, p.pedal_hat});
  metal = better(metal, {DrumKitPiece::ride, p.ride});
  metal = better(metal, {DrumKitPiece::crash, p.crash});
  const float no_shell = 1.0F - p.snare - p.tom;
  const float no_metal = 1.0F - p.closed_hat - p.open_hat - p.pedal_hat - p.ride - p.crash;

  // The kick when it is more likely there than not; a shell and a metal when
  // one is likelier than none of its group. A kick's boom and a tom's are
  // told apart, not heard together: the likelier stays. A hit names at least
  // one piece.
  Classification out;
  bool with_kick = kick.p >= 0.5F;
  bool with_shell = shell.p > no_shell;
  if (with_kick && with_shell && shell.piece != DrumKitPiece::snare) (kick.p >= shell.p ? with_shell : with_kick) = false;
  if (with_kick) out.push(kick.piece, kick.p);
  if (with_shell) out.push(shell.piece, shell.p);
  if (metal.p > no_metal) out.push(metal.piece, metal.p);
  if (out.count == 0) {
    const Choice best = better(better(kick, shell), metal);
    out.push(best.piece, best.p);
  }
  return out;
}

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
    length = k - n;
    if (measure(frames[k]) < threshold) break;
  }
  const double ms = std::round(static_cast<double>(length) * 256.0 / static_cast<double>(sample_rate) * 1000.0);
  return num::saturating_cast<std::uint64_t>(std::clamp(ms, 28.0, 2000.0));
}

}  // namespace onset_core::classify
