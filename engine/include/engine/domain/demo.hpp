#pragma once
// The built-in demo: an eight-bar groove and a session that looks as if a
// studio mix had been transcribed. Everything is computed, nothing is read.

#include <cstdint>
#include <vector>

#include "drum_score/score.hpp"
#include "engine/domain/session.hpp"

namespace engine::domain::demo {

// "Vurivo Zadov": 117 hits over eight bars of 4/4 at 106 BPM, normalised.
drum_score::DrumScore demo_groove();
// The demo session around demo_groove(), with a waveform drawn from its hits.
SessionState demo_session();

// One point per amplitude, appended in order, spread evenly from 0 ms to
// `duration_ms` for `n` points in all.
void waveform_points(std::vector<float> amplitudes, std::uint64_t n, double duration_ms,
                     std::vector<WaveformPoint>& out);

}  // namespace engine::domain::demo
