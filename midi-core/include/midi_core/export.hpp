#pragma once
// Writing a drum score as a General MIDI Standard MIDI File.

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "drum_score/score.hpp"
#include "midi_core/smf.hpp"

namespace midi_core {

// The error of both MIDI drum services.
struct MidiDrumError {
  enum class Kind : std::uint8_t { Import, Export };
  Kind kind = Kind::Export;
  std::string message;
  static MidiDrumError import_error(std::string m) { return {Kind::Import, std::move(m)}; }
  static MidiDrumError export_error(std::string m) { return {Kind::Export, std::move(m)}; }
  // "MIDI drum import failed: {}" or "drum score export failed: {}".
  std::string to_string() const;
  bool operator==(const MidiDrumError&) const = default;
};

namespace exporting {

inline constexpr std::uint16_t kTicksPerQuarter = 480;
inline constexpr std::uint8_t kDrumChannel = 9;

// Format 1, 480 ticks per quarter: a conductor track "Tamborix" with the tempo
// and metre, and a track "Drums" with the hits on channel 10.
std::expected<std::vector<std::uint8_t>, MidiDrumError> write_drum_smf(const drum_score::DrumScore& score);

// The tick of a time at a tempo (clamped to 20..320 BPM), 480 ticks per quarter.
std::expected<std::uint32_t, std::string> ms_to_ticks(std::uint64_t ms, float tempo_bpm);

// Appends the event with its delta from the previous tick, putting empty text
// events of the largest delta before it while the gap does not fit in one.
void push_delta_event(std::vector<smf::Event>& events, std::uint32_t previous_tick, std::uint32_t tick,
                      smf::Event event);

}  // namespace exporting
}  // namespace midi_core
