#pragma once
// The built-in demo: an eight-bar groove and a session that looks as if a
// studio mix had been transcribed. Everything is computed, nothing is read.

#include <cstdint>
#include <expected>
#include <vector>

#include "drum_score/score.hpp"
#include "engine/domain/session.hpp"
#include "engine/infra/audio/synthesis.hpp"
#include "engine/infra/playback/stem.hpp"
#include "pcm_core/audio_buffer.hpp"

namespace engine::domain::demo {

// "Vurivo Zadov": 117 hits over eight bars of 4/4 at 106 BPM, normalised.
drum_score::DrumScore demo_groove();
// The demo session around demo_groove(), with a waveform drawn from its hits.
SessionState demo_session();

// Synthesised audio of a score: drums, a bass line, and their mix.
struct DemoAudio {
  pcm_core::SharedAudio mix;                         // drums plus bass, stereo interleaved at 44100 Hz
  std::vector<infra::playback::PlaybackStem> stems;  // drums, other
};

// The demo audio of `score` at its stored tempo; fails only when a buffer
// cannot be allocated.
std::expected<DemoAudio, infra::audio::synthesis::AllocationError> demo_stems(const drum_score::DrumScore& score);

// One point per amplitude, appended in order, spread evenly from 0 ms to
// `duration_ms` for `n` points in all.
void waveform_points(std::vector<float> amplitudes, std::uint64_t n, double duration_ms,
                     std::vector<WaveformPoint>& out);

}  // namespace engine::domain::demo
