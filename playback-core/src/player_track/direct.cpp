/*
 * Wraps audio from several kinds of source as a PlayerTrack and reads a left and right sample at a
 * fractional position. The prepare functions check the source, compare its rate with the output's
 * and either use the samples as they are or resample them first. For unresampled buffers,
 * map_channels records the layout once, and frame uses it on each read to fold the channels to
 * stereo. Resampled audio is already split into left and right vectors and has its own reader.
 */
#include "playback_core/player_track/direct.hpp"

#include <algorithm>
#include <cmath>

#include "base_core/num.hpp"

namespace playback_core::player_track::direct {

namespace num = base_core::num;
using pcm_core::AudioBuffer;
using LayoutKind = pcm_core::ChannelLayout::Kind;

// Must see the buffer before it is moved from. A channel count of 0 is treated as mono.
void PlayerTrack::map_channels(const AudioBuffer& b) {
  const std::uint64_t c = b.channels();
  channels_ = c;
  frames_ = b.frames();
  if (c <= 1) {
    mapping_ = ChannelMapping::mono;
  } else if (c == 2) {
    mapping_ = b.planar ? ChannelMapping::stereo_planar : ChannelMapping::stereo_interleaved;
  } else {
    mapping_ = b.planar ? ChannelMapping::multi_planar : ChannelMapping::multi_interleaved;
    // Even channels go left and odd ones right, so an odd count gives left one more: 5 channels
    // give scales of 1/3 and 1/2. This makes each side an average, which cannot exceed its loudest
    // channel.
    left_scale_ = 1.0F / static_cast<float>(c - c / 2);
    right_scale_ = 1.0F / static_cast<float>(c / 2);
  }
}

// samples_ points into the source's buffer, so source_ has to be held for as long as the track
// lives. Moving the shared pointer leaves the buffer where it is.
PlayerTrack PlayerTrack::shared(std::shared_ptr<const TrackSource> source) {
  PlayerTrack t;
  t.kind_ = Kind::Shared;
  const AudioBuffer& b = source->buffer();
  t.map_channels(b);
  t.samples_ = b.samples.data();
  t.source_ = std::move(source);
  return t;
}

// samples_ is left unset here: frame asks owned_ for its data on each call, so no pointer can go
// stale when the track is moved or copied.
PlayerTrack PlayerTrack::direct(AudioBuffer buffer) {
  PlayerTrack t;
  t.kind_ = Kind::Direct;
  t.map_channels(buffer);
  t.owned_ = std::move(buffer);
  return t;
}

// The length is read before the move. Copies of this track share one PagedTrack, including the
// pages it holds.
PlayerTrack PlayerTrack::paged(pages::PagedTrack track) {
  PlayerTrack t;
  t.kind_ = Kind::Paged;
  t.frames_ = track.total_frames();
  t.paged_ = std::make_shared<pages::PagedTrack>(std::move(track));
  return t;
}

// The channels may differ in length; the track's frame count follows the left one.
PlayerTrack PlayerTrack::prepared_uncut(resample_core::PreparedFrames frames, std::optional<std::string> name) {
  PlayerTrack t;
  t.kind_ = Kind::Prepared;
  t.frames_ = frames.left.size();
  t.prepared_ = std::move(frames);
  t.name_ = std::move(name);
  return t;
}

// Cuts both channels to the shorter one: 1000 and 998 frames become 998 each.
PlayerTrack PlayerTrack::prepared(resample_core::PreparedFrames frames, std::optional<std::string> name) {
  PlayerTrack t;
  t.kind_ = Kind::Prepared;
  const std::size_t n = std::min(frames.left.size(), frames.right.size());
  frames.left.resize(n);
  frames.right.resize(n);
  t.frames_ = n;
  t.prepared_ = std::move(frames);
  t.name_ = std::move(name);
  return t;
}

// source must not be null, and its length has to be read before the pointer moves away.
PlayerTrack PlayerTrack::voice_track(std::shared_ptr<const voices::VoiceSource> source, std::optional<std::string> name) {
  PlayerTrack t;
  t.kind_ = Kind::Voices;
  t.frames_ = source->frames();
  t.voices_ = std::move(source);
  t.name_ = std::move(name);
  return t;
}

// Does no range check: callers keep i below frames_. Only tracks made by shared or direct have the
// samples it reads. In planar data channel c begins at c × frames_; in interleaved stereo, frame 3
// is samples 6 and 7.
std::pair<float, float> PlayerTrack::frame(std::uint64_t i) const {
  const float* s = kind_ == Kind::Direct ? owned_.samples.data() : samples_;
  switch (mapping_) {
    case ChannelMapping::mono:
      return {s[i], s[i]};
    case ChannelMapping::stereo_interleaved:
      return {s[2 * i], s[2 * i + 1]};
    case ChannelMapping::stereo_planar:
      return {s[i], s[i + frames_]};
    // With 4 channels, left is (c0 + c2) / 2 and right is (c1 + c3) / 2.
    case ChannelMapping::multi_interleaved: {
      float l = 0.0F, r = 0.0F;
      const float* f = s + i * channels_;
      for (std::uint64_t c = 0; c < channels_; c += 2) l += f[c];
      for (std::uint64_t c = 1; c < channels_; c += 2) r += f[c];
      return {l * left_scale_, r * right_scale_};
    }
    case ChannelMapping::multi_planar: {
      float l = 0.0F, r = 0.0F;
      for (std::uint64_t c = 0; c < channels_; c += 2) l += s[i + c * frames_];
      for (std::uint64_t c = 1; c < channels_; c += 2) r += s[i + c * frames_];
      return {l * left_scale_, r * right_scale_};
    }
  }
  return {0.0F, 0.0F};
}

// Interpolates linearly between neighbouring frames: at 2.25, values 0.4 and 0.8 give 0.5.
// Positions outside the track, or not finite, give silence.
std::pair<float, float> PlayerTrack::read_shared(double position) const {
  // -0.0 passes: it is frame 0.
  if (frames_ == 0 || !num::is_finite(position) || position < 0.0) return {0.0F, 0.0F};
  if (position >= static_cast<double>(frames_)) return {0.0F, 0.0F};
  std::uint64_t i = num::saturating_cast<std::uint64_t>(position);
  if (i > frames_ - 1) i = frames_ - 1;
  const auto a = frame(i);
  // The last frame has no successor, so it is held: with 10 frames, 9.5 reads frame 9.
  if (i == frames_ - 1) return a;
  const auto b = frame(i + 1);
  const auto t = static_cast<float>(position - static_cast<double>(i));
  return {a.first + (b.first - a.first) * t, a.second + (b.second - a.second) * t};
}

// The frame count is not consulted. With 1000 left and 998 right samples, position 998.5 still
// sounds on the left and is silent on the right.
std::pair<float, float> PlayerTrack::read_prepared(double position) const {
  if (!num::is_finite(position) || position < 0.0) return {0.0F, 0.0F};
  // Each channel within its own vector: uncut tracks may differ in length.
  const auto channel = [position](const std::vector<float>& v) {
    const std::uint64_t n = v.size();
    if (n == 0 || position >= static_cast<double>(n)) return 0.0F;
    std::uint64_t i = num::saturating_cast<std::uint64_t>(position);
    if (i > n - 1) i = n - 1;
    const std::uint64_t j = i + 1 < n ? i + 1 : n - 1;
    const auto t = static_cast<float>(position - static_cast<double>(i));
    // At position 4.25 this takes a quarter of v[5] and three quarters of v[4]. On the last sample
    // j equals i, so that sample is held.
    return t * v[j] + (1.0F - t) * v[i];
  };
  return {channel(prepared_.left), channel(prepared_.right)};
}

std::expected<void, PlaybackError> validate_track_source(const AudioBuffer& buffer) {
  if (auto r = resample_core::frames::validate_source(buffer); !r) return std::unexpected(PlaybackError::from(r.error()));
  return {};
}

// The result keeps no reference to buffer, so the caller may free it straight away.
std::expected<PlayerTrack, PlaybackError> prepare_resampled_track(const AudioBuffer& buffer,
                                                                  std::optional<std::string> name,
                                                                  std::uint32_t output_rate) {
  auto frames = resample_core::buffers::prepare_playback_frames(buffer, output_rate);
  if (!frames) return std::unexpected(PlaybackError::from(frames.error()));
  return PlayerTrack::prepared(std::move(*frames), std::move(name));
}

// Voices take precedence: when they are set, the track's source is not looked at.
std::expected<PlayerTrack, PlaybackError> prepare_shared_track(PlaybackTrack track, std::uint32_t output_rate) {
  if (track.voices) {
    if (track.voices->sample_rate() == output_rate) return PlayerTrack::voice_track(std::move(track.voices), std::move(track.name));
    auto rebuilt = track.voices->at_rate(output_rate);
    // This error is already a PlaybackError, so it passes through without conversion.
    if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
    return PlayerTrack::voice_track(std::move(*rebuilt), std::move(track.name));
  }
  if (!track.source) return std::unexpected(PlaybackError::invalid_input("playback track has no source"));
  const AudioBuffer& buffer = track.source->buffer();
  // Runs before the rates are compared, so a buffer that needs no resampling is checked too; frame
  // later indexes it without checks.
  if (auto r = validate_track_source(buffer); !r) return std::unexpected(r.error());
  if (buffer.sample_rate == output_rate) return PlayerTrack::shared(std::move(track.source));
  // buffer refers into track.source, which therefore stays in place here; only the name is moved.
  return prepare_resampled_track(buffer, std::move(track.name), output_rate);
}

std::expected<PlayerTrack, PlaybackError> prepare_buffer_resampled(std::optional<std::string> name, AudioBuffer buffer,
                                                                   std::uint32_t output_rate) {
  auto track = prepare_resampled_track(buffer, std::move(name), output_rate);
  buffer = AudioBuffer{};  // the samples go now, not when the caller's list does
  return track;
}

// A matching rate hands the samples over without resampling; otherwise they are freed once the
// resampled copy exists.
std::expected<PlayerTrack, PlaybackError> prepare_owned_track(std::optional<std::string> name, AudioBuffer buffer,
                                                              std::uint32_t output_rate) {
  if (auto r = validate_track_source(buffer); !r) return std::unexpected(r.error());
  if (buffer.sample_rate != output_rate) return prepare_buffer_resampled(std::move(name), std::move(buffer), output_rate);
  return PlayerTrack::direct(std::move(buffer));
}

// An empty list gives 0.
std::uint64_t track_frames_max(std::span<const PlayerTrack> tracks) {
  std::uint64_t most = 0;
  for (const auto& t : tracks) most = std::max(most, t.frames());
  return most;
}

}  // namespace playback_core::player_track::direct
