#pragma once
// Reading a Standard MIDI File into notes per track and channel, timed in
// seconds, with the bar grid and the opening tempo and metre.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "drum_score/score.hpp"
#include "midi_core/grid.hpp"
#include "midi_core/smf.hpp"

namespace midi_core {

struct ImportedNote {
  double start_seconds = 0.0;
  double duration_seconds = 0.0;  // never negative
  std::uint8_t key = 0;           // 0..127
  std::uint8_t velocity = 0;      // of the note-on, 1..127
  bool operator==(const ImportedNote&) const = default;
};

struct ImportedTrack {
  std::vector<ImportedNote> notes;  // by start, then key
  std::optional<std::string> name;
  std::optional<std::uint8_t> channel;  // empty only for a track without sounding notes
  std::optional<std::uint8_t> program;  // first program change on the channel
  bool is_drum = false;                 // channel index 9
  bool operator==(const ImportedTrack&) const = default;
};

struct SmfImport {
  std::vector<ImportedTrack> tracks;
  std::vector<GridBar> bars;
  double initial_bpm = 120.0;
  std::uint8_t initial_numerator = 4;
  std::uint8_t initial_denominator = 4;
};

// What the import service makes of a failure.
struct MidiParseError {
  enum class Kind : std::uint8_t { Io, Parse };
  Kind kind = Kind::Parse;
  std::string message;
  static MidiParseError io(std::string m) { return {Kind::Io, std::move(m)}; }
  static MidiParseError parse(std::string m) { return {Kind::Parse, std::move(m)}; }
  // "io error: {}" or "midi parse failed: {}".
  std::string to_string() const;
};

namespace extraction {

struct TickNote {
  std::uint64_t start_tick = 0;
  std::uint64_t end_tick = 0;
  std::uint8_t key = 0;
  std::uint8_t velocity = 0;
  bool operator==(const TickNote&) const = default;
};

// One entry of a track as the pairing leaves it, still in ticks.
struct TickTrack {
  std::vector<TickNote> notes;  // by start tick, then key
  std::optional<std::string> name;
  std::optional<std::uint8_t> channel;
  std::optional<std::uint8_t> program;
  bool is_drum = false;
};

// Pairs note-ons with their note-offs: one entry per sounding channel in order
// of its first note-on, or one placeholder entry when no channel sounded.
std::vector<TickTrack> extract_track(const smf::Track& track);

}  // namespace extraction

namespace parse {

// Beyond this a file cannot become a drum score.
inline constexpr double kMaxNoteEndSeconds = static_cast<double>(drum_score::kMaxScoreMs) / 1000.0;

// The whole file's bytes; fails with a text (reader failures start "invalid SMF data: ").
std::expected<SmfImport, std::string> import_smf(std::span<const std::uint8_t> bytes);

}  // namespace parse

namespace gm_drums {

// The kit piece of a General MIDI percussion key 35..59, or nothing.
std::optional<std::pair<drum_score::DrumKitPiece, drum_score::DrumArticulation>> piece_for_note(std::uint8_t key);

}  // namespace gm_drums
}  // namespace midi_core
