/*
 * Turns a schedule of silent regions, given in frames of a source rate, into per-track gates at
 * the program's output rate. Admission is all or nothing: the gates are built in a local list, and
 * the program is changed once every entry has passed. Tracks the schedule does not name keep the
 * gate they have.
 */
#include "playback_core/buffer_player/silence_schedule/admission.hpp"

#include <limits>
#include <utility>

#include "base_core/num.hpp"
#include "playback_core/buffer_player/program.hpp"

namespace playback_core::buffer_player::silence_schedule::admission {

namespace num = base_core::num;
using silence::gates::kMaxRegions;
using silence::gates::SilenceGate;

// Rewrites the regions in place, and on overflow those before the failing one are already
// converted. The source rate must not be zero.
std::expected<void, SilenceError> convert_silence_regions(std::vector<FrameRegion>& regions, std::uint32_t source_rate,
                                                          std::uint32_t output_rate) {
  const num::u128 half = source_rate / 2;
  const auto convert = [&](std::uint64_t frame) -> std::optional<std::uint64_t> {
    // Adding half rounds to the nearest frame: from 44100 to 48000, frame 6 is 6.53 and becomes 7.
    // The product needs more than 64 bits.
    const num::u128 q = (num::u128{frame} * output_rate + half) / source_rate;
    if (q > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    return static_cast<std::uint64_t>(q);
  };
  for (FrameRegion& r : regions) {
    const auto start = convert(r.start);
    const auto end = convert(r.end);
    if (!start || !end) return std::unexpected(SilenceError::conversion_overflow());
    // A short region can collapse: [0, 2) from 48000 to 8000 becomes [0, 0), which the gate
    // builder rejects as empty.
    r = {*start, *end};
  }
  return {};
}

std::expected<void, SilenceError> admit_silence_schedule(RenderProgram& program, SilenceSchedule schedule) {
  // Released on every path when the schedule goes out of scope.
  const SilenceSchedule s = std::move(schedule);
  if (program.render_started()) return std::unexpected(SilenceError::already_rendering());
  const std::uint32_t output_rate = program.output_rate();
  if (s.source_rate == 0 || output_rate == 0)
    return std::unexpected(SilenceError::non_positive_rates(s.source_rate, output_rate));
  std::uint64_t total = 0;
  // Saturates so that a huge sum cannot wrap round to below the limit, which here covers all
  // tracks together.
  for (const TrackSilence& t : s.tracks) total = num::saturating_add(total, t.regions.size());
  if (total > kMaxRegions) return std::unexpected(SilenceError::too_many_regions(total, kMaxRegions));
  const std::uint64_t track_count = program.tracks().size();
  // More entries than tracks must hold a duplicate or an index out of range.
  if (s.tracks.size() > track_count) return std::unexpected(SilenceError::track_out_of_range(track_count, track_count));

  std::vector<std::pair<std::uint64_t, SilenceGate>> kept;
  kept.reserve(s.tracks.size());
  for (const TrackSilence& t : s.tracks) {
    for (const auto& [index, gate] : kept)
      if (index == t.track) return std::unexpected(SilenceError::duplicate_track(t.track));
    std::vector<FrameRegion> regions = t.regions;
    if (auto r = convert_silence_regions(regions, s.source_rate, output_rate); !r) return std::unexpected(r.error());
    // Has to precede the lookup of the track's length below.
    if (t.track >= track_count) return std::unexpected(SilenceError::track_out_of_range(t.track, track_count));
    auto gate = SilenceGate::build(std::move(regions), program.tracks()[static_cast<std::size_t>(t.track)].frames());
    if (!gate) return std::unexpected(gate.error());
    kept.emplace_back(t.track, std::move(*gate));
  }
  // Nothing can be rejected from here on, so no schedule is left half applied.
  for (auto& [index, gate] : kept) program.replace_gate(static_cast<std::size_t>(index), std::move(gate));
  return {};
}

}  // namespace playback_core::buffer_player::silence_schedule::admission
