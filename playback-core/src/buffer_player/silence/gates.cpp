/*
 * Decides, for a playback position, whether a track is silenced and whether a silent region has
 * been entered since the last check. Building a gate validates the regions, then sorts and merges
 * them, and the position check relies on that order for its binary search. The check also
 * remembers its last position and region index, so its answers depend on the sequence of calls.
 */
#include "playback_core/buffer_player/silence/gates.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace playback_core::buffer_player::silence::gates {

namespace {
std::string dec(std::uint64_t v) { return std::to_string(v); }
}  // namespace

// The meaning of a to d depends on the kind; for an invalid region they are index, start, end and
// track length.
std::string SilenceError::to_string() const {
  switch (kind) {
    case Kind::NonPositiveRates:
      return "track silence timeline needs positive rates (source " + dec(a) + ", output " + dec(b) + ")";
    case Kind::ConversionOverflow:
      return "track silence timeline conversion overflows";
    case Kind::DuplicateTrack:
      return "track silence schedule repeats track " + dec(a);
    case Kind::AlreadyRendering:
      return "track silence regions must be set before the first render";
    case Kind::TrackOutOfRange:
      return "track silence index " + dec(a) + " is outside the " + dec(b) + " prepared tracks";
    case Kind::TooManyRegions:
      return "track silence has " + dec(a) + " regions; the maximum is " + dec(b);
    case Kind::InvalidRegion:
      return "track silence region " + dec(a) + " [" + dec(b) + ", " + dec(c) + ") must be nonempty and within " +
             dec(d) + " frames";
  }
  return "track silence timeline conversion overflows";
}

std::expected<SilenceGate, SilenceError> SilenceGate::build(std::vector<FrameRegion> regions, std::uint64_t frames) {
  if (regions.size() > kMaxRegions) return std::unexpected(SilenceError::too_many_regions(regions.size(), kMaxRegions));
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const FrameRegion& r = regions[i];
    // Checked before sorting, so the reported index is the caller's own.
    if (!(r.start < r.end && r.end <= frames)) return std::unexpected(SilenceError::invalid_region(i, r.start, r.end, frames));
  }
  std::sort(regions.begin(), regions.end(),
            [](const FrameRegion& x, const FrameRegion& y) { return x.start != y.start ? x.start < y.start : x.end < y.end; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    // Touching regions merge too: [0, 100) and [100, 200) become [0, 200). The max keeps the
    // longer end when one region lies inside another.
    if (kept > 0 && regions[kept - 1].end >= regions[i].start) {
      regions[kept - 1].end = std::max(regions[kept - 1].end, regions[i].end);
    } else {
      regions[kept++] = regions[i];
    }
  }
  regions.resize(kept);
  SilenceGate gate;
  gate.regions_ = std::move(regions);
  return gate;
}

GateCheck SilenceGate::check(double position) {
  if (regions_.empty()) return {};
  std::uint64_t i = 0;
  if (!std::isnan(position)) {
    const auto it = std::upper_bound(regions_.begin(), regions_.end(), position,
                                     [](double x, const FrameRegion& r) { return x < static_cast<double>(r.start); });
    // Counts the regions starting at or before the position; as they are disjoint, just the last
    // of these can contain it. NaN leaves 0, hence not silent.
    i = static_cast<std::uint64_t>(it - regions_.begin());
  }
  const bool silent = i > 0 && position < static_cast<double>(regions_[static_cast<std::size_t>(i - 1)].end);
  // Moving forward, reset reports a region start passed since the last check: with [100, 200),
  // going from 99 to 100 or straight to 250 both give true, 100 to 101 gives false. On a first
  // check or a backward jump it is true if the position is silent.
  const bool reset = cursor_valid_ && position >= last_position_ ? last_index_ < i : silent;
  cursor_valid_ = true;
  last_position_ = position;
  last_index_ = i;
  return {silent, reset};
}

void SilenceGate::exchange_regions(std::vector<FrameRegion>& regions) {
  regions_.swap(regions);
  // The remembered index counts regions of the old list, so the next check must start afresh. The
  // incoming list has to be sorted and disjoint already.
  cursor_valid_ = false;
  last_index_ = 0;
}

std::vector<SilenceGate> build_empty_gates(std::size_t tracks) { return std::vector<SilenceGate>(tracks); }

}  // namespace playback_core::buffer_player::silence::gates
