#pragma once
// What a Play plays and how it is mixed: the track list and its identity, the
// cached score and click voice tracks, the per-track gains, the mix-state
// record, the play length and the start position.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drum_score/score.hpp"
#include "engine/domain/session.hpp"
#include "engine/infra/playback/inbox.hpp"
#include "pcm_core/audio_buffer.hpp"
#include "playback_core/error.hpp"
#include "playback_core/mix_state.hpp"
#include "playback_core/track.hpp"

namespace engine::infra::playback {

using TrackName = std::optional<std::string>;

namespace tracks {
// Whole milliseconds of the buffer's frames, truncated; 0 without a rate.
std::uint64_t buffer_duration_ms(const pcm_core::AudioBuffer& buffer);
}  // namespace tracks

namespace stems {
// Wraps the buffer as a shared source without copying its samples again.
std::shared_ptr<const playback_core::TrackSource> share_buffer(pcm_core::AudioBuffer buffer);
// Wraps shared audio as a source; the samples stay where they are.
std::shared_ptr<const playback_core::TrackSource> share_buffer(pcm_core::SharedAudio buffer);
}  // namespace stems

// max(audio length, score length, 250 ms).
std::uint64_t play_length_ms(const domain::SessionState& session);

// The playhead, moved to the loop start when it lies outside an enabled loop,
// and to 0 when it lies in the last 20 ms.
std::uint64_t playback_start_position(const domain::SessionState& session, std::uint64_t length_ms);

// Whether a running output can play a new Play's tracks.
struct TrackSetKey {
  std::vector<std::string> names;
  std::uint64_t generation = 0;
  std::uint64_t score_revision = 0;
  bool has_score = false;
  bool operator==(const TrackSetKey&) const = default;
  // The same tracks but for the score's revision: a running output plays
  // them on and takes the new score and click in when they are ready.
  bool same_tracks(const TrackSetKey& other) const {
    return names == other.names && generation == other.generation && has_score == other.has_score;
  }
};

struct PlayTracks {
  std::vector<playback_core::PlaybackTrack> tracks;
  TrackSetKey key;
};

// The key of a Play's tracks, without building them.
TrackSetKey play_key(const PlayCommand& play);

// The stems, or else the full mix, or nothing, each sharing the command's
// audio (never a copy); the key takes the snapshot's score revision.
PlayTracks build_play_tracks(PlayCommand& play);

using VoiceTrack = std::shared_ptr<const playback_core::player_track::voices::VoiceSource>;

struct ScoreTrackCache {
  VoiceTrack synth;
  VoiceTrack click;  // present whenever synth is
  std::uint64_t generation = 0;
  std::uint64_t score_revision = 0;
  std::uint32_t rate = 0;
  bool holds(std::uint64_t g, std::uint64_t revision, std::uint32_t r) const {
    return synth && generation == g && score_revision == revision && rate == r;
  }
};

namespace playback_thread {

// Builds the score and click voice tracks unless the cache already holds
// them for this generation, revision and rate. A build that cannot get its
// memory empties the cache and reports the allocation error.
std::expected<void, playback_core::PlaybackError> ensure_score_tracks(ScoreTrackCache& cache, std::uint64_t generation,
                                                                      std::uint64_t score_revision,
                                                                      const drum_score::DrumScore& score,
                                                                      std::uint64_t length_ms, std::uint32_t rate);

// Appends "synth" and "click" from the cache, when it holds them.
void append_score_tracks(PlayTracks& play, const ScoreTrackCache& cache);

// Stand-ins of the score's synth and click lengths at the rate, silent until
// the real tracks are swapped in.
ScoreTrackCache placeholder_score_tracks(const drum_score::DrumScore& score, std::uint64_t length_ms,
                                         std::uint32_t rate);

}  // namespace playback_thread

namespace mix {

// The synth solo flag or any soloed mixer stem.
bool any_solo(const domain::SessionState& session);

float track_gain(const TrackName& name, const domain::SessionState& session, bool any_solo);

// The longest track in ms, at least `start`.
std::uint64_t longest_track_ms(std::span<const playback_core::PlaybackTrack> tracks, std::uint64_t start);
std::uint64_t voice_track_ms(const VoiceTrack& track);

// The practice speed that plays: the session speed limited to 0.5..1.5 (a NaN
// passes; the renderer plays it at 1.0).
double practice_speed(double session_speed);

// Semitones that cancel the pitch change of the speed that plays:
// -12 log2(practice speed), 0 for a speed that is not finite.
float pitch_semitones(double session_speed);

// Transport fades and the glide of a live speed change, as sent.
inline constexpr float kFadeSeconds = 0.005F;
inline constexpr float kGlideSeconds = 0.05F;

playback_core::MixState build_mix_state(const domain::SessionState& session, std::span<const TrackName> names,
                                        std::uint32_t rate, bool playing);

}  // namespace mix
}  // namespace engine::infra::playback
