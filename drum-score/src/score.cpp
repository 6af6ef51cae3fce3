/*
 * Holds the rules that make a drum score valid, the timing sums built on them, and the tables that
 * drive its JSON form. Normalising repairs a score in place, while validating a metre refuses a
 * bad one with a message. Tempo passes through one clamping function wherever it is used for
 * timing, and hit ends through one saturating sum, so the callers agree on odd values. The JSON
 * tables describe fields only; reading a score does not normalise it.
 */
#include "drum_score/score.hpp"

#include <algorithm>

#include "base_core/num.hpp"
#include "base_core/text.hpp"

namespace drum_score {

namespace json = base_core::json;
namespace num = base_core::num;
namespace text = base_core::text;

namespace {

// Indexed by the enumerator's value, so the order must match DrumKitPiece exactly. A swapped pair
// would still compile but would write wrong names into files.
constexpr std::array<std::string_view, 10> kPieceNames = {"kick",      "snare", "closed_hat", "open_hat",
                                                          "pedal_hat", "ride",  "crash",      "low_tom",
                                                          "mid_tom",   "high_tom"};
constexpr std::array<std::string_view, 7> kArticulationNames = {"normal",     "ghost", "accent", "rimshot",
                                                                "side_stick", "bell",  "choke"};
constexpr std::array<std::string_view, 5> kSourceNames = {"audio", "drum_stem", "midi", "internal", "manual"};

using json::field;
using json::float_field;
using json::Missing;

constexpr json::Field<TimeSignature> kTimeSignatureFields[] = {
    field<&TimeSignature::numerator>("numerator"),
    field<&TimeSignature::denominator>("denominator"),
};
constexpr json::Record<TimeSignature> kTimeSignatureRecord{"struct TimeSignature",
                                                           "struct TimeSignature with 2 elements",
                                                           kTimeSignatureFields};

constexpr auto kDefault = Missing::use_default;
// The order here is the order of keys when written and of elements when an event is read from an
// array. Entries without kDefault, such as velocity, are required; the others fall back to the
// struct's member initialisers, so a missing confidence becomes 1.0.
constexpr json::Field<DrumScoreEvent> kEventFields[] = {
    field<&DrumScoreEvent::id>("id"),
    field<&DrumScoreEvent::timestampMs>("timestampMs"),
    field<&DrumScoreEvent::durationMs>("durationMs", kDefault, kDefault),
    field<&DrumScoreEvent::piece>("piece"),
    field<&DrumScoreEvent::articulation>("articulation", kDefault, kDefault),
    field<&DrumScoreEvent::velocity>("velocity"),
    // A non-finite confidence is written as normalisation would repair it.
    float_field<&DrumScoreEvent::confidence, 0.0F>("confidence", kDefault, kDefault),
    field<&DrumScoreEvent::source>("source", kDefault, kDefault),
};
constexpr json::Record<DrumScoreEvent> kEventRecord{"struct DrumScoreEvent", "struct DrumScoreEvent with 8 elements",
                                                    kEventFields};

// The second template argument is what a non-finite tempo is written as, and it matches the 120
// that timing_tempo uses.
constexpr json::Field<DrumScore> kScoreFields[] = {
    field<&DrumScore::title>("title"),
    float_field<&DrumScore::tempoBpm, 120.0F>("tempoBpm"),
    field<&DrumScore::timeSignature>("timeSignature", kDefault, kDefault),
    field<&DrumScore::durationMs>("durationMs"),
    field<&DrumScore::events>("events", kDefault, kDefault),
};
constexpr json::Record<DrumScore> kScoreRecord{"struct DrumScore", "struct DrumScore with 5 elements", kScoreFields};

}  // namespace

// The argument's type picks the overload; its value is ignored.
std::span<const std::string_view> json_variant_names(DrumKitPiece) { return kPieceNames; }
std::span<const std::string_view> json_variant_names(DrumArticulation) { return kArticulationNames; }
std::span<const std::string_view> json_variant_names(DrumEventSource) { return kSourceNames; }
// The value is used as an index without a range check, so it must be a real enumerator.
std::string_view name_of(DrumKitPiece p) { return kPieceNames[static_cast<std::size_t>(p)]; }
std::string_view name_of(DrumArticulation a) { return kArticulationNames[static_cast<std::size_t>(a)]; }
std::string_view name_of(DrumEventSource s) { return kSourceNames[static_cast<std::size_t>(s)]; }

// The pointer only selects the overload and is not read.
const json::Record<TimeSignature>& json_record(const TimeSignature*) { return kTimeSignatureRecord; }
const json::Record<DrumScoreEvent>& json_record(const DrumScoreEvent*) { return kEventRecord; }
const json::Record<DrumScore>& json_record(const DrumScore*) { return kScoreRecord; }

double timing_tempo(float tempo_bpm) {
  // This test comes before the clamp because a NaN compares false with both bounds and would pass
  // through std::clamp unchanged. Infinities also become 120 rather than the nearest bound.
  if (!num::is_finite(tempo_bpm)) return 120.0;
  return static_cast<double>(std::clamp(tempo_bpm, 20.0F, 320.0F));
}

std::uint64_t event_end(const DrumScoreEvent& e) { return num::saturating_add(e.timestampMs, e.durationMs); }

std::uint64_t normalize(DrumScore& score) {
  score.tempoBpm = static_cast<float>(timing_tempo(score.tempoBpm));
  // A bad half replaces the whole metre: 7/6 becomes 4/4, not 7/4.
  if (score.timeSignature.numerator == 0 || !is_valid_denominator(score.timeSignature.denominator)) {
    score.timeSignature = TimeSignature{4, 4};
  }
  // Without hits the stored length stays as it is, so an empty score can still have a duration.
  if (score.events.empty()) return 0;
  for (DrumScoreEvent& e : score.events) {
    // Lengths are clamped before the ends are measured below, so a hit of 20000 ms counts as 10000
    // in the score's length.
    e.durationMs = std::clamp<std::uint64_t>(e.durationMs, 1, 10'000);
    e.velocity = std::clamp<std::uint8_t>(e.velocity, 1, 127);
    e.confidence = num::is_finite(e.confidence) ? std::clamp(e.confidence, 0.0F, 1.0F) : 0.0F;
  }
  // The sort is stable, so hits with the same start, piece and id keep their given order.
  std::stable_sort(score.events.begin(), score.events.end(), [](const DrumScoreEvent& a, const DrumScoreEvent& b) {
    if (a.timestampMs != b.timestampMs) return a.timestampMs < b.timestampMs;
    if (a.piece != b.piece) return a.piece < b.piece;
    return a.id < b.id;  // byte order; a proper prefix sorts first
  });
  std::uint64_t latest = 0;
  for (const DrumScoreEvent& e : score.events) latest = std::max(latest, event_end(e));
  // The length only grows: 1000 with a last end of 1500 becomes 1500, while 5000 stays 5000.
  score.durationMs = std::max(score.durationMs, latest);
  return latest;
}

std::expected<TimeSignature, std::string> validate_time_signature(std::uint8_t numerator, std::uint8_t denominator) {
  if (numerator > 0 && is_valid_denominator(denominator)) return TimeSignature{numerator, denominator};
  return std::unexpected(text::fill(
      "time signature must use a positive numerator and power-of-two denominator, got {}/{}", numerator, denominator));
}

std::pair<std::uint8_t, double> bar_duration(const DrumScore& score) {
  const double tempo = timing_tempo(score.tempoBpm);
  const auto n = score.timeSignature.numerator;
  // A zero denominator (never in a normalised score) would divide by zero.
  const double d = score.timeSignature.denominator == 0 ? 4.0 : static_cast<double>(score.timeSignature.denominator);
  // The tempo counts quarter notes, hence the factor 4 / d. 6/8 at 120 BPM gives 6 * 4 / 8 * 500 =
  // 1500 ms. The result is not rounded.
  return {n, static_cast<double>(n) * 4.0 / d * (60000.0 / tempo)};
}

// Articulation changes the note for the snare and the ride only; the other pieces ignore it.
std::uint8_t gm_note(DrumKitPiece piece, DrumArticulation articulation) {
  switch (piece) {
    case DrumKitPiece::kick: return 36;
    case DrumKitPiece::snare:
      return (articulation == DrumArticulation::rimshot || articulation == DrumArticulation::side_stick) ? 37 : 38;
    case DrumKitPiece::closed_hat: return 42;
    case DrumKitPiece::open_hat: return 46;
    case DrumKitPiece::pedal_hat: return 44;
    case DrumKitPiece::ride: return articulation == DrumArticulation::bell ? 53 : 51;
    case DrumKitPiece::crash: return 49;
    case DrumKitPiece::low_tom: return 45;
    case DrumKitPiece::mid_tom: return 47;
    case DrumKitPiece::high_tom: return 50;
  }
  // Reached only by a value outside the enumeration, which then sounds as a plain snare.
  return 38;
}

DrumScore default_score() { return DrumScore{}; }

std::vector<DrumScoreEvent> clone_events(std::span<const DrumScoreEvent> events) {
  return std::vector<DrumScoreEvent>(events.begin(), events.end());
}

bool exceeds_length_bound(const DrumScore& score) {
  // Both checks are needed, because a score that has not been normalised may state a length
  // shorter than its hits reach. A length of exactly kMaxScoreMs still passes.
  if (score.durationMs > kMaxScoreMs) return true;
  return std::any_of(score.events.begin(), score.events.end(),
                     [](const DrumScoreEvent& e) { return event_end(e) > kMaxScoreMs; });
}

}  // namespace drum_score
