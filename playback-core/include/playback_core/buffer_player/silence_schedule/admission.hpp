#pragma once
// A render request's silence schedule, admitted once before the first
// render: regions converted to the output rate and installed as gates.

#include <cstdint>
#include <expected>
#include <vector>

#include "playback_core/buffer_player/silence/gates.hpp"
#include "playback_core/mix_state.hpp"

namespace playback_core::buffer_player {
class RenderProgram;
}

namespace playback_core::buffer_player::silence_schedule::admission {

using silence::gates::SilenceError;

struct TrackSilence {
  std::uint64_t track = 0;           // index in request order
  std::vector<FrameRegion> regions;  // [start, end) at the source rate, any order, may overlap
};

struct SilenceSchedule {
  std::vector<TrackSilence> tracks;
  std::uint32_t source_rate = 0;
};

// Nothing is installed unless every entry passes; the first failure is returned.
std::expected<void, SilenceError> admit_silence_schedule(RenderProgram& program, SilenceSchedule schedule);

// In place, rounding to the nearest frame (halves up).
std::expected<void, SilenceError> convert_silence_regions(std::vector<FrameRegion>& regions, std::uint32_t source_rate,
                                                          std::uint32_t output_rate);

}  // namespace playback_core::buffer_player::silence_schedule::admission
