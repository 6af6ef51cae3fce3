#pragma once
// One playable stem of the playback engine.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pcm_core/audio_buffer.hpp"

namespace engine::infra::playback {

struct PlaybackStem {
  // Shared with the application, the playback engine and the bundles; never
  // null in a stem made by create.
  pcm_core::SharedAudio audio;
  std::string id;
  std::string kind;
  std::string label;
  std::optional<float> confidence;
  std::uint64_t duration_ms = 0;
  float volume = 1.0F;
  bool muted = false;
  bool solo = false;

  // Shares the audio (none becomes an empty buffer); the length comes from the audio,
  // unity volume, neither muted nor soloed.
  static PlaybackStem create(std::string_view id, std::string_view kind, std::string_view label,
                             std::optional<float> confidence, pcm_core::SharedAudio audio);
  // Takes the buffer over into shared ownership.
  static PlaybackStem create(std::string_view id, std::string_view kind, std::string_view label,
                             std::optional<float> confidence, pcm_core::AudioBuffer audio);
};

}  // namespace engine::infra::playback
