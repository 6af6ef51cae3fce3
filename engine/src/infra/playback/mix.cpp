/*
 * Turns a session and a Play command into what the player works with: a start position, a track
 * list and a mix state. build_play_tracks wraps the recorded buffers, ensure_score_tracks renders
 * the synth and click voices into a cache, and append_score_tracks adds those voices to the list.
 * build_mix_state then computes one gain per track name, plus loop, speed and master volume.
 * Session times are in milliseconds and become frames only where a sample rate is known.
 */
#include "engine/infra/playback/mix.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base_core/num.hpp"
#include "engine/infra/audio/synthesis.hpp"

namespace engine::infra::playback {

namespace num = base_core::num;
using domain::SessionState;
using playback_core::PlaybackError;

namespace tracks {
std::uint64_t buffer_duration_ms(const pcm_core::AudioBuffer& buffer) { return buffer.duration_ms(); }
}  // namespace tracks

namespace stems {
std::shared_ptr<const playback_core::TrackSource> share_buffer(pcm_core::AudioBuffer buffer) {
  return std::make_shared<playback_core::BufferSource>(std::move(buffer));
}
std::shared_ptr<const playback_core::TrackSource> share_buffer(pcm_core::SharedAudio buffer) {
  return std::make_shared<playback_core::BufferSource>(std::move(buffer));
}
}  // namespace stems

// The longer of audio and score, but at least 250 ms, so a session with neither still has a
// nonzero length.
std::uint64_t play_length_ms(const SessionState& session) {
  const std::uint64_t score_ms = session.score ? session.score->durationMs : 0;
  const std::uint64_t length = session.audioMetadata ? std::max(session.audioMetadata->durationMs, score_ms) : score_ms;
  return std::max<std::uint64_t>(length, 250);
}

namespace {

// The enabled loop clamped to `length`, its ends in order; none when it is
// 50 ms or shorter.
std::optional<std::pair<std::uint64_t, std::uint64_t>> usable_loop(const SessionState& session, std::uint64_t length) {
  if (!session.loopRegion || !session.loopRegion->enabled) return std::nullopt;
  const std::uint64_t s = std::min(session.loopRegion->startMs, length);
  const std::uint64_t t = std::min(session.loopRegion->endMs, length);
  const std::uint64_t lo = std::min(s, t), hi = std::max(s, t);
  // A loop from 1000 to 1050 ms is refused, one to 1051 ms is accepted. A loop lying wholly past
  // the end collapses to a single point in the clamping above and is refused here too.
  if (hi <= num::saturating_add(lo, 50)) return std::nullopt;
  return std::pair{lo, hi};
}

}  // namespace

// A position outside the usable loop moves to the loop's start, and the loop's end already counts
// as outside. Otherwise a position within 20 ms of the end restarts from zero: with a length of
// 1000 ms, 979 is kept and 980 becomes 0.
std::uint64_t playback_start_position(const SessionState& session, std::uint64_t length_ms) {
  const std::uint64_t p = std::min(session.playbackPositionMs, length_ms);
  if (auto loop = usable_loop(session, std::max<std::uint64_t>(length_ms, 1)))
    if (p < loop->first || p >= loop->second) return loop->first;
  return num::saturating_add(p, 20) < length_ms ? p : 0;
}

// Must choose between stems and full mix the same way as build_play_tracks, or the key's names
// would not match the tracks built. Stems win when both are present.
TrackSetKey play_key(const PlayCommand& play) {
  TrackSetKey key;
  if (!play.stems.empty()) {
    for (const auto& stem : play.stems) key.names.push_back(stem.id);
  } else if (play.full_mix) {
    key.names.emplace_back("full_mix");
  }
  key.generation = play.generation;
  key.score_revision = play.session ? play.session->revision : 0;
  key.has_score = play.session && play.session->score.has_value();
  return key;
}

PlayTracks build_play_tracks(PlayCommand& play) {
  PlayTracks out;
  // Taken before the full mix is moved out below, because play_key tests play.full_mix to decide
  // on the name.
  out.key = play_key(play);
  if (!play.stems.empty()) {
    // Stem audio is passed as a copy, so the command keeps its stems, while the full mix is handed
    // over.
    for (const auto& stem : play.stems) out.tracks.push_back({stem.id, stems::share_buffer(stem.audio)});
  } else if (play.full_mix) {
    out.tracks.push_back({std::string("full_mix"), stems::share_buffer(std::move(play.full_mix))});
  }
  return out;
}

namespace playback_thread {

std::expected<void, PlaybackError> ensure_score_tracks(ScoreTrackCache& cache, std::uint64_t generation,
                                                       std::uint64_t score_revision, const drum_score::DrumScore& score,
                                                       std::uint64_t length_ms, std::uint32_t rate) {
  // length_ms is not part of this check, so a changed length alone does not render the click track
  // again.
  if (cache.holds(generation, score_revision, rate)) return {};
  namespace synthesis = audio::synthesis;
  auto failed = [&](const synthesis::AllocationError& e) {
    // Resets the whole cache, so voices from an earlier score do not remain under their old key
    // after a failure.
    cache = ScoreTrackCache{};
    return std::unexpected(PlaybackError::allocation(e.what, e.bytes));
  };
  auto synth = synthesis::score_voices(score, rate);
  if (!synth) return failed(synth.error());
  auto click = synthesis::click_voices(score, length_ms, rate);
  if (!click) return failed(click.error());
  // Stored only once both renders have succeeded, so the key never describes a half-filled cache.
  cache.synth = std::move(*synth);
  cache.click = std::move(*click);
  cache.generation = generation;
  cache.score_revision = score_revision;
  cache.rate = rate;
  return {};
}

void append_score_tracks(PlayTracks& play, const ScoreTrackCache& cache) {
  // Adds both tracks or neither. They carry voices and a null source, which is why
  // longest_track_ms checks the two separately.
  if (!cache.synth || !cache.click) return;
  play.tracks.push_back({std::string("synth"), nullptr, cache.synth});
  play.tracks.push_back({std::string("click"), nullptr, cache.click});
}

// Builds silent voices with lengths taken from the score, for use in place of rendered ones. Only
// the rate is filled in; generation and score_revision keep their defaults.
ScoreTrackCache placeholder_score_tracks(const drum_score::DrumScore& score, std::uint64_t length_ms,
                                         std::uint32_t rate) {
  namespace voices = playback_core::player_track::voices;
  namespace synthesis = audio::synthesis;
  const std::uint32_t r = rate == 0 ? 44100 : rate;
  const auto frames = [r](std::uint64_t ms) {
    // Rounds up so that a partial frame is not cut off: 1 ms at 44,100 Hz is 44.1 frames and
    // becomes 45.
    return static_cast<std::uint64_t>(std::ceil(static_cast<double>(ms) * r / 1000.0));
  };
  ScoreTrackCache stand_in;
  stand_in.synth = voices::silent_voices(frames(synthesis::score_length_ms(score)), r);
  stand_in.click = voices::silent_voices(frames(synthesis::click_length_ms(score, length_ms)), r);
  stand_in.rate = r;
  return stand_in;
}

}  // namespace playback_thread

namespace mix {

bool any_solo(const SessionState& session) {
  if (session.synthSolo) return true;
  return std::ranges::any_of(session.mixerState.stems, [](const auto& s) { return s.solo; });
}

// An unnamed track, or one without a mixer entry, plays at full gain until something is soloed,
// then goes silent.
float track_gain(const TrackName& name, const SessionState& session, bool solo) {
  if (!name) return solo ? 0.0F : 1.0F;
  // Decided before solo is looked at, so the metronome stays audible while another track is
  // soloed.
  if (*name == "click") return session.metronomeEnabled ? num::clamp_pass_nan(session.metronomeVolume, 0.0F, 2.0F) : 0.0F;
  if (*name == "synth") {
    if (session.synthMuted || (solo && !session.synthSolo)) return 0.0F;
    return num::clamp_pass_nan(session.synthVolume, 0.0F, 2.0F);
  }
  const auto& stems = session.mixerState.stems;
  // Matches on the stem's id, the same value build_play_tracks uses as the track name, not on its
  // kind.
  const auto it = std::ranges::find_if(stems, [&](const auto& s) { return s.id == *name; });
  if (it == stems.end()) return solo ? 0.0F : 1.0F;
  if (it->muted || (solo && !it->solo)) return 0.0F;
  return num::clamp_pass_nan(it->volume, 0.0F, 2.0F);
}

std::uint64_t voice_track_ms(const VoiceTrack& track) {
  // A missing track or a zero rate counts as no length, which also avoids dividing by zero.
  if (!track || track->sample_rate() == 0) return 0;
  const double ms = static_cast<double>(track->frames()) / static_cast<double>(track->sample_rate()) * 1000.0;
  return num::saturating_cast<std::uint64_t>(ms);
}

// Never returns less than start, even for an empty list.
std::uint64_t longest_track_ms(std::span<const playback_core::PlaybackTrack> tracks, std::uint64_t start) {
  std::uint64_t most = start;
  for (const auto& t : tracks) {
    if (t.source) most = std::max(most, tracks::buffer_duration_ms(t.source->buffer()));
    most = std::max(most, voice_track_ms(t.voices));
  }
  return most;
}

double practice_speed(double session_speed) { return num::clamp_pass_nan(session_speed, 0.5, 1.5); }

float pitch_semitones(double session_speed) {
  const double speed = practice_speed(session_speed);
  // A NaN would pass through the logarithm and the final clamp, so it is turned into no shift
  // here.
  if (!num::is_finite(speed)) return 0.0F;
  const float semitones = -12.0F * std::log2(static_cast<float>(speed));
  return std::clamp(semitones, -24.0F, 24.0F);
}

// Gains are stored in the order of names, so names must be in the same order as the player's
// tracks.
playback_core::MixState build_mix_state(const SessionState& session, std::span<const TrackName> names,
                                        std::uint32_t rate, bool playing) {
  playback_core::MixState state;
  const bool solo = any_solo(session);
  state.track_gains.reserve(names.size());
  for (const auto& name : names) state.track_gains.push_back(track_gain(name, session, solo));

  if (auto loop = usable_loop(session, play_length_ms(session))) {
    const double r = static_cast<double>(std::max<std::uint32_t>(rate, 1));
    const auto frame = [&](std::uint64_t ms) {
      return num::round_to<std::uint64_t>(static_cast<double>(ms) / 1000.0 * r);
    };
    const std::uint64_t start = frame(loop->first);
    // Keeps the region at least one frame long when rounding merges its ends. At a rate of 1, a
    // loop from 1000 to 1051 ms rounds to frame 1 at both ends, and the end becomes 2.
    const std::uint64_t end = std::max(frame(loop->second), num::saturating_add(start, 1));
    state.loop_frames = playback_core::FrameRegion{start, end};
  }
  state.skip_frames.reset();
  state.end_mode = playback_core::EndMode{};
  state.speed = practice_speed(session.speed);
  state.master_gain = num::clamp_pass_nan(session.mixerState.masterVolume, 0.0F, 2.0F);
  state.ramp_seconds = 0.004F;
  state.fade_seconds = kFadeSeconds;
  state.glide_seconds = kGlideSeconds;
  state.playing = playing;
  return state;
}

}  // namespace mix
}  // namespace engine::infra::playback
