#include "engine/infra/playback/stem.hpp"

#include <utility>

namespace engine::infra::playback {

PlaybackStem PlaybackStem::create(std::string_view id, std::string_view kind, std::string_view label,
                                  std::optional<float> confidence, pcm_core::AudioBuffer audio) {
  PlaybackStem stem;
  stem.duration_ms = audio.duration_ms();
  stem.audio = std::move(audio);
  stem.id = std::string(id);
  stem.kind = std::string(kind);
  stem.label = std::string(label);
  stem.confidence = confidence;
  return stem;
}

}  // namespace engine::infra::playback
