/*
 * Estimates meter levels from the session state instead of measuring audio. The waveform point at
 * the playhead and the fading strength of recent score hits give the raw activity, which
 * estimate_levels scales by the mixer's volume, mute and solo settings. The caller owns the wobble
 * phase and must pass the same variable on each call for the movement to continue.
 */
#include "engine/infra/playback/meter.hpp"

#include <algorithm>
#include <cmath>

#include "base_core/num.hpp"

namespace engine::infra::playback::meter {
namespace {

namespace num = base_core::num;

// Time over which a hit fades linearly to nothing.
constexpr std::uint64_t kHitWindowMs = 130;

// Clamped into lo..hi; a setting that is not a number counts as silence.
float clamped(float v, float lo, float hi) { return v == v ? std::clamp(v, lo, hi) : 0.0F; }

// Maps the position linearly onto the waveform: with 101 points and a 10,000 ms length, 2,500 ms
// reads point 25. Positions past the end read the last point.
float wave_at_playhead(const domain::SessionState& s) {
  if (s.waveform.empty()) return 0.0F;
  const std::uint64_t score_ms = s.score ? s.score->durationMs : 0;
  std::uint64_t length = s.audioMetadata ? std::max(s.audioMetadata->durationMs, score_ms) : score_ms;
  // Avoids dividing by zero when there is neither audio nor score.
  length = std::max<std::uint64_t>(length, 1);
  const std::uint64_t last = s.waveform.size() - 1;
  const double at = static_cast<double>(last) * static_cast<double>(s.playbackPositionMs) / static_cast<double>(length);
  const domain::WaveformPoint& p = s.waveform[std::min(num::round_to<std::uint64_t>(at), last)];
  return std::max(std::fabs(p.min), std::fabs(p.max));
}

}  // namespace

// Needs hits sorted by timestamp, since the start is found by binary search. The loudest hit wins
// rather than the sum: velocity 127 struck 65 ms ago gives 0.5.
float recent_hit_level(std::span<const drum_score::DrumScoreEvent> hits, std::uint64_t playhead_ms) {
  auto it = std::partition_point(hits.begin(), hits.end(), [&](const drum_score::DrumScoreEvent& e) {
    return num::saturating_add(e.timestampMs, kHitWindowMs) < playhead_ms;
  });
  float level = 0.0F;
  // Stopping at the first hit beyond the playhead also keeps the unsigned age from wrapping.
  for (; it != hits.end() && it->timestampMs <= playhead_ms; ++it) {
    const auto age = static_cast<float>(playhead_ms - it->timestampMs);
    const float v = static_cast<float>(it->velocity) / 127.0F * (1.0F - age / static_cast<float>(kHitWindowMs));
    level = std::max(level, v);
  }
  return level;
}

// Uses the first stem of that kind. A missing stem gives 0, whereas mix::track_gain lets an
// unlisted track through at full gain.
float stem_gain_by_kind(std::span<const domain::MixerStemState> stems, std::string_view kind, bool any_solo) {
  const auto it = std::find_if(stems.begin(), stems.end(), [&](const domain::MixerStemState& s) { return s.kind == kind; });
  if (it == stems.end() || it->muted || (any_solo && !it->solo)) return 0.0F;
  return clamped(it->volume, 0.0F, 2.0F);
}

MeterLevels estimate_levels(const domain::SessionState& s, float& phase) {
  const float wave = wave_at_playhead(s);
  const float hits = s.score ? recent_hit_level(s.score->events, s.playbackPositionMs) : 0.0F;
  const std::span<const domain::MixerStemState> stems = s.mixerState.stems;
  const bool any_solo = s.synthSolo || std::any_of(stems.begin(), stems.end(), [](const auto& st) { return st.solo; });
  const float master = clamped(s.mixerState.masterVolume, 0.0F, 2.0F);
  const float drums = stem_gain_by_kind(stems, "drums", any_solo);
  const float full = stem_gain_by_kind(stems, "full_mix", any_solo);
  const float other = stem_gain_by_kind(stems, "other", any_solo);
  const float synth_gain =
      !s.synthMuted && (s.synthSolo || !any_solo) ? clamped(s.synthVolume, 0.0F, 2.0F) : 0.0F;

  MeterLevels m;
  const float activity = std::max(0.85F * hits, wave);
  // Takes the larger of the two gains, so having both a full mix and a drum stem does not count
  // the signal twice.
  m.mix = clamped(activity * std::max(full, drums) * master, 0.0F, 1.0F);
  m.other = clamped(wave * 0.78F * other * master, 0.0F, 1.0F);
  m.synth = clamped(synth_gain * hits * master, 0.0F, 1.0F);
  const float overall = std::max({m.synth, m.other, m.mix});

  // A slow left/right wobble keeps the meters from looking frozen.
  phase = std::fmod(phase + 0.42F, 6.2831855F);
  const float w = 0.045F * std::sin(phase);
  // The wobble multiplies the level, so silence stays at zero; an overall level of 0.5 moves
  // between about 0.478 and 0.522.
  m.left = clamped((1.0F + w) * overall, 0.0F, 1.0F);
  m.right = clamped((1.0F - w) * overall, 0.0F, 1.0F);
  m.left_inner = clamped(0.68F * m.left, 0.0F, 1.0F);
  m.right_inner = clamped(0.66F * m.right, 0.0F, 1.0F);
  return m;
}

}  // namespace engine::infra::playback::meter
