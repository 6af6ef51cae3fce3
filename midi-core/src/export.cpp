/*
 * Turns a drum score into the bytes of a two-track MIDI file. A normalised copy of the score
 * supplies the hits, whose millisecond times become absolute ticks and then a sorted list of
 * note-ons and note-offs. Only after sorting do the ticks become deltas, since a delta depends on
 * the event before it. The first failure in converting a time or in the writer ends the export
 * with an error and no bytes.
 */
#include "midi_core/export.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "base_core/num.hpp"

namespace midi_core {

std::string MidiDrumError::to_string() const {
  return (kind == Kind::Import ? "MIDI drum import failed: " : "drum score export failed: ") + message;
}

namespace exporting {
namespace {

namespace num = base_core::num;

// Events only view their payload, so these names have static storage and stay valid until the
// writer has run.
constexpr std::uint8_t kConductorName[] = {'T', 'a', 'm', 'b', 'o', 'r', 'i', 'x'};
constexpr std::uint8_t kDrumTrackName[] = {'D', 'r', 'u', 'm', 's'};

// An event at its absolute tick; the delta inside it stays 0 until push_delta_event sets it.
struct Pending {
  std::uint32_t tick;
  std::uint8_t order;  // 0 track name, 1 note-off, 2 note-on
  smf::Event event;
};

std::unexpected<MidiDrumError> fail(std::string message) {
  return std::unexpected(MidiDrumError::export_error(std::move(message)));
}

// At 120 BPM this gives 500000. The tempo limits keep the result between 187500 and 3000000, which
// fits the three bytes of a tempo event.
std::uint32_t micros_per_quarter(float tempo_bpm) {
  const float quotient = 60000000.0F / std::clamp(tempo_bpm, 20.0F, 320.0F);
  const float rounded = std::clamp(num::round_half_away(quotient), 1.0F, 16777215.0F);
  return num::saturating_cast<std::uint32_t>(rounded);
}

}  // namespace

std::expected<std::uint32_t, std::string> ms_to_ticks(std::uint64_t ms, float tempo_bpm) {
  // NaN stays NaN through the clamp and is refused below.
  const float bpm = num::clamp_pass_nan(tempo_bpm, 20.0F, 320.0F);
  // For example, 500 ms at 120 BPM is one quarter, so tick 480.
  const double x = num::round_half_away(((static_cast<double>(ms) / 60000.0) * static_cast<double>(bpm)) * 480.0);
  // Tested before the cast, so a time too late for 32 bits is an error and not a saturated tick.
  if (!num::is_finite(x) || !(x <= 4294967295.0)) {
    return std::unexpected(std::string("drum score position exceeds supported MIDI tick bounds"));
  }
  return num::saturating_cast<std::uint32_t>(x);
}

void push_delta_event(std::vector<smf::Event>& events, std::uint32_t previous_tick, std::uint32_t tick,
                      smf::Event event) {
  std::uint32_t delta = tick > previous_tick ? tick - previous_tick : 0;
  // A gap of 300000000 ticks becomes one filler of 268435455 and a final delta of 31564545.
  while (delta > smf::kMaxDelta) {
    events.push_back(smf::Event::meta(smf::kMaxDelta, smf::kMetaText, {}));
    delta -= smf::kMaxDelta;
  }
  event.delta = delta;
  events.push_back(event);
}

std::expected<std::vector<std::uint8_t>, MidiDrumError> write_drum_smf(const drum_score::DrumScore& score) {
  drum_score::DrumScore s = score;
  drum_score::normalize(s);
  const std::uint32_t tempo = micros_per_quarter(s.tempoBpm);

  auto end_tick = ms_to_ticks(s.durationMs, s.tempoBpm);
  if (!end_tick) return fail(end_tick.error());

  std::vector<Pending> pending;
  pending.reserve(1 + 2 * s.events.size());
  pending.push_back({0, 0, smf::Event::meta(0, smf::kMetaTrackName, kDrumTrackName)});
  for (const drum_score::DrumScoreEvent& hit : s.events) {
    const auto start = ms_to_ticks(hit.timestampMs, s.tempoBpm);
    if (!start) return fail(start.error());
    const auto end_ms = num::checked_add(hit.timestampMs, hit.durationMs);
    if (!end_ms) return fail("drum note end exceeds the supported time range");
    // Keeps the start + 1 below from wrapping to 0.
    if (*start == std::numeric_limits<std::uint32_t>::max()) {
      return fail("drum note end exceeds supported MIDI tick bounds");
    }
    auto end = ms_to_ticks(*end_ms, s.tempoBpm);
    if (!end) return fail(end.error());
    // Every note lasts at least one tick.
    const std::uint32_t note_end = std::max(*end, *start + 1);
    *end_tick = std::max(*end_tick, note_end);
    const std::uint8_t key = drum_score::gm_note(hit.piece, hit.articulation);
    const std::uint8_t velocity = std::clamp<std::uint8_t>(hit.velocity, 1, 127);
    // Velocity is at least 1 because MIDI readers take a note-on with velocity 0 as a note-off.
    pending.push_back({*start, 2, smf::Event::channel_message(0, smf::EventKind::NoteOn, kDrumChannel, key, velocity)});
    pending.push_back({note_end, 1, smf::Event::channel_message(0, smf::EventKind::NoteOff, kDrumChannel, key, 0)});
  }
  // At one tick: the name, then every note-off, then every note-on.
  std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
    // Note-offs go first so that a hit starting where the previous one on its key ends is not cut
    // off at once.
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });

  std::array<smf::Track, 2> tracks;
  smf::Track& drums = tracks[1];
  drums.events.reserve(pending.size() + 1);
  std::uint32_t previous = 0;
  for (const Pending& p : pending) {
    push_delta_event(drums.events, previous, p.tick, p.event);
    previous = p.tick;
  }
  // The track ends at the score's duration or the last note-off, whichever is later, so closing
  // silence is kept.
  push_delta_event(drums.events, previous, *end_tick, smf::Event::meta(0, smf::kMetaEndOfTrack, {}));

  const std::array<std::uint8_t, 3> tempo_bytes = {
      static_cast<std::uint8_t>(tempo >> 16), static_cast<std::uint8_t>(tempo >> 8), static_cast<std::uint8_t>(tempo)};
  // The metre's denominator is stored as a power of two: 6/8 gives 6 and 3.
  const std::array<std::uint8_t, 4> metre_bytes = {
      s.timeSignature.numerator, static_cast<std::uint8_t>(std::countr_zero(s.timeSignature.denominator)), 24, 8};
  smf::Track& conductor = tracks[0];
  conductor.events.push_back(smf::Event::meta(0, smf::kMetaTrackName, kConductorName));
  conductor.events.push_back(smf::Event::meta(0, smf::kMetaTempo, tempo_bytes));
  conductor.events.push_back(smf::Event::meta(0, smf::kMetaTimeSignature, metre_bytes));
  push_delta_event(conductor.events, 0, *end_tick, smf::Event::meta(0, smf::kMetaEndOfTrack, {}));

  const smf::Header header{smf::Format::Parallel, {smf::Timing::Kind::Metrical, kTicksPerQuarter, {}, 0}};
  auto bytes = smf::write(header, tracks);
  if (!bytes) return fail(std::move(bytes.error()));
  return std::move(*bytes);
}

}  // namespace exporting
}  // namespace midi_core
