/*
 * Lays out bars from tick 0 until a bar would start at or after the given end time. It walks a
 * tick position forward one bar at a time, using the current metre for the length and the tempo
 * map for the times.
 */
#include "midi_core/grid.hpp"

namespace midi_core::grid {

BarGrid synthesize_bars(const TempoMap& map, double end_seconds) {
  const auto meters = map.meter().segments();
  BarGrid out;
  out.initial_bpm = 60000000.0 / static_cast<double>(map.segments()[0].micros_per_quarter);
  out.initial_numerator = meters[0].numerator;
  out.initial_denominator = meters[0].denominator;

  std::uint8_t numerator = meters[0].numerator;
  std::uint8_t denominator = meters[0].denominator;
  // Segment 0 is already loaded above, so the next change to look for is segment 1.
  std::size_t watched = 1;
  const double ticks_per_quarter = map.ticks_per_quarter();
  double position = 0.0;
  while (out.bars.size() < kMaxBars) {
    const double start = map.seconds_at_position(position);
    // Also stops for a NaN end time.
    if (!(start < end_seconds)) break;
    // A quarter note is 4/4 of a beat unit: 6/8 at 480 ticks per quarter gives 6 * 4 / 8 * 480 =
    // 1440 ticks.
    double next = position + ((numerator * 4.0) / denominator) * ticks_per_quarter;
    if (watched < meters.size() && next >= static_cast<double>(meters[watched].tick)) {
      // Cut the bar at the change; the new metre applies from there.
      next = static_cast<double>(meters[watched].tick);
      numerator = meters[watched].numerator;
      denominator = meters[watched].denominator;
      ++watched;
    }
    // Bar numbers start at 1.
    out.bars.push_back({out.bars.size() + 1, start, map.seconds_at_position(next)});
    position = next;
  }
  return out;
}

}  // namespace midi_core::grid
