#pragma once
// The whole drum analysis: hits with pieces, velocities and lengths, and a tempo.

#include <cstdint>
#include <expected>
#include <vector>

#include "drum_score/score.hpp"
#include "onset_core/error.hpp"
#include "onset_core/events.hpp"
#include "pcm_core/audio_buffer.hpp"

namespace onset_core {

struct DrumAnalysis {
  std::vector<drum_score::DrumScoreEvent> hits;  // sorted by start, then piece
  bool tempo_found = false;
  float tempo_bpm = 0;  // meaningless unless tempo_found
  std::uint64_t duration_ms = 0;
  bool operator==(const DrumAnalysis&) const = default;
};

namespace percussion {

// A sensitivity that is not finite becomes 0.62; any other is clamped to 0..1.
float repair_sensitivity(float sensitivity);

std::expected<DrumAnalysis, OnsetError> analyze_drums(const pcm_core::AudioBuffer& audio, const OnsetOptions& options);

}  // namespace percussion
}  // namespace onset_core
