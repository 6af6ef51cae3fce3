/*
 * Makes a playback stem from audio and its labels. A missing shared buffer is replaced by an empty
 * one before the duration is read, so a stem made here holds a buffer. The overload for a plain
 * buffer wraps it as shared audio and delegates.
 */
#include "engine/infra/playback/stem.hpp"

#include <utility>

namespace engine::infra::playback {

PlaybackStem PlaybackStem::create(std::string_view id, std::string_view kind, std::string_view label,
                                  std::optional<float> confidence, pcm_core::SharedAudio audio) {
  PlaybackStem stem;
  stem.audio = audio ? std::move(audio) : pcm_core::share(pcm_core::AudioBuffer{});
  stem.duration_ms = stem.audio->duration_ms();
  stem.id = std::string(id);
  stem.kind = std::string(kind);
  stem.label = std::string(label);
  stem.confidence = confidence;
  return stem;
}

PlaybackStem PlaybackStem::create(std::string_view id, std::string_view kind, std::string_view label,
                                  std::optional<float> confidence, pcm_core::AudioBuffer audio) {
  return create(id, kind, label, confidence, pcm_core::share(std::move(audio)));
}

}  // namespace engine::infra::playback
