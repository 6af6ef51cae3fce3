#pragma once
// What the practice-playback benchmarks play: a four-minute score (the demo
// groove, bar after bar), stereo tone stems, and an output layer that is
// never promoted to real time.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "no_scheduler.hpp"
#include "drum_score/score.hpp"
#include "engine/domain/demo.hpp"
#include "pcm_core/audio_buffer.hpp"

namespace bench {

// The demo groove repeated to `minutes` minutes (about 3,000 hits for four).
inline drum_score::DrumScore long_score(double minutes = 4.0) {
  const drum_score::DrumScore groove = engine::domain::demo::demo_groove();
  drum_score::DrumScore score = groove;
  score.events.clear();
  const auto length = static_cast<std::uint64_t>(minutes * 60000.0);
  for (std::uint64_t at = 0, round = 0; at < length; at += groove.durationMs, ++round) {
    for (const auto& e : groove.events) {
      if (at + e.timestampMs >= length) continue;
      drum_score::DrumScoreEvent hit = e;
      hit.timestampMs += at;
      hit.id = e.id + "." + std::to_string(round);
      score.events.push_back(hit);
    }
  }
  score.durationMs = length;
  return score;
}

// Stereo, `frames` frames at 48 kHz: a tone on the left, a fifth above on the right.
inline pcm_core::AudioBuffer tone_buffer(double hz, std::size_t frames, float amplitude = 0.3F) {
  pcm_core::AudioBuffer b{pcm_core::ChannelLayout::stereo(), std::vector<float>(2 * frames), 48000, false};
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    b.samples[2 * i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * t));
    b.samples[2 * i + 1] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * 1.5 * t));
  }
  return b;
}

}  // namespace bench
