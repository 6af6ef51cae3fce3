#include "bpm_core/tempo.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "drum_score/num.hpp"
#include "drum_score/text.hpp"

namespace bpm_core {
namespace {

constexpr float kEps = 1.1920929e-7F;

namespace num = drum_score::num;

float abs_diff(float a, float b) { return std::fabs(a - b); }

}  // namespace

BpmError BpmError::message(std::string text) { return BpmError{Kind::Message, std::move(text)}; }
BpmError BpmError::no_tempo() { return BpmError{Kind::NoTempo, {}}; }

namespace detect {

std::expected<TempoEstimate, BpmError> estimate_tempo(const pcm_core::AudioBuffer& audio, const TempoParams& params) {
  if (audio.sample_rate == 0) return std::unexpected(BpmError::message("sample rate must be greater than zero"));
  if (!num::is_finite(params.min_bpm) || params.min_bpm >= params.max_bpm || params.min_bpm <= 0.0F ||
      !num::is_finite(params.max_bpm))
    return std::unexpected(BpmError::message("BPM range is invalid"));
  if (params.frame_size == 0 || params.hop_size == 0)
    return std::unexpected(BpmError::message("frame_size and hop_size must be positive"));

  // A mono buffer would only be copied by the mix-down; read it in place.
  pcm_core::AudioBuffer mixed;
  const std::vector<float>* samples = &audio.samples;
  if (audio.layout.kind != pcm_core::ChannelLayout::Kind::Mono) {
    try {
      mixed = pcm_core::audio_buffer::to_mono(audio);
    } catch (const std::bad_alloc&) {
      return std::unexpected(BpmError::message(drum_score::text::fill(
          "audio allocation failed for {} ({} bytes requested)", "tempo mix-down",
          num::saturating_mul(audio.frames(), sizeof(float)))));
    }
    samples = &mixed.samples;
  }
  const std::uint64_t n = samples->size();
  const std::uint64_t frame = params.frame_size;
  const std::uint64_t hop = params.hop_size;
  if (n < frame) return std::unexpected(BpmError::message("audio is shorter than one analysis frame"));

  const std::uint64_t count = (n - frame) / hop + 1;
  std::vector<float> env;
  try {
    env.resize(count);
  } catch (const std::bad_alloc&) {
    return std::unexpected(BpmError::message(drum_score::text::fill(
        "audio allocation failed for {} ({} bytes requested)", "tempo envelope",
        num::saturating_mul(count, sizeof(float)))));
  }
  const float* x = samples->data();
  const auto frame_f = static_cast<float>(frame);
  float previous = 0.0F;
  for (std::uint64_t k = 0; k < count; ++k) {
    const float* s = x + k * hop;
    float sum = 0.0F;
    for (std::uint64_t i = 0; i < frame; ++i) sum += s[i] * s[i];
    const float rms = std::sqrt(sum / frame_f);
    env[k] = num::max_ignore_nan(rms - previous, 0.0F);
    previous = rms;
  }

  const float fr = static_cast<float>(audio.sample_rate) / static_cast<float>(hop);
  const std::uint64_t min_lag = std::max<std::uint64_t>(num::round_to<std::uint64_t>(60.0F * fr / params.max_bpm), 1);
  std::uint64_t max_lag = std::max(num::round_to<std::uint64_t>(60.0F * fr / params.min_bpm), min_lag);
  max_lag = std::min(max_lag, count - 1);
  if (max_lag < min_lag) return std::unexpected(BpmError::message("audio is too short for the requested BPM range"));

  float best_ac = 0.0F;
  std::uint64_t best_lag = 0;
  float total = 0.0F;
  for (std::uint64_t lag = min_lag; lag <= max_lag; ++lag) {
    float ac = 0.0F;
    for (std::uint64_t j = 0; j + lag < count; ++j) ac += env[j] * env[j + lag];
    if (ac > best_ac) {
      best_ac = ac;
      best_lag = lag;
    }
    total += ac;
  }
  if (!(best_ac > kEps) || !(total > kEps)) return std::unexpected(BpmError::no_tempo());

  const float bpm = 60.0F / num::max_ignore_nan(static_cast<float>(best_lag) / fr, kEps);
  const float mean_ac = total / static_cast<float>(max_lag - min_lag + 1);
  const float confidence = num::min_ignore_nan(1.0F, best_ac / num::max_ignore_nan(mean_ac, kEps) * 0.125F);
  return TempoEstimate{bpm, confidence};
}

}  // namespace detect

namespace tempo {

std::vector<std::uint64_t> onset_times(std::span<const drum_score::DrumScoreEvent> hits) {
  using drum_score::DrumKitPiece;
  std::vector<std::uint64_t> times;
  for (const auto& h : hits)
    if (h.piece == DrumKitPiece::kick || h.piece == DrumKitPiece::snare) times.push_back(h.timestampMs);
  if (times.size() < 4) {
    times.clear();
    for (const auto& h : hits) times.push_back(h.timestampMs);
  }
  std::sort(times.begin(), times.end());
  std::vector<std::uint64_t> thinned;
  for (const std::uint64_t t : times)
    if (thinned.empty() || t - thinned.back() > 30) thinned.push_back(t);
  return thinned;
}

std::optional<HistogramTempo> interval_histogram(std::span<const std::uint64_t> times) {
  if (times.size() < 4) return std::nullopt;
  HistogramTempo best{120.0F, 0.0F};
  for (int step = 0; step <= 240; ++step) {
    const float bpm = 65.0F + 0.5F * static_cast<float>(step);
    const float beat = 60000.0F / bpm;
    float s = 0.0F;
    for (std::size_t i = 0; i < times.size(); ++i) {
      for (std::size_t j = i + 1; j <= i + 4 && j < times.size(); ++j) {
        const std::uint64_t d = times[j] - times[i];
        if (d < 160 || d > 2600) continue;
        const float ratio = static_cast<float>(d) / beat;
        const float k = std::round(ratio);
        const float off = ratio - k;
        if (k < 1.0F || k > 4.0F || !(std::fabs(off) < 0.08F)) continue;
        const float w = (std::fabs(k - 1.0F) < 0.1F || std::fabs(k - 2.0F) < 0.1F) ? 1.0F : 0.55F;
        s += std::exp(-(off * off) / 0.0012F) * w;
      }
    }
    const float q = (bpm - 115.0F) / 45.0F;
    const float weighted = s * (1.0F + 0.08F * std::exp(-(q * q)));
    if (weighted > best.score) best = HistogramTempo{bpm, weighted};
  }
  return best;
}

TempoDecision decide(const std::optional<TempoEstimate>& estimate, const std::optional<HistogramTempo>& histogram) {
  const bool strong = histogram.has_value() && histogram->score >= 2.2F;
  if (!estimate) return strong ? TempoDecision{true, histogram->bpm} : TempoDecision{false, 0.0F};
  const float a = estimate->bpm;
  if (!strong) return {true, a};
  const float h = histogram->bpm;
  // An octave error of the envelope gives way to the hit intervals.
  if (abs_diff(2.0F * a, h) <= 4.0F || abs_diff(a / 2.0F, h) <= 4.0F) return {true, h};
  if (abs_diff(a, h) <= 4.0F) return {true, (a + h) / 2.0F};
  if (estimate->confidence >= 0.45F) return {true, a};
  return {true, h};
}

TempoDecision tempo_for_hits(const pcm_core::AudioBuffer& mono, std::span<const drum_score::DrumScoreEvent> hits) {
  std::optional<TempoEstimate> estimate;
  if (auto e = detect::estimate_tempo(mono, TempoParams{1024, 512, 60.0F, 200.0F})) estimate = *e;
  std::optional<HistogramTempo> histogram;
  try {
    histogram = interval_histogram(onset_times(hits));
  } catch (const std::bad_alloc&) {
    // The histogram is a hint; without memory for it the envelope decides.
  }
  return decide(estimate, histogram);
}

}  // namespace tempo
}  // namespace bpm_core
