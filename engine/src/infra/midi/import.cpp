/*
 * Turns a MIDI file into a drum score. import_midi_file reads the whole file into memory, takes a
 * title from the path and hands the bytes to midi_to_score, which parses them, chooses the tracks
 * to use and turns each note that maps to a drum piece into a timed hit. Nothing is shared between
 * calls. A failure at any stage comes back as an error value, and import_midi_file puts the failed
 * stage in front of its text.
 */
#include "engine/infra/midi/import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base_core/alloc.hpp"
#include "base_core/num.hpp"
#include "base_core/text.hpp"
#include "base_core/unique_fd.hpp"
#include "engine/infra/audio/decode.hpp"
#include "midi_core/import.hpp"

namespace engine::infra::midi {
namespace {

namespace num = base_core::num;
using base_core::text::fill;
using drum_score::DrumArticulation;

// With these limits velocity 45 is a ghost hit, 46 to 111 stay normal and 112 upward is an accent.
constexpr std::uint8_t kGhostBelow = 46;
constexpr std::uint8_t kAccentFrom = 112;

// Seconds to whole milliseconds: negative times count as 0, halves round away from zero.
std::uint64_t to_ms(double seconds) { return num::round_to<std::uint64_t>(std::max(seconds, 0.0) * 1000.0); }

// The size from fstat only reserves memory up front. The loop reads until read returns 0, so a
// file that grows or shrinks meanwhile is still taken up to its actual end.
std::expected<std::vector<std::uint8_t>, std::string> read_whole_file(const std::filesystem::path& path) {
  auto opened = base_core::open_regular_file(path.c_str());
  if (!opened) {
    return std::unexpected(opened.error().not_regular() ? std::string("Not a regular file")
                                                        : base_core::text::system_text(opened.error().error));
  }
  const base_core::UniqueFd fd = std::move(*opened);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(base_core::text::system_text(errno));
  std::vector<std::uint8_t> bytes;
  const auto hint = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (!base_core::alloc::reserve(bytes, hint)) {
    return std::unexpected(fill("out of memory for {} bytes", hint));
  }
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
    if (got < 0) {
      // A signal cut the call short before any data arrived, so the read is repeated rather than
      // reported as an error.
      if (errno == EINTR) continue;
      return std::unexpected(base_core::text::system_text(errno));
    }
    if (got == 0) break;
    // A file longer than the reserved size makes the vector grow here, so running out of memory
    // must be caught here as well as at the reserve.
    if (!base_core::alloc::attempt([&] { bytes.insert(bytes.end(), chunk, chunk + got); })) {
      return std::unexpected(fill("out of memory after {} bytes", bytes.size()));
    }
  }
  return bytes;
}

}  // namespace

// Fails when the bytes do not parse or when no note maps to a drum piece, so a returned score has
// had at least one hit added.
std::expected<drum_score::DrumScore, midi_core::MidiDrumError> midi_to_score(std::span<const std::uint8_t> bytes,
                                                                            std::string title) {
  using midi_core::MidiDrumError;
  auto parsed = midi_core::parse::import_smf(bytes);
  if (!parsed) {
    return std::unexpected(
        MidiDrumError::import_error(midi_core::MidiParseError::parse(std::move(parsed.error())).to_string()));
  }
  const auto& tracks = parsed->tracks;
  // One drum track with notes is enough to leave out the tracks not marked as drums. Without such
  // a track, all tracks are tried, and their keys are read through the same drum map.
  const bool drums_only = std::any_of(tracks.begin(), tracks.end(),
                                      [](const midi_core::ImportedTrack& t) { return t.is_drum && !t.notes.empty(); });

  drum_score::DrumScore score;
  score.title = std::move(title);
  std::uint64_t end = 0;
  for (std::size_t record = 0; record < tracks.size(); ++record) {
    const midi_core::ImportedTrack& track = tracks[record];
    if (drums_only && !track.is_drum) continue;
    for (std::size_t index = 0; index < track.notes.size(); ++index) {
      const midi_core::ImportedNote& note = track.notes[index];
      const auto mapped = midi_core::gm_drums::piece_for_note(note.key);
      if (!mapped) continue;  // the index is still used up, so ids stay stable
      // The lower bound lifts a velocity of 0 to 1.
      const std::uint8_t velocity = std::clamp<std::uint8_t>(note.velocity, 1, 127);
      DrumArticulation articulation = mapped->second;
      // Velocity decides only where the key itself gave no special articulation; one that came
      // from the map is kept however soft or loud the hit is.
      if (articulation == DrumArticulation::normal) {
        if (velocity < kGhostBelow) articulation = DrumArticulation::ghost;
        else if (velocity >= kAccentFrom) articulation = DrumArticulation::accent;
      }
      drum_score::DrumScoreEvent hit;
      // Both numbers count from 0 over the parsed lists, skipped entries included: the third note
      // of the second track is "midi-1-2".
      hit.id = fill("midi-{}-{}", record, index);
      hit.timestampMs = to_ms(note.start_seconds);
      // A note of 0.0003 s rounds to 0 ms and is lifted to 1, so no hit has zero length.
      hit.durationMs = std::max<std::uint64_t>(to_ms(note.duration_seconds), 1);
      hit.piece = mapped->first;
      hit.articulation = articulation;
      hit.velocity = velocity;
      hit.confidence = 1.0F;
      hit.source = drum_score::DrumEventSource::midi;
      // The score ends with the hit that stops last, which need not be the one that starts last.
      end = std::max(end, num::saturating_add(hit.timestampMs, hit.durationMs));
      score.events.push_back(std::move(hit));
    }
  }
  if (score.events.empty()) {
    return std::unexpected(MidiDrumError::import_error("the MIDI file contains no recognizable GM drum events"));
  }
  // A time signature that fails validation falls back to 4/4 instead of failing the import.
  score.timeSignature = drum_score::validate_time_signature(parsed->initial_numerator, parsed->initial_denominator)
                            .value_or(drum_score::TimeSignature{4, 4});
  score.tempoBpm = static_cast<float>(parsed->initial_bpm);
  score.durationMs = end;
  drum_score::normalize(score);
  return score;
}

std::expected<drum_score::DrumScore, std::string> import_midi_file(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return std::unexpected(fill("Could not read MIDI file: {}", bytes.error()));
  std::string title = audio::decode::title_from_path(path).value_or("Imported Drum Groove");
  auto score = midi_to_score(*bytes, std::move(title));
  if (!score) return std::unexpected(fill("MIDI import failed: {}", score.error().to_string()));
  drum_score::normalize(*score);
  return std::move(*score);
}

}  // namespace engine::infra::midi
