/*
 * Turns the bytes of a Standard MIDI File into tracks with note times in seconds plus a bar grid,
 * and maps drum keys to kit pieces. import_smf reads the file, gathers tempo and metre changes
 * from its tracks, builds the tempo map, and then converts the notes that extract_track returns.
 * The map must exist before a note can be converted, and the bars come last because they run up to
 * the latest note end.
 */
#include "midi_core/import.hpp"

#include <algorithm>

#include "base_core/num.hpp"
#include "base_core/text.hpp"

namespace midi_core {

std::string MidiParseError::to_string() const {
  return (kind == Kind::Io ? "io error: " : "midi parse failed: ") + message;
}

namespace parse {
namespace {

using base_core::text::fill;

struct Points {
  std::vector<TempoPoint> tempos;
  std::vector<MeterPoint> meters;
};

// Merges the changes of all tracks onto one time line. TempoMap::create refuses ticks that go
// backwards, so the lists are sorted before they are returned.
Points collect_points(const smf::Smf& file) {
  Points points;
  for (const smf::Track& track : file.tracks) {
    std::uint64_t tick = 0;  // each track starts again at 0
    for (const smf::Event& e : track.events) {
      tick = base_core::num::saturating_add(tick, e.delta);
      if (e.is_meta(smf::kMetaTempo)) {
        // A zero tempo is dropped here because TempoMap::create would refuse the whole file for
        // it.
        if (const std::uint32_t tempo = e.tempo(); tempo != 0) points.tempos.push_back({tick, tempo});
      } else if (e.is_meta(smf::kMetaTimeSignature) && e.data.size() == 4) {
        const std::uint8_t numerator = e.data[0];
        // MeterMap::create refuses a zero numerator, so such an event counts as 4/4.
        if (numerator == 0) {
          points.meters.push_back({tick, 4, 4});
        } else {
          // The file stores the denominator as a power of two: 3 means 8. The cap at 7 gives at
          // most 128; 1 << 8 would become 0 in a byte.
          const unsigned exponent = std::min<unsigned>(e.data[1], 7);
          points.meters.push_back({tick, numerator, static_cast<std::uint8_t>(1U << exponent)});
        }
      }
    }
  }
  // Stable, so at one tick the later track or event wins in the maps.
  std::stable_sort(points.tempos.begin(), points.tempos.end(),
                   [](const TempoPoint& a, const TempoPoint& b) { return a.tick < b.tick; });
  std::stable_sort(points.meters.begin(), points.meters.end(),
                   [](const MeterPoint& a, const MeterPoint& b) { return a.tick < b.tick; });
  return points;
}

}  // namespace

std::expected<SmfImport, std::string> import_smf(std::span<const std::uint8_t> bytes) {
  const auto file = smf::read(bytes);
  if (!file) return std::unexpected(fill("invalid SMF data: {}", file.error().to_string()));
  if (file->header.format == smf::Format::Sequential) {
    return std::unexpected(
        std::string("SMF format 2 (sequential independent tracks) is not supported; re-export as format 0 or 1"));
  }
  const smf::Timing& timing = file->header.timing;
  if (timing.kind == smf::Timing::Kind::Timecode) {
    return std::unexpected(
        fill("SMPTE timecode division ({}, {} subframes) is not supported; only metrical ticks-per-beat files can be "
             "imported",
             smf::name_of(timing.fps), timing.subframes));
  }
  if (timing.ticks_per_beat == 0) return std::unexpected(std::string("metrical division declares zero ticks per beat"));

  const Points points = collect_points(*file);
  auto map = TempoMap::create(timing.ticks_per_beat, points.tempos, points.meters);
  if (!map) return std::unexpected(std::move(map.error()));

  SmfImport out;
  double end_seconds = 0.0;
  for (const smf::Track& track : file->tracks) {
    for (extraction::TickTrack& entry : extraction::extract_track(track)) {
      ImportedTrack imported{{}, std::move(entry.name), entry.channel, entry.program, entry.is_drum};
      imported.notes.reserve(entry.notes.size());
      for (const extraction::TickNote& n : entry.notes) {
        const double start = map->seconds_at_tick(n.start_tick);
        // Taking the difference of two absolute times makes a tempo change inside the note count.
        const double duration = map->seconds_at_tick(n.end_tick) - start;
        imported.notes.push_back({start, duration, n.key, n.velocity});
        end_seconds = std::max(end_seconds, start + duration);
      }
      out.tracks.push_back(std::move(imported));
    }
  }
  // A drum score cannot hold these; refuse before building a grid for them.
  if (end_seconds > kMaxNoteEndSeconds) {
    return std::unexpected(std::string("SMF notes end past the 6-hour limit of a drum score"));
  }

  grid::BarGrid grid = grid::synthesize_bars(*map, end_seconds);
  out.bars = std::move(grid.bars);
  out.initial_bpm = grid.initial_bpm;
  out.initial_numerator = grid.initial_numerator;
  out.initial_denominator = grid.initial_denominator;
  return out;
}

}  // namespace parse

namespace gm_drums {

// Both tables are cast straight to the enums, so their numbers must match the enumerator order.
// Key 37 has index 2, which gives piece 1 with articulation 3.
std::optional<std::pair<drum_score::DrumKitPiece, drum_score::DrumArticulation>> piece_for_note(std::uint8_t key) {
  // Indexed by key - 35; 10 means no kit piece, 7 no articulation.
  static constexpr std::uint8_t kPieces[25] = {0, 0, 1, 1, 10, 1, 7,  2, 7,  4, 7,  3, 8,
                                               9, 6, 9, 5, 10, 5, 10, 6, 10, 6, 10, 5};
  static constexpr std::uint8_t kArticulations[25] = {0, 0, 3, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0,
                                                      0, 0, 0, 0, 7, 5, 7, 0, 7, 0, 7, 0};
  // Keys below 35 wrap to large values (34 becomes 255), so the one test against 24 rejects both
  // ends.
  const auto index = static_cast<std::uint8_t>(key - 35);
  if (index > 24 || kPieces[index] == 10) return std::nullopt;
  return std::pair{static_cast<drum_score::DrumKitPiece>(kPieces[index]),
                   static_cast<drum_score::DrumArticulation>(kArticulations[index])};
}

}  // namespace gm_drums
}  // namespace midi_core
