#pragma once
// Per-track silence gates: sorted, merged output-rate regions during which a
// track contributes nothing. Checked once per track and frame on the
// callback thread; a check never allocates and never fails.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "playback_core/mix_state.hpp"

namespace playback_core::buffer_player::silence::gates {

inline constexpr std::uint64_t kMaxRegions = 65536;

struct SilenceError {
  enum class Kind : std::uint8_t {
    NonPositiveRates,
    ConversionOverflow,
    DuplicateTrack,
    AlreadyRendering,
    TrackOutOfRange,
    TooManyRegions,
    InvalidRegion,
  };

  Kind kind = Kind::ConversionOverflow;
  // The payload in the order of the text's placeholders.
  std::uint64_t a = 0, b = 0, c = 0, d = 0;

  static SilenceError non_positive_rates(std::uint32_t source, std::uint32_t output) {
    return {Kind::NonPositiveRates, source, output, 0, 0};
  }
  static SilenceError conversion_overflow() { return {Kind::ConversionOverflow, 0, 0, 0, 0}; }
  static SilenceError duplicate_track(std::uint64_t track) { return {Kind::DuplicateTrack, track, 0, 0, 0}; }
  static SilenceError already_rendering() { return {Kind::AlreadyRendering, 0, 0, 0, 0}; }
  static SilenceError track_out_of_range(std::uint64_t index, std::uint64_t tracks) {
    return {Kind::TrackOutOfRange, index, tracks, 0, 0};
  }
  static SilenceError too_many_regions(std::uint64_t count, std::uint64_t maximum) {
    return {Kind::TooManyRegions, count, maximum, 0, 0};
  }
  static SilenceError invalid_region(std::uint64_t index, std::uint64_t start, std::uint64_t end,
                                     std::uint64_t frames) {
    return {Kind::InvalidRegion, index, start, end, frames};
  }

  std::string to_string() const;
  bool operator==(const SilenceError&) const = default;
};

struct GateCheck {
  bool silent = false;
  bool reset = false;  // a region began since the last check: reset the track's effects
  bool operator==(const GateCheck&) const = default;
};

class SilenceGate {
 public:
  SilenceGate() = default;  // empty: never silent, never resets

  // Regions at the output rate against the track's frame count.
  static std::expected<SilenceGate, SilenceError> build(std::vector<FrameRegion> regions, std::uint64_t frames);

  GateCheck check(double position);

  // Takes over regions already in gate form (sorted, merged, within the
  // track); the previous ones come back in `regions`.
  void exchange_regions(std::vector<FrameRegion>& regions);

  const std::vector<FrameRegion>& regions() const { return regions_; }
  bool cursor_valid() const { return cursor_valid_; }
  double last_position() const { return last_position_; }
  std::uint64_t last_index() const { return last_index_; }

 private:
  bool cursor_valid_ = false;
  double last_position_ = 0.0;
  std::vector<FrameRegion> regions_;
  std::uint64_t last_index_ = 0;
};

std::vector<SilenceGate> build_empty_gates(std::size_t tracks);

}  // namespace playback_core::buffer_player::silence::gates
