#include "engine/infra/playback/stem.hpp"

#include <utility>

#include "base_core/num.hpp"

namespace engine::infra::playback {

PlaybackStem PlaybackStem::create(std::string_view id, std::string_view kind, std::string_view label,
                                  std::optional<float> confidence, pcm_core::AudioBuffer audio) {
  const auto frames = static_cast<double>(audio.frames());
  const double ms = audio.sample_rate == 0 ? 0.0 : frames / static_cast<double>(audio.sample_rate) * 1000.0;
  PlaybackStem stem;
  stem.duration_ms = base_core::num::saturating_cast<std::uint64_t>(ms);
  stem.audio = std::move(audio);
  stem.id = std::string(id);
  stem.kind = std::string(kind);
  stem.label = std::string(label);
  stem.confidence = confidence;
  return stem;
}

}  // namespace engine::infra::playback
