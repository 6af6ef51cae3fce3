#pragma once
// Drum voices from oscillators, filtered noise and exponential envelopes, and
// the metronome click. Every render is a pure function of its arguments: the
// same score always gives the same samples, bit for bit. The same voices
// also play as voice tracks, each hit at the output rate whatever the
// practice speed.

#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "drum_score/score.hpp"
#include "pcm_core/audio_buffer.hpp"
#include "playback_core/player_track/voices.hpp"

namespace engine::infra::audio::synthesis {

// A render buffer that could not be had. `what` names the buffer (a fixed text).
struct AllocationError {
  std::string_view what;
  std::uint64_t bytes = 0;

  // "audio allocation failed for {} ({} bytes requested)"
  std::string to_string() const;
  bool operator==(const AllocationError&) const = default;
};

using Rendered = std::expected<pcm_core::AudioBuffer, AllocationError>;

// No bound beyond what the allocator grants.
inline constexpr std::uint64_t kAnyBytes = std::numeric_limits<std::uint64_t>::max();

// max(min(durationMs, 2800), the piece's base length); at most 130 for a choke.
std::uint64_t voice_length_ms(const drum_score::DrumScoreEvent& hit);

// Adds one voice into `out`, interleaved stereo of `total_frames` frames at
// `rate` Hz. With `limit` set the voice lasts min(limit_ms, voice length).
// Frames past the end of `out` are never written.
void render_hit(const drum_score::DrumScoreEvent& hit, bool limit, std::uint64_t limit_ms, std::uint32_t rate,
                std::uint64_t total_frames, std::span<float> out);

// The whole score as stereo interleaved audio at `rate` (0 means 44100),
// peak-normalised to 0.94. A buffer larger than `max_bytes`, or one the
// allocator refuses, is an error.
Rendered render_score(const drum_score::DrumScore& score, std::uint32_t rate, std::uint64_t max_bytes = kAnyBytes);

// The short buffer of one auditioned hit (at most 1200 ms, at least 256 frames).
Rendered render_audition_hit(drum_score::DrumKitPiece piece, drum_score::DrumArticulation articulation,
                             std::uint8_t velocity, std::uint32_t rate, std::uint64_t max_bytes = kAnyBytes);

// Metronome clicks on the score's beat grid, accented on the first beat of
// each bar, covering max(length_ms, the score's length).
Rendered render_click_track(const drum_score::DrumScore& score, std::uint64_t length_ms, std::uint32_t rate,
                            std::uint64_t max_bytes = kAnyBytes);

// The lengths the score and click renders cover.
std::uint64_t score_length_ms(const drum_score::DrumScore& score);
std::uint64_t click_length_ms(const drum_score::DrumScore& score, std::uint64_t length_ms);

using Voices = std::shared_ptr<const playback_core::player_track::voices::VoiceSource>;
using VoicesBuilt = std::expected<Voices, AllocationError>;

// The score as a voice track: each hit begins where render_score places it
// and sounds as it does there at any practice speed (an open hat is choked
// 28 ms after the next closing hat as heard), and the sum is scaled as
// render_score scales its peak. At speed 1 it plays render_score's samples.
VoicesBuilt score_voices(const drum_score::DrumScore& score, std::uint32_t rate);

// The clicks of render_click_track as a voice track.
VoicesBuilt click_voices(const drum_score::DrumScore& score, std::uint64_t length_ms, std::uint32_t rate);

}  // namespace engine::infra::audio::synthesis
