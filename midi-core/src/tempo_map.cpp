/*
 * Converts ticks to seconds through a list of tempo segments, and keeps the metre changes beside
 * it. The create functions validate their points first and then build segments that start at tick
 * 0 with a default, so lookups find a segment for every tick. Each tempo segment stores the time
 * elapsed before it, which spares a lookup from adding up the earlier ones.
 */
#include <algorithm>

#include "base_core/num.hpp"
#include "drum_score/score.hpp"
#include "midi_core/tempo.hpp"

namespace midi_core {

std::expected<MeterMap, std::string> MeterMap::create(std::uint16_t /*ticks_per_quarter*/,
                                                      std::span<const MeterPoint> points) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    const MeterPoint& p = points[i];
    if ((i > 0 && p.tick < points[i - 1].tick) || p.numerator == 0 ||
        !drum_score::is_valid_denominator(p.denominator)) {
      return std::unexpected(std::string("MIDI meters need ordered ticks and a representable signature"));
    }
  }
  MeterMap map;
  map.segments_.push_back({0, 4, 4});
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Of a run of points at one tick only the last counts.
    if (i + 1 < points.size() && points[i + 1].tick == points[i].tick) continue;
    const MeterPoint& p = points[i];
    MeterSegment& last = map.segments_.back();
    // A point at tick 0 replaces the default 4/4 instead of adding a second segment there.
    if (p.tick == 0) {
      last.numerator = p.numerator;
      // A point that repeats the current signature adds no segment.
      last.denominator = p.denominator;
    } else if (p.numerator != last.numerator || p.denominator != last.denominator) {
      map.segments_.push_back({p.tick, p.numerator, p.denominator});
    }
  }
  return map;
}

std::expected<TempoMap, std::string> TempoMap::create(std::uint16_t ticks_per_quarter,
                                                      std::span<const TempoPoint> tempo_points,
                                                      std::span<const MeterPoint> meter_points) {
  // 32767 is the largest value that fits the 15 bits a metrical division has in the file.
  if (ticks_per_quarter == 0 || ticks_per_quarter > 32767) {
    return std::unexpected(std::string("MIDI ticks per quarter must be in 1..=32767"));
  }
  for (std::size_t i = 0; i < tempo_points.size(); ++i) {
    const TempoPoint& p = tempo_points[i];
    if ((i > 0 && p.tick < tempo_points[i - 1].tick) || p.micros_per_quarter == 0 ||
        p.micros_per_quarter > kMaxMicrosPerQuarter) {
      return std::unexpected(std::string("MIDI tempo points need ordered ticks and a representable tempo"));
    }
  }
  std::vector<TempoSegment> segments;
  segments.push_back({0, kDefaultMicrosPerQuarter, 0});
  for (const TempoPoint& p : tempo_points) {
    TempoSegment& last = segments.back();
    // A later point at the same tick overwrites the tempo, and at tick 0 it replaces the default.
    if (p.tick == last.tick) {
      last.micros_per_quarter = p.micros_per_quarter;
    } else {
      // Ticks are at most 2^64 and tempi below 2^24, so the sum stays below 2^88.
      const u128 span = static_cast<u128>(p.tick - last.tick) * last.micros_per_quarter;
      // elapsed is in microseconds times ticks per quarter, to stay in whole numbers: 960 ticks at
      // 500000 add 480000000, which is 1 second at 480 ticks per quarter. last refers into the
      // vector and must not be used after this push.
      segments.push_back({p.tick, p.micros_per_quarter, last.elapsed + span});
    }
  }
  auto meter = MeterMap::create(ticks_per_quarter, meter_points);
  if (!meter) return std::unexpected(std::move(meter.error()));
  return TempoMap(std::move(segments), std::move(*meter), ticks_per_quarter);
}

const TempoSegment& TempoMap::segment_at(std::uint64_t tick) const {
  // First segment past the tick; segment 0 at tick 0 always qualifies before it.
  const auto after = std::upper_bound(segments_.begin() + 1, segments_.end(), tick,
                                      [](std::uint64_t t, const TempoSegment& s) { return t < s.tick; });
  // A tick exactly on a change belongs to the new segment, because upper_bound looks for a later
  // tick.
  return *(after - 1);
}

double TempoMap::seconds_at_tick(std::uint64_t tick) const {
  const TempoSegment& s = segment_at(tick);
  // The sum stays exact in integers; rounding comes in with the conversions and the one division
  // at the end.
  const u128 micros = s.elapsed + static_cast<u128>(tick - s.tick) * s.micros_per_quarter;
  const std::uint64_t denominator = std::uint64_t{ticks_per_quarter_} * 1000000U;
  return static_cast<double>(micros) / static_cast<double>(denominator);
}

// The same formula in floating point, for bar lines that may fall between ticks. The whole-tick
// cast serves to pick the segment, while the fraction still counts in the time.
double TempoMap::seconds_at_position(double position) const {
  const TempoSegment& s = segment_at(base_core::num::saturating_cast<std::uint64_t>(position));
  const double micros = static_cast<double>(s.elapsed) +
                        static_cast<double>(s.micros_per_quarter) * (position - static_cast<double>(s.tick));
  return micros / (static_cast<double>(ticks_per_quarter_) * 1000000.0);
}

}  // namespace midi_core
