#pragma once
// A grid of bars laid over a file's tempo and meter maps.

#include <cstdint>
#include <vector>

#include "midi_core/tempo.hpp"

namespace midi_core {

struct GridBar {
  std::uint64_t number = 1;  // 1-based, consecutive
  double start_seconds = 0.0;
  double end_seconds = 0.0;
  bool operator==(const GridBar&) const = default;
};

namespace grid {

inline constexpr std::size_t kMaxBars = 100000;

struct BarGrid {
  std::vector<GridBar> bars;
  double initial_bpm = 120.0;
  std::uint8_t initial_numerator = 4;
  std::uint8_t initial_denominator = 4;
};

// Bars from tick 0 until one would start at or after the end time, at most
// kMaxBars; a bar that would cross a metre change is cut short there.
BarGrid synthesize_bars(const TempoMap& map, double end_seconds);

}  // namespace grid
}  // namespace midi_core
