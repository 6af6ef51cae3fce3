/*
 * Turns an audio buffer into drum hits, a tempo and a duration. Each step feeds the next: mono
 * samples, features and band profiles per frame, hits, then the tempo from those hits. Bad input
 * and failed allocations come back as an OnsetError.
 */
#include "onset_core/percussion.hpp"

#include <algorithm>

#include "base_core/alloc.hpp"
#include "base_core/num.hpp"
#include "bpm_core/tempo.hpp"
#include "onset_core/features.hpp"
#include "onset_core/fft_bands.hpp"

namespace onset_core::percussion {
namespace {
namespace num = base_core::num;
}  // namespace

// Non-finite values are caught first, because std::clamp would let NaN through and turn an
// infinity into 0 or 1.
float repair_sensitivity(float sensitivity) {
  if (!num::is_finite(sensitivity)) return 0.62F;
  return std::clamp(sensitivity, 0.0F, 1.0F);
}

std::expected<DrumAnalysis, OnsetError> analyze_drums(const pcm_core::AudioBuffer& audio, const OnsetOptions& options) {
  const std::uint32_t r = audio.sample_rate;
  if (r == 0) return std::unexpected(OnsetError::invalid_input("sample rate must be greater than zero"));

  // A mono buffer would only be copied by the mix-down; read it in place.
  pcm_core::AudioBuffer mixed;
  // Points at the caller's buffer or at mixed, which is declared out here so that it outlives the
  // branch and the span below.
  const pcm_core::AudioBuffer* mono = &audio;
  if (audio.layout.kind != pcm_core::ChannelLayout::Kind::Mono) {
    if (!base_core::alloc::attempt([&] { mixed = pcm_core::audio_buffer::to_mono(audio); })) {
      return std::unexpected(
          OnsetError::allocation_failed("mono mix-down", num::saturating_mul(audio.frames(), sizeof(float))));
    }
    mono = &mixed;
  }
  const std::span<const float> samples = mono->samples;
  // Tested after the mix-down, so the length counts frames and not interleaved samples.
  if (samples.size() < spectrum::kFrameLength)
    return std::unexpected(OnsetError::invalid_input("audio is shorter than one drum analysis frame"));

  const float sensitivity = repair_sensitivity(options.sensitivity);
  std::vector<BandProfile> profiles;
  // Also fills profiles, which the hit detection below reads.
  auto frames = frame_features(samples, r, &profiles);
  if (!frames) return std::unexpected(std::move(frames.error()));

  DrumAnalysis analysis;
  if (!base_core::alloc::attempt(
          [&] { analysis.hits = events::detect_hits(samples, *frames, r, sensitivity, options, profiles); })) {
    return std::unexpected(OnsetError::allocation_failed(
        "drum hit detection", num::saturating_mul(frames->size(), 3 * sizeof(float))));
  }
  const bpm_core::tempo::TempoDecision tempo = bpm_core::tempo::tempo_for_hits(*mono, analysis.hits);
  analysis.tempo_found = tempo.found;
  analysis.tempo_bpm = tempo.found ? tempo.bpm : 0.0F;
  // 1024 samples at 44100 Hz last 23.2 ms and are stored as 23.
  analysis.duration_ms =
      num::saturating_cast<std::uint64_t>(static_cast<double>(samples.size()) / static_cast<double>(r) * 1000.0);
  return analysis;
}

}  // namespace onset_core::percussion
