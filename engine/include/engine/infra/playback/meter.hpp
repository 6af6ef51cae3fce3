#pragma once
// Level meters of the mixer dock. They are estimated once per UI frame from
// what the session knows (the waveform at the playhead, the hits just played,
// the mixer), not measured from the audio stream.

#include <cstdint>
#include <span>
#include <string_view>

#include "drum_score/score.hpp"
#include "engine/domain/session.hpp"

namespace engine::infra::playback {

// Each value 0..1.
struct MeterLevels {
  float left = 0.0F;
  float right = 0.0F;
  float left_inner = 0.0F;
  float right_inner = 0.0F;
  float mix = 0.0F;    // drums or full-mix channel
  float other = 0.0F;  // accompaniment channel
  float synth = 0.0F;  // synthesized score
  bool operator==(const MeterLevels&) const = default;
};

namespace meter {

// Advances `phase`, which the caller keeps between frames. Allocates nothing.
MeterLevels estimate_levels(const domain::SessionState& session, float& phase);

// Loudest fading hit of the last 130 ms up to the playhead; hits sorted by start.
float recent_hit_level(std::span<const drum_score::DrumScoreEvent> hits, std::uint64_t playhead_ms);

// Gain of the first stem of this kind: 0 when there is none, it is muted, or
// another is soloed; else its volume within 0..2.
float stem_gain_by_kind(std::span<const domain::MixerStemState> stems, std::string_view kind, bool any_solo);

}  // namespace meter
}  // namespace engine::infra::playback
