#pragma once
// Track readers: one stereo frame at any fractional position in output-rate
// frames. Built once on the output worker; read on the callback thread
// without allocating, locking or failing.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "playback_core/error.hpp"
#include "playback_core/player_track/pages.hpp"
#include "playback_core/player_track/voices.hpp"
#include "playback_core/track.hpp"
#include "resample_core/playback.hpp"

namespace playback_core::player_track::direct {

// How a buffer's channels become left and right.
enum class ChannelMapping : std::uint8_t {
  mono = 0,                // the one channel on both sides
  stereo_interleaved = 1,  // 2i, 2i + 1
  stereo_planar = 2,       // i, i + frames
  multi_interleaved = 3,   // even channels left, odd right, each side scaled
  multi_planar = 4,
};

class PlayerTrack {
 public:
  enum class Kind : std::uint8_t { Shared, Prepared, Direct, Paged, Voices };

  // In place from a source at the output rate.
  static PlayerTrack shared(std::shared_ptr<const TrackSource> source);
  // In place from a buffer of its own at the output rate; the mapping as for a shared source.
  static PlayerTrack direct(pcm_core::AudioBuffer buffer);
  // Planar frames at the output rate; both channels are cut to the shorter one.
  static PlayerTrack prepared(resample_core::PreparedFrames frames, std::optional<std::string> name);
  // Fed page by page; copies share the one reader.
  static PlayerTrack paged(pages::PagedTrack track);
  // Taken as they are: the length is the left channel's, and each channel
  // reads silence beyond its own end.
  static PlayerTrack prepared_uncut(resample_core::PreparedFrames frames, std::optional<std::string> name);
  // Played by the render program's voice player; reading it gives silence.
  static PlayerTrack voice_track(std::shared_ptr<const voices::VoiceSource> source, std::optional<std::string> name);

  Kind kind() const { return kind_; }
  std::uint64_t frames() const { return frames_; }
  ChannelMapping mapping() const { return mapping_; }
  const std::optional<std::string>& name() const { return name_; }
  // Shared: the source it reads; otherwise null.
  const std::shared_ptr<const TrackSource>& source() const { return source_; }
  // Direct: the buffer it owns.
  const pcm_core::AudioBuffer& owned_buffer() const { return owned_; }
  // Paged: the reader; otherwise null.
  pages::PagedTrack* paged_track() const { return paged_.get(); }
  const resample_core::PreparedFrames& prepared_frames() const { return prepared_; }
  // Voices: the source; otherwise null.
  const std::shared_ptr<const voices::VoiceSource>& voice_source() const { return voices_; }

  // Silence outside the track and for a position that is not finite.
  std::pair<float, float> read(double position) const {
    if (kind_ == Kind::Paged) return paged_->read(position);
    if (kind_ == Kind::Voices) return {0.0F, 0.0F};
    return kind_ == Kind::Prepared ? read_prepared(position) : read_shared(position);
  }

 private:
  void map_channels(const pcm_core::AudioBuffer& buffer);
  std::pair<float, float> read_shared(double position) const;
  std::pair<float, float> read_prepared(double position) const;
  std::pair<float, float> frame(std::uint64_t i) const;

  Kind kind_ = Kind::Prepared;
  std::uint64_t frames_ = 0;
  // Shared
  std::shared_ptr<const TrackSource> source_;
  const float* samples_ = nullptr;  // the source's samples; the source keeps them alive
  ChannelMapping mapping_ = ChannelMapping::mono;
  float left_scale_ = 1.0F;
  float right_scale_ = 1.0F;
  std::uint64_t channels_ = 1;
  // Direct; read through its own pointer so that a copy reads its own samples.
  pcm_core::AudioBuffer owned_;
  // Paged
  std::shared_ptr<pages::PagedTrack> paged_;
  // Prepared
  resample_core::PreparedFrames prepared_;
  // Voices
  std::shared_ptr<const voices::VoiceSource> voices_;
  std::optional<std::string> name_;
};

// A zero rate or a layout without channels is refused.
std::expected<void, PlaybackError> validate_track_source(const pcm_core::AudioBuffer& buffer);

// Resamples into planar stereo at the output rate.
std::expected<PlayerTrack, PlaybackError> prepare_resampled_track(const pcm_core::AudioBuffer& buffer,
                                                                  std::optional<std::string> name,
                                                                  std::uint32_t output_rate);

// In place when the rates match, resampled otherwise; a voice track is built
// again for the output rate when its own differs.
std::expected<PlayerTrack, PlaybackError> prepare_shared_track(PlaybackTrack track, std::uint32_t output_rate);

// An owned buffer: read in place (Direct) at the output rate, resampled otherwise.
std::expected<PlayerTrack, PlaybackError> prepare_owned_track(std::optional<std::string> name,
                                                              pcm_core::AudioBuffer buffer, std::uint32_t output_rate);

// Always resampled into Prepared frames; the buffer's samples are freed afterwards.
std::expected<PlayerTrack, PlaybackError> prepare_buffer_resampled(std::optional<std::string> name,
                                                                   pcm_core::AudioBuffer buffer,
                                                                   std::uint32_t output_rate);

// The render program's length: the longest track, 0 without tracks.
std::uint64_t track_frames_max(std::span<const PlayerTrack> tracks);

}  // namespace playback_core::player_track::direct
