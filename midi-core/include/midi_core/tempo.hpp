#pragma once
// Tick to seconds for one Standard MIDI File: the tempo map with exact integer
// sums of elapsed time, and the meter map beside it.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "base_core/num.hpp"

namespace midi_core {

// Exact elapsed-time sums.
using base_core::num::u128;

// A tempo event as collected from a file (absolute tick within its track).
struct TempoPoint {
  std::uint64_t tick = 0;
  std::uint32_t micros_per_quarter = 500000;
  bool operator==(const TempoPoint&) const = default;
};

// A time-signature event as collected; the denominator is the note value, not its exponent.
struct MeterPoint {
  std::uint64_t tick = 0;
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;
  bool operator==(const MeterPoint&) const = default;
};

struct TempoSegment {
  std::uint64_t tick = 0;
  std::uint32_t micros_per_quarter = 500000;  // 1..=16777215
  // Sum over the earlier segments of (length in ticks x micros per quarter); exact.
  u128 elapsed = 0;
  bool operator==(const TempoSegment&) const = default;
};

struct MeterSegment {
  std::uint64_t tick = 0;
  std::uint8_t numerator = 4;    // > 0
  std::uint8_t denominator = 4;  // power of two 1..128
  bool operator==(const MeterSegment&) const = default;
};

inline constexpr std::uint32_t kDefaultMicrosPerQuarter = 500000;
inline constexpr std::uint32_t kMaxMicrosPerQuarter = 16777215;  // three bytes of a tempo event

// Segments start at tick 0, ticks strictly increase, neighbours differ.
class MeterMap {
 public:
  // The points must be sorted by tick; of points at one tick the last counts.
  static std::expected<MeterMap, std::string> create(std::uint16_t ticks_per_quarter,
                                                     std::span<const MeterPoint> points);

  std::span<const MeterSegment> segments() const { return segments_; }

 private:
  MeterMap() = default;
  std::vector<MeterSegment> segments_;
};

// Segments start at tick 0 with strictly increasing ticks, so every tick has one.
class TempoMap {
 public:
  // The points must be sorted by tick; of tempo points at one tick the last counts.
  static std::expected<TempoMap, std::string> create(std::uint16_t ticks_per_quarter,
                                                     std::span<const TempoPoint> tempo_points,
                                                     std::span<const MeterPoint> meter_points);

  double seconds_at_tick(std::uint64_t tick) const;
  // Fractional tick; negative or NaN positions count as tick 0 for the segment lookup.
  double seconds_at_position(double position) const;
  // The last segment starting at or before the tick.
  const TempoSegment& segment_at(std::uint64_t tick) const;

  std::span<const TempoSegment> segments() const { return segments_; }
  const MeterMap& meter() const { return meter_; }
  std::uint16_t ticks_per_quarter() const { return ticks_per_quarter_; }

 private:
  TempoMap(std::vector<TempoSegment> segments, MeterMap meter, std::uint16_t tpq)
      : segments_(std::move(segments)), meter_(std::move(meter)), ticks_per_quarter_(tpq) {}
  std::vector<TempoSegment> segments_;
  MeterMap meter_;
  std::uint16_t ticks_per_quarter_ = 480;
};

}  // namespace midi_core
