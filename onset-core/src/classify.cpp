#include "onset_core/classify.hpp"

#include <algorithm>
#include <cmath>

#include "drum_score/num.hpp"

namespace onset_core::classify {
namespace {

namespace num = drum_score::num;
using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;

constexpr float kEps = 1.1920929e-7F;

float fmax(float a, float b) { return num::max_ignore_nan(a, b); }

float high_level(const FrameFeatures& f) { return f.e_pres + f.e_air; }

// The band sums the rules compare.
struct Sums {
  float low, body, mid, high, total;
};

Sums sums_of(const WindowAggregate& a) {
  Sums s{};
  s.low = a.d_sub + a.d_low;
  s.body = a.d_low + a.d_lowmid;
  s.mid = a.d_low + a.d_lowmid + a.d_himid;
  s.high = a.d_pres + a.d_air;
  s.total = a.d_lowmid + s.low + a.d_himid + s.high;
  return s;
}

// The low end shortly after the attack: does it ring on like a kick, and at what pitch.
struct Tail {
  float sub = 0, low = 0, lowmid = 0;
  float peak_hz = 0;
};

Tail tail_of(std::span<const FrameFeatures> frames, std::size_t n, std::uint32_t r) {
  const std::size_t last = frames.size() - 1;
  const std::size_t a = std::min<std::uint64_t>(n + std::max<std::uint64_t>(frames_for_ms(38, r), 5), last);
  const std::size_t b = std::min<std::uint64_t>(n + std::max<std::uint64_t>(frames_for_ms(95, r), 11), last);
  Tail t;
  float best = 0.0F;
  std::size_t best_frame = n;
  for (std::size_t k = a; k <= b; ++k) {
    const FrameFeatures& f = frames[k];
    t.sub += f.e_sub;
    t.low += f.e_low;
    t.lowmid += f.e_lowmid;
    const float level = f.e_sub + f.e_low + f.e_lowmid;
    if (level > best) {
      best = level;
      best_frame = k;
    }
  }
  const auto count = static_cast<float>(b - a + 1);
  t.sub /= count;
  t.low /= count;
  t.lowmid /= count;
  t.peak_hz = frames[best_frame].peak_hz;
  return t;
}

bool hat_masks_snare(const WindowAggregate& a, const OnsetContext& c) {
  return c.has_high && 1.45F * a.dr_himid > a.dr_lowmid && 1.45F * a.r_himid > a.r_lowmid;
}

}  // namespace

std::uint64_t frames_for_ms(double ms, std::uint32_t sample_rate) {
  return num::round_to<std::uint64_t>(static_cast<double>(sample_rate) * ms / 1000.0 / 256.0);
}

WindowAggregate window_aggregate(std::span<const FrameFeatures> frames, std::size_t n) {
  const std::size_t lo = n > 0 ? n - 1 : 0;
  const std::size_t hi = std::min(n + 3, frames.size() - 1);
  WindowAggregate a;
  const FrameFeatures& first = frames[lo];
  a.e_sub = first.e_sub;
  a.r_lowmid = first.r_lowmid;
  a.r_himid = first.r_himid;
  a.r_pres = first.r_pres;
  a.r_air = first.r_air;
  a.flat_himid = first.flat_himid;
  a.peak_ratio = first.peak_ratio;
  std::size_t loudest = n;
  bool have_flat = false;
  for (std::size_t k = lo; k <= hi; ++k) {
    const FrameFeatures& f = frames[k];
    a.e_sub = fmax(a.e_sub, f.e_sub);
    a.r_lowmid = fmax(a.r_lowmid, f.r_lowmid);
    a.r_himid = fmax(a.r_himid, f.r_himid);
    a.r_pres = fmax(a.r_pres, f.r_pres);
    a.r_air = fmax(a.r_air, f.r_air);
    a.flat_himid = fmax(a.flat_himid, f.flat_himid);
    a.peak_ratio = fmax(a.peak_ratio, f.peak_ratio);
    a.d_sub += f.d_sub;
    a.d_low += f.d_low;
    a.d_lowmid += f.d_lowmid;
    a.d_himid += f.d_himid;
    a.d_pres += f.d_pres;
    a.d_air += f.d_air;
    a.dr_lowmid += f.dr_lowmid;
    a.dr_himid += f.dr_himid;
    a.dr_air += f.dr_air;
    if (f.time_rms > frames[loudest].time_rms) loudest = k;
    if (f.flat_pres > 0.0F && (!have_flat || f.flat_pres < a.flat_pres)) {
      a.flat_pres = f.flat_pres;
      have_flat = true;
    }
  }
  a.centroid_hz = frames[loudest].centroid_hz;
  if (!have_flat) a.flat_pres = 1.0F;
  return a;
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

DrumKitPiece cymbal_class(std::span<const FrameFeatures> frames, std::size_t n, const WindowAggregate& a,
                          bool kick_emitted, float hat_top, std::uint32_t sample_rate) {
  const float d = high_decay(frames, n, 60, 145, sample_rate);
  const float f = high_decay(frames, n, 120, 240, sample_rate);
  const float high = a.d_pres + a.d_air;
  const float g = a.r_pres / fmax(a.r_air, kEps);
  if (high >= 0.85F * fmax(hat_top, 0.015F) && f >= 0.34F && a.dr_himid >= 0.42F * a.dr_air) return DrumKitPiece::crash;
  if (kick_emitted && f >= 0.42F && g >= 0.65F) return DrumKitPiece::crash;
  if (d >= 0.22F && (g >= 0.72F || a.flat_pres < 0.62F)) return DrumKitPiece::ride;
  if (d >= 0.2F) return DrumKitPiece::open_hat;
  if (d < 0.08F && a.centroid_hz < 5800.0F && a.r_air < 0.85F * a.r_himid) return DrumKitPiece::pedal_hat;
  return DrumKitPiece::closed_hat;
}

Classification classify_onset(std::span<const FrameFeatures> frames, std::size_t n, const OnsetContext& c,
                              std::uint32_t sample_rate, float sensitivity) {
  const WindowAggregate a = window_aggregate(frames, n);
  const Tail tail = tail_of(frames, n, sample_rate);
  const Sums s = sums_of(a);
  const bool sustain = tail.sub > 0.014F && tail.sub >= 0.9F * tail.low && tail.sub >= 0.85F * tail.lowmid &&
                       tail.peak_hz < 84.0F && (a.e_sub > 0.02F || s.low > 0.01F);
  const auto cymbal = [&](bool kick) { return cymbal_class(frames, n, a, kick, c.hat_top, sample_rate); };

  Classification out;
  bool kick = false;
  bool tom = false;
  if (c.has_low && sustain && s.low / fmax(s.total, kEps) >= 0.08F) {
    out.push(DrumKitPiece::kick, fmax(c.v_low, 0.62F));
    kick = true;
  }

  if ((c.has_mid || (c.has_low && !kick)) && !(s.mid <= 0.004F)) {
    // Whether the mid-band attack may be a snare or tom rather than the kick's
    // own click or a hi-hat's spill.
    bool candidate = false;
    if (kick) {
      if (0.45F * s.low > a.d_himid) {
        candidate = false;
      } else if (0.36F * s.low <= a.d_lowmid) {
        candidate = !hat_masks_snare(a, c);
      } else {
        candidate = !(0.65F * a.dr_air > a.dr_himid || hat_masks_snare(a, c));
      }
    } else {
      candidate = !hat_masks_snare(a, c);
    }
    if (candidate) {
      if (0.34F * s.body > a.d_air && 0.42F * s.body > a.d_himid && tail.peak_hz >= 80.0F && tail.peak_hz <= 290.0F &&
          s.body > 0.014F && !kick && a.peak_ratio >= 2.2F) {
        const DrumKitPiece piece = tail.peak_hz < 110.0F   ? DrumKitPiece::low_tom
                                   : tail.peak_hz < 152.0F ? DrumKitPiece::mid_tom
                                                           : DrumKitPiece::high_tom;
        out.push(piece, fmax(c.v_low, c.v_mid));
        tom = true;
      } else if (a.d_lowmid > 0.005F || (a.d_himid > 0.012F && a.flat_himid >= 0.24F)) {
        out.push(DrumKitPiece::snare, fmax(c.v_mid, 0.55F));
        if (s.high > 0.002F && c.has_high &&
            (a.dr_air / fmax(a.dr_himid, kEps) >= 2.95F - 0.45F * sensitivity ||
             (c.hat_ref > 0.0F && a.dr_air >= 0.92F * c.hat_ref)))
          out.push(cymbal(kick), c.v_high);
        return out;
      }
    }
  }

  if (s.high > 0.002F && c.has_high && !(tom && 0.32F * s.body > s.high) && !(kick && 0.12F * s.low > s.high))
    out.push(cymbal(kick), c.v_high);

  if (out.count == 0) {
    if (sustain || (a.d_sub >= a.d_lowmid && a.d_sub >= s.high && tail.peak_hz < 84.0F))
      out.push(DrumKitPiece::kick, fmax(c.v_low, c.v_mid));
    else if (s.high < 0.9F * (a.d_himid + a.d_lowmid))
      out.push(DrumKitPiece::snare, fmax(c.v_low, c.v_mid));
    else
      out.push(cymbal(false), fmax(c.v_mid, c.v_high));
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
