#include "engine/infra/audio/synthesis.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

#include "base_core/alloc.hpp"
#include "base_core/num.hpp"
#include "base_core/text.hpp"

// Every sample here must come out the same on every run and build: single
// precision in the order written, no contraction into fused multiply-adds
// (the file is compiled with -ffp-contract=off), phases never wrapped.

namespace engine::infra::audio::synthesis {
namespace {

namespace num = base_core::num;
using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;
using drum_score::DrumScore;
using drum_score::DrumScoreEvent;

constexpr std::uint32_t kDefaultRate = 44100;
constexpr std::uint64_t kMinRenderMs = 250;
constexpr std::uint64_t kMaxRenderMs = 21'600'000;  // six hours
constexpr std::uint64_t kMaxVoiceMs = 2800;
constexpr std::uint64_t kChokeMs = 130;
constexpr std::uint64_t kOpenHatChokeMs = 28;
constexpr std::uint64_t kAuditionMaxMs = 1200;
constexpr std::uint64_t kAuditionMinFrames = 256;
constexpr float kPeakTarget = 0.94F;
constexpr float kTwoPi = 2.0F * std::numbers::pi_v<float>;

struct PieceVoice {
  std::uint64_t base_ms;
  float pan;
};

constexpr std::array<PieceVoice, drum_score::kPieceCount> kPieces = {{
    {480, 0.0F},     // kick
    {340, 0.0F},     // snare
    {145, -0.32F},   // closed_hat
    {880, -0.32F},   // open_hat
    {90, 0.0F},      // pedal_hat
    {1450, 0.34F},   // ride
    {1900, -0.2F},   // crash
    {620, 0.28F},    // low_tom
    {620, 0.0F},     // mid_tom
    {620, -0.22F},   // high_tom
}};

constexpr std::array<float, drum_score::kArticulationCount> kArticulationGain = {
    1.0F,   // normal
    0.44F,  // ghost
    1.16F,  // accent
    1.1F,   // rimshot
    1.0F,   // side_stick
    1.04F,  // bell
    1.0F,   // choke
};

const PieceVoice& piece_voice(DrumKitPiece piece) {
  const auto at = static_cast<std::size_t>(piece);
  return kPieces[at < kPieces.size() ? at : 0];
}

float articulation_gain(DrumArticulation articulation) {
  const auto at = static_cast<std::size_t>(articulation);
  return at < kArticulationGain.size() ? kArticulationGain[at] : 1.0F;
}

// ceil(ms × rate / 1000) with the product saturating.
std::uint64_t frames_for_ms(std::uint64_t ms, std::uint32_t rate) {
  const std::uint64_t p = num::saturating_mul(ms, rate);
  return p / 1000 + (p % 1000 != 0 ? 1 : 0);
}

// 32-bit FNV-1a over the id and the little-endian start, mixed with the note.
std::uint32_t noise_seed(const DrumScoreEvent& hit) {
  std::uint32_t h = 2166136261U;
  const auto step = [&h](std::uint8_t byte) {
    h ^= byte;
    h *= 16777619U;
  };
  for (const char c : hit.id) step(static_cast<std::uint8_t>(c));
  for (int b = 0; b < 8; ++b) step(static_cast<std::uint8_t>(hit.timestampMs >> (8 * b)));
  h ^= drum_score::gm_note(hit.piece, hit.articulation);
  return h == 0 ? 0x9E3779B9U : h;
}

struct Noise {
  std::uint32_t s;
  // Advances the xorshift and answers a value in -1..1.
  float next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return static_cast<float>(s) * 0x1p-32F * 2.0F - 1.0F;
  }
};

// A phase advanced before each use by 2π × f / R, the frequency clamped to
// 1..0.44 R (not a number counts as the upper bound).
struct Oscillator {
  float phase = 0.0F;
  float rate;
  float top;
  explicit Oscillator(float r) : rate(r), top(0.44F * r) {}
  float advance(float f) {
    // min over max: at rates below 3 Hz the upper bound falls under 1.
    const float clamped = f != f ? top : std::min(std::max(f, 1.0F), top);
    phase += kTwoPi * clamped / rate;
    return phase;
  }
};

// The voice formulas: sample(t, x) with x the frame's noise; each keeps its
// own phases and previous noise value.
struct Kick {
  Oscillator osc;
  float d;
  float operator()(float t, float x) {
    const float f = 110.0F * std::exp(-32.0F * t) + 46.0F;
    const float phi = osc.advance(f);
    const float body = std::tanh(1.15F * std::sin(phi)) * std::exp(-8.8F * t);
    return 0.92F * body + d * x * std::exp(-95.0F * t);
  }
};

struct SideStick {
  Oscillator osc;
  float operator()(float t, float x) {
    const float phi = osc.advance(1850.0F);
    return (0.78F * std::sin(phi) + 0.22F * std::sin(phi / 2.0F)) * std::exp(-72.0F * t) +
           0.09F * x * std::exp(-240.0F * t);
  }
};

struct Snare {
  Oscillator osc;
  float w;
  float c;
  bool rimshot;
  float previous = 0.0F;
  float operator()(float t, float x) {
    const float f = (0.16F * std::exp(-42.0F * t) + 1.0F) * w;
    const float phi = osc.advance(f);
    const float ring = rimshot ? 0.24F * std::sin(2.4F * phi) * std::exp(-34.0F * t) : 0.0F;
    const float s = 0.38F * std::sin(phi) * std::exp(-21.0F * t) +
                    0.7F * (x - 0.74F * previous) * std::exp(-c * t) + ring;
    previous = x;
    return s;
  }
};

struct Cymbal {
  Oscillator osc1;
  Oscillator osc2;
  float k;
  float f1;
  float f2;
  float a;
  float b;
  float previous = 0.0F;
  float operator()(float t, float x) {
    const float phi1 = osc1.advance(f1);
    const float phi2 = osc2.advance(f2);
    const float tone = (0.55F * std::sin(phi1) + 0.45F * std::sin(phi2)) * b;
    const float noise = (x - 0.92F * previous) * a;
    const float s = std::exp(-k * t) * std::min(520.0F * t, 1.0F) * (noise + tone);
    previous = x;
    return s;
  }
};

struct Tom {
  Oscillator osc;
  float pitch;
  float operator()(float t, float x) {
    const float f = (0.36F * std::exp(-20.0F * t) + 1.0F) * pitch;
    const float phi = osc.advance(f);
    return 0.9F * std::sin(phi) * std::exp(-7.2F * t) + 0.14F * x * std::exp(-72.0F * t);
  }
};

struct Placement {
  std::uint64_t start;
  std::uint64_t n;
  std::uint64_t fade;
  float gain;
  float left;
  float right;
  float rate;
};

template <class Voice>
void run_voice(Voice voice, const Placement& p, Noise noise, float* out) {
  const float fade = static_cast<float>(p.fade);
  float* frame = out + 2 * p.start;
  for (std::uint64_t i = 0; i < p.n; ++i, frame += 2) {
    const float x = noise.next();
    const float t = static_cast<float>(i) / p.rate;
    const float s = voice(t, x);
    const float e = p.fade + i < p.n ? 1.0F : static_cast<float>(p.n - i) / fade;
    const float sample = s * p.gain * e;
    frame[0] += p.left * sample;
    frame[1] += p.right * sample;
  }
}

struct CymbalParams {
  float k;
  float f1;
  float f2;
  float a;
};

CymbalParams cymbal_params(DrumKitPiece piece) {
  switch (piece) {
    case DrumKitPiece::open_hat: return {5.2F, 4800.0F, 7200.0F, 0.84F};
    case DrumKitPiece::pedal_hat: return {48.0F, 4900.0F, 7300.0F, 0.78F};
    case DrumKitPiece::ride: return {3.0F, 3680.0F, 6140.0F, 0.6F};
    case DrumKitPiece::crash: return {2.1F, 3180.0F, 5740.0F, 0.78F};
    default: return {34.0F, 5350.0F, 8100.0F, 0.82F};  // closed_hat
  }
}

void voice_into(const DrumScoreEvent& hit, const Placement& p, float* out) {
  const Oscillator osc(p.rate);
  const Noise noise{noise_seed(hit)};
  const DrumArticulation art = hit.articulation;
  switch (hit.piece) {
    case DrumKitPiece::kick:
      run_voice(Kick{osc, art == DrumArticulation::accent ? 0.28F : 0.19F}, p, noise, out);
      return;
    case DrumKitPiece::snare:
      if (art == DrumArticulation::side_stick) {
        run_voice(SideStick{osc}, p, noise, out);
      } else {
        const bool rim = art == DrumArticulation::rimshot;
        run_voice(Snare{osc, rim ? 255.0F : 188.0F, rim ? 19.0F : 13.5F, rim}, p, noise, out);
      }
      return;
    case DrumKitPiece::low_tom: run_voice(Tom{osc, 88.0F}, p, noise, out); return;
    case DrumKitPiece::mid_tom: run_voice(Tom{osc, 126.0F}, p, noise, out); return;
    case DrumKitPiece::high_tom: run_voice(Tom{osc, 174.0F}, p, noise, out); return;
    case DrumKitPiece::closed_hat:
    case DrumKitPiece::open_hat:
    case DrumKitPiece::pedal_hat:
    case DrumKitPiece::ride:
    case DrumKitPiece::crash: {
      const CymbalParams c = cymbal_params(hit.piece);
      const float b = art == DrumArticulation::bell ? 0.75F : 0.2F;
      run_voice(Cymbal{osc, osc, c.k, c.f1, c.f2, c.a, b}, p, noise, out);
      return;
    }
  }
}

// A zeroed stereo buffer of `frames` frames, within `max_bytes`.
Rendered zeroed_stereo(std::uint64_t frames, std::uint32_t rate, std::string_view what, std::uint64_t max_bytes) {
  const std::uint64_t count = num::saturating_mul(frames, 2);
  const std::uint64_t bytes = num::saturating_mul(count, sizeof(float));
  pcm_core::AudioBuffer buffer{pcm_core::ChannelLayout::stereo(), {}, rate, false};
  if (bytes > max_bytes || !base_core::alloc::resize(buffer.samples, count, 0.0F))
    return std::unexpected(AllocationError{what, bytes});
  return buffer;
}

// Scales the buffer so that its peak is 0.94 when it is louder; the factor is
// taken in double precision so the peak lands on 0.94 exactly.
void normalize_peak(std::vector<float>& samples) {
  float peak = 0.0F;
  for (const float v : samples) peak = num::max_ignore_nan(peak, std::fabs(v));
  if (!(peak > kPeakTarget)) return;
  const double factor = static_cast<double>(kPeakTarget) / static_cast<double>(peak);
  for (float& v : samples) v = static_cast<float>(static_cast<double>(v) * factor);
}

std::uint32_t effective_rate(std::uint32_t rate) { return rate == 0 ? kDefaultRate : rate; }

bool closes_hat(DrumKitPiece piece) { return piece == DrumKitPiece::closed_hat || piece == DrumKitPiece::pedal_hat; }

}  // namespace

std::string AllocationError::to_string() const {
  return base_core::text::fill("audio allocation failed for {} ({} bytes requested)", what, bytes);
}

std::uint64_t voice_length_ms(const DrumScoreEvent& hit) {
  const std::uint64_t length = std::max(std::min(hit.durationMs, kMaxVoiceMs), piece_voice(hit.piece).base_ms);
  return hit.articulation == DrumArticulation::choke ? std::min(length, kChokeMs) : length;
}

void render_hit(const DrumScoreEvent& hit, bool limit, std::uint64_t limit_ms, std::uint32_t rate,
                std::uint64_t total_frames, std::span<float> out) {
  if (rate == 0) return;
  total_frames = std::min<std::uint64_t>(total_frames, out.size() / 2);
  const std::uint64_t start = frames_for_ms(hit.timestampMs, rate);
  if (start >= total_frames) return;
  const std::uint64_t voice_ms = voice_length_ms(hit);
  const std::uint64_t length_ms = limit ? std::min(limit_ms, voice_ms) : voice_ms;
  const std::uint64_t n = std::min(std::max<std::uint64_t>(frames_for_ms(length_ms, rate), 1), total_frames - start);
  const std::uint64_t fade = std::max<std::uint64_t>(std::min(frames_for_ms(18, rate), n / 3), 1);

  const std::uint8_t velocity = std::clamp<std::uint8_t>(hit.velocity, 1, 127);
  const float g = std::pow(static_cast<float>(velocity) / 127.0F, 0.75F) * articulation_gain(hit.articulation) * 0.74F;
  const float pan = piece_voice(hit.piece).pan;
  const Placement placement{start,
                            n,
                            fade,
                            g,
                            std::sqrt((1.0F - pan) * 0.5F),
                            std::sqrt((1.0F + pan) * 0.5F),
                            static_cast<float>(rate)};
  voice_into(hit, placement, out.data());
}

Rendered render_score(const DrumScore& score, std::uint32_t rate, std::uint64_t max_bytes) {
  const std::uint32_t r = effective_rate(rate);
  DrumScore copy;
  copy.durationMs = score.durationMs;
  copy.tempoBpm = score.tempoBpm;
  copy.timeSignature = score.timeSignature;
  if (!base_core::alloc::attempt([&] { copy.events = drum_score::clone_events(score.events); }))
    return std::unexpected(
        AllocationError{"synthesized score hits", num::saturating_mul(score.events.size(), sizeof(DrumScoreEvent))});
  drum_score::normalize(copy);
  const std::vector<DrumScoreEvent>& hits = copy.events;

  std::uint64_t length_ms = copy.durationMs;
  for (const DrumScoreEvent& e : hits) length_ms = std::max(length_ms, num::saturating_add(e.timestampMs, voice_length_ms(e)));
  length_ms = std::clamp(length_ms, kMinRenderMs, kMaxRenderMs);
  const std::uint64_t total_frames = std::max<std::uint64_t>(frames_for_ms(length_ms, r), 1);

  auto buffer = zeroed_stereo(total_frames, r, "synthesized score", max_bytes);
  if (!buffer) return buffer;

  // For each hit, the start of the first closing hat that starts strictly
  // later; found walking back over groups of equal start.
  std::vector<std::uint64_t> next_close;
  if (!base_core::alloc::resize(next_close, hits.size(), std::uint64_t{0}))
    return std::unexpected(
        AllocationError{"synthesized score hits", num::saturating_mul(hits.size(), sizeof(std::uint64_t))});
  constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t earliest = kNone;
  for (std::size_t end = hits.size(); end > 0;) {
    std::size_t begin = end - 1;
    while (begin > 0 && hits[begin - 1].timestampMs == hits[end - 1].timestampMs) --begin;
    for (std::size_t i = begin; i < end; ++i) next_close[i] = earliest;
    for (std::size_t i = begin; i < end; ++i)
      if (closes_hat(hits[i].piece)) earliest = hits[i].timestampMs;
    end = begin;
  }

  std::span<float> out(buffer->samples);
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const DrumScoreEvent& hit = hits[i];
    if (hit.piece == DrumKitPiece::open_hat && next_close[i] != kNone) {
      const std::uint64_t limit = num::saturating_add(next_close[i] - hit.timestampMs, kOpenHatChokeMs);
      render_hit(hit, true, limit, r, total_frames, out);
    } else {
      render_hit(hit, false, 0, r, total_frames, out);
    }
  }
  normalize_peak(buffer->samples);
  return buffer;
}

Rendered render_audition_hit(DrumKitPiece piece, DrumArticulation articulation, std::uint8_t velocity,
                             std::uint32_t rate, std::uint64_t max_bytes) {
  const std::uint32_t r = effective_rate(rate);
  DrumScoreEvent hit;
  hit.id = "audition";
  hit.timestampMs = 0;
  hit.durationMs = 120;
  hit.piece = piece;
  hit.articulation = articulation;
  hit.velocity = std::clamp<std::uint8_t>(velocity, 1, 127);
  hit.confidence = 1.0F;
  hit.source = drum_score::DrumEventSource::manual;

  const std::uint64_t length_ms = std::min(voice_length_ms(hit), kAuditionMaxMs);
  const std::uint64_t total_frames = std::max(frames_for_ms(length_ms, r), kAuditionMinFrames);
  auto buffer = zeroed_stereo(total_frames, r, "audition hit", max_bytes);
  if (!buffer) return buffer;
  render_hit(hit, true, length_ms, r, total_frames, buffer->samples);
  normalize_peak(buffer->samples);
  return buffer;
}

Rendered render_click_track(const DrumScore& score, std::uint64_t length_ms, std::uint32_t rate,
                            std::uint64_t max_bytes) {
  const std::uint32_t r = effective_rate(rate);
  const std::uint64_t total_ms = std::clamp(std::max(length_ms, score.durationMs), kMinRenderMs, kMaxRenderMs);
  const std::uint64_t total_frames = std::max<std::uint64_t>(frames_for_ms(total_ms, r), 1);
  auto buffer = zeroed_stereo(total_frames, r, "metronome click", max_bytes);
  if (!buffer) return buffer;

  const std::uint64_t beats_per_bar = std::max<std::uint8_t>(score.timeSignature.numerator, 1);
  const double tempo = drum_score::timing_tempo(score.tempoBpm);
  const double denominator = std::max<std::uint8_t>(score.timeSignature.denominator, 1);
  const double beat_ms = std::max(4.0 / denominator * 60000.0 / tempo, 80.0);

  // Every click of a kind is the same waveform (phase and time from 0), so
  // the two are computed once and added where the beats fall.
  const std::uint64_t click_frames = frames_for_ms(48, r);
  std::vector<float> accent_click;
  std::vector<float> plain_click;
  if (!base_core::alloc::resize(accent_click, click_frames, 0.0F) ||
      !base_core::alloc::resize(plain_click, click_frames, 0.0F))
    return std::unexpected(AllocationError{"metronome click", num::saturating_mul(click_frames, 2 * sizeof(float))});
  const float rf = static_cast<float>(r);
  const auto make_click = [&](std::vector<float>& click, float gain, float frequency) {
    Oscillator osc(rf);
    for (std::uint64_t i = 0; i < click_frames; ++i) {
      const float phi = osc.advance(frequency);
      const float t = static_cast<float>(i) / rf;
      click[i] = (0.78F * std::sin(phi) + 0.22F * std::sin(2.13F * phi)) * std::min(900.0F * t, 1.0F) *
                 std::exp(-78.0F * t) * gain;
    }
  };
  make_click(accent_click, 0.44F, 1620.0F);
  make_click(plain_click, 0.28F, 1080.0F);

  std::vector<float>& out = buffer->samples;
  for (std::uint64_t k = 0;; ++k) {
    const auto at_ms = num::round_to<std::uint64_t>(static_cast<double>(k) * beat_ms);
    if (at_ms >= total_ms) break;
    const std::vector<float>& click = k % beats_per_bar == 0 ? accent_click : plain_click;
    const std::uint64_t start = std::min(frames_for_ms(at_ms, r), total_frames);
    const std::uint64_t n = std::min(total_frames - start, click_frames);
    for (std::uint64_t i = 0; i < n; ++i) {
      out[2 * (start + i)] += click[i];
      out[2 * (start + i) + 1] += click[i];
    }
  }
  return buffer;
}

}  // namespace engine::infra::audio::synthesis
