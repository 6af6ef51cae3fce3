#pragma once
// The shared audio of one track and a named track handed to an output session.

#include <memory>
#include <optional>
#include <string>

#include "pcm_core/audio_buffer.hpp"
#include "playback_core/player_track/voices.hpp"

namespace playback_core {

// Read-only; shared by the playback thread, the score-track cache and the
// render program, so the audio is never copied for playing it.
class TrackSource {
 public:
  virtual ~TrackSource() = default;
  virtual const pcm_core::AudioBuffer& buffer() const = 0;
};

// The one source the engine uses: a shared buffer, which the stems, the
// application and the bundles may hold as well.
class BufferSource final : public TrackSource {
 public:
  // None plays as an empty buffer.
  explicit BufferSource(pcm_core::SharedAudio buffer)
      : buffer_(buffer ? std::move(buffer) : pcm_core::share(pcm_core::AudioBuffer{})) {}
  explicit BufferSource(pcm_core::AudioBuffer buffer) : buffer_(pcm_core::share(std::move(buffer))) {}
  const pcm_core::AudioBuffer& buffer() const override { return *buffer_; }

 private:
  pcm_core::SharedAudio buffer_;
};

struct PlaybackTrack {
  std::optional<std::string> name;
  std::shared_ptr<const TrackSource> source;
  // Instead of a source: hits placed on the content and played by the
  // practice tempo, never stretched.
  std::shared_ptr<const player_track::voices::VoiceSource> voices = nullptr;
};

}  // namespace playback_core
