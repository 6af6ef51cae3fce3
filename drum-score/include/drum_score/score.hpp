#pragma once
// The drum score: hits, metre, tempo, and the rules that keep a score valid.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base_core/json.hpp"

namespace drum_score {

// One bound for all score work: six hours. Layout and spelling never go past
// it, and producers that can refuse a longer score do.
inline constexpr std::uint64_t kMaxScoreMs = 21'600'000;
// Very short bars are bounded too: never more measures than six hours of
// one-beat bars at 320 BPM would fill.
inline constexpr std::uint64_t kMaxMeasures = 115'200;

enum class DrumKitPiece : std::uint8_t {
  kick,
  snare,
  closed_hat,
  open_hat,
  pedal_hat,
  ride,
  crash,
  low_tom,
  mid_tom,
  high_tom,
};
inline constexpr std::size_t kPieceCount = 10;

enum class DrumArticulation : std::uint8_t { normal, ghost, accent, rimshot, side_stick, bell, choke };
inline constexpr std::size_t kArticulationCount = 7;

enum class DrumEventSource : std::uint8_t { audio, drum_stem, midi, internal, manual };

inline constexpr std::array<DrumKitPiece, kPieceCount> kAllPieces = {
    DrumKitPiece::kick,      DrumKitPiece::snare,   DrumKitPiece::closed_hat, DrumKitPiece::open_hat,
    DrumKitPiece::pedal_hat, DrumKitPiece::ride,    DrumKitPiece::crash,      DrumKitPiece::low_tom,
    DrumKitPiece::mid_tom,   DrumKitPiece::high_tom};

// Value names as written in files.
std::span<const std::string_view> json_variant_names(DrumKitPiece);
std::span<const std::string_view> json_variant_names(DrumArticulation);
std::span<const std::string_view> json_variant_names(DrumEventSource);
std::string_view name_of(DrumKitPiece p);
std::string_view name_of(DrumArticulation a);
std::string_view name_of(DrumEventSource s);

struct TimeSignature {
  std::uint8_t numerator = 4;
  std::uint8_t denominator = 4;
  bool operator==(const TimeSignature&) const = default;
};

struct DrumScoreEvent {
  std::string id;
  std::uint64_t timestampMs = 0;
  std::uint64_t durationMs = 90;
  DrumKitPiece piece = DrumKitPiece::kick;
  DrumArticulation articulation = DrumArticulation::normal;
  std::uint8_t velocity = 100;
  float confidence = 1.0F;
  DrumEventSource source = DrumEventSource::manual;
  bool operator==(const DrumScoreEvent&) const = default;
};

struct DrumScore {
  std::string title = "Untitled groove";
  float tempoBpm = 120.0F;
  TimeSignature timeSignature{};
  std::uint64_t durationMs = 0;
  std::vector<DrumScoreEvent> events;
  bool operator==(const DrumScore&) const = default;
};

const base_core::json::Record<TimeSignature>& json_record(const TimeSignature*);
const base_core::json::Record<DrumScoreEvent>& json_record(const DrumScoreEvent*);
const base_core::json::Record<DrumScore>& json_record(const DrumScore*);

// The tempo that timing rules use: 120 when not finite, else clamped to 20..320.
double timing_tempo(float tempo_bpm);

// True for the powers of two 1..128.
constexpr bool is_valid_denominator(std::uint8_t d) {
  return d != 0 && static_cast<std::uint8_t>(d - 1) < static_cast<std::uint8_t>(d ^ static_cast<std::uint8_t>(d - 1));
}

// End of a hit: start plus length, saturating.
std::uint64_t event_end(const DrumScoreEvent& e);

// Restores the score's invariants in place; returns the latest hit end (0 without hits).
std::uint64_t normalize(DrumScore& score);

std::expected<TimeSignature, std::string> validate_time_signature(std::uint8_t numerator, std::uint8_t denominator);

// (numerator, bar length in ms) of the stored metre at the timing tempo.
std::pair<std::uint8_t, double> bar_duration(const DrumScore& score);

std::uint8_t gm_note(DrumKitPiece piece, DrumArticulation articulation);

DrumScore default_score();

std::vector<DrumScoreEvent> clone_events(std::span<const DrumScoreEvent> events);

// Whether the score's length or its latest hit end passes kMaxScoreMs.
bool exceeds_length_bound(const DrumScore& score);

}  // namespace drum_score
