/*
 * Checks the drum score export against hand-written bytes, against events read back through
 * smf::read, and through a full import. Small builders make scores and expected chunks, so a case
 * states just what matters to it. The golden tests fix the exact byte layout, the table tests
 * cover rounding, clamping and limits, and the round trip ties the exporter to the importer. At
 * 120 BPM and 480 ticks per quarter, 1 ms is 0.96 ticks, which most expected ticks rest on.
 */
#include "midi_core/export.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "midi_core/import.hpp"
#include "smf_bytes.hpp"

namespace {

using namespace midi_test;
using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;
using drum_score::DrumScore;
using drum_score::DrumScoreEvent;
namespace exporting = midi_core::exporting;
namespace smf = midi_core::smf;

// Length 6, format 1, two tracks, and 0x01E0 = 480 ticks per quarter.
const Bytes kHeader = {0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x02, 0x01, 0xE0};

// Defaults to a 90 ms kick. The velocity is fixed at 100, which appears as 0x64 in the golden
// bytes.
DrumScoreEvent hit(std::string id, std::uint64_t at, DrumKitPiece piece = DrumKitPiece::kick, std::uint64_t length = 90,
                   DrumArticulation articulation = DrumArticulation::normal) {
  DrumScoreEvent e;
  e.id = std::move(id);
  e.timestampMs = at;
  e.durationMs = length;
  e.piece = piece;
  e.articulation = articulation;
  e.velocity = 100;
  return e;
}

// A duration of 0 leaves the end of the file to the last note, as OneKickGolden shows.
DrumScore score_of(std::vector<DrumScoreEvent> hits, float bpm = 120.0F, std::uint64_t duration_ms = 0) {
  DrumScore s;
  s.tempoBpm = bpm;
  s.durationMs = duration_ms;
  s.events = std::move(hits);
  return s;
}

// On failure it records the error and returns no bytes, so the comparison in the calling test
// fails as well instead of reading a missing value.
Bytes exported(const DrumScore& s) {
  auto r = exporting::write_drum_smf(s);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
  return r ? *r : Bytes{};
}

// Returns a plain word on success, so a case that should have failed shows up as a text mismatch.
std::string export_error(const DrumScore& s) {
  const auto r = exporting::write_drum_smf(s);
  return r ? std::string("exported") : r.error().to_string();
}

// The conductor track at 120 BPM in 4/4 ending at the given delta bytes.
Bytes conductor_120(const Bytes& end_delta) {
  // The three fixed events are the track name, the tempo 0x07A120 = 500000 microseconds per
  // quarter, and the metre 4/4, whose denominator is stored as the exponent 2. The caller passes
  // the delta of the end-of-track event, which may include filler events in front of it.
  const Bytes body = cat({{0x00, 0xFF, 0x03, 0x08, 'T', 'a', 'm', 'b', 'o', 'r', 'i', 'x'},
                          {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                          {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08},
                          end_delta,
                          {0xFF, 0x2F, 0x00}});
  return chunk("MTrk", body);
}

const Bytes kDrumsName = {0x00, 0xFF, 0x03, 0x05, 'D', 'r', 'u', 'm', 's'};

// Spells out both chunks in full, lengths included, so it also checks what the chunk helper builds
// in the other tests. The conductor body is 12 + 7 + 8 + 4 = 31 bytes (0x1F), the drum body 9 + 4
// + 4 + 4 = 21 (0x15).
TEST(MidiExport, OneKickGolden) {
  // 90 ms is 86.4 ticks: the note-off lands on tick 86, which is also the end.
  const Bytes want = cat({kHeader,
                          {'M', 'T', 'r', 'k', 0x00, 0x00, 0x00, 0x1F},
                          {0x00, 0xFF, 0x03, 0x08, 0x54, 0x61, 0x6D, 0x62, 0x6F, 0x72, 0x69, 0x78},
                          {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                          {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08},
                          {0x56, 0xFF, 0x2F, 0x00},
                          {'M', 'T', 'r', 'k', 0x00, 0x00, 0x00, 0x15},
                          {0x00, 0xFF, 0x03, 0x05, 0x44, 0x72, 0x75, 0x6D, 0x73},
                          {0x00, 0x99, 0x24, 0x64},
                          {0x56, 0x89, 0x24, 0x00},
                          {0x00, 0xFF, 0x2F, 0x00}});
  EXPECT_EQ(exported(score_of({hit("k", 0)})), want);
  // A longer score moves only the two ends of track (tick 960).
  const Bytes longer =
      cat({kHeader, conductor_120({0x87, 0x40}),
           chunk("MTrk",
                 cat({kDrumsName, {0x00, 0x99, 0x24, 0x64, 0x56, 0x89, 0x24, 0x00}, {0x86, 0x6A, 0xFF, 0x2F, 0x00}}))});
  // 1000 ms is tick 960, written 0x87 0x40 in the conductor. The drum track has already reached
  // tick 86, so its end comes 874 ticks later, written 0x86 0x6A.
  EXPECT_EQ(exported(score_of({hit("k", 0)}, 120.0F, 1000)), longer);
}

// The hits are passed out of order, and at tick 0 the kick is expected before the snare although
// the snare comes first in the input. The status byte is left out as long as it repeats, and
// written again when note-on and note-off alternate.
TEST(MidiExport, RunningStatusAndNoteOffFirstGolden) {
  // Kick 0..500 ms and again at 500 ms, snare at 0: at tick 480 the kick's
  // note-off comes before its new note-on.
  const DrumScore s =
      score_of({hit("k2", 500), hit("s", 0, DrumKitPiece::snare), hit("k1", 0, DrumKitPiece::kick, 500)}, 120.0F, 2000);
  const Bytes drums = cat({kDrumsName,
                           {0x00, 0x99, 0x24, 0x64},          // kick on, tick 0
                           {0x00, 0x26, 0x64},                // snare on, running status
                           {0x56, 0x89, 0x26, 0x00},          // snare off, tick 86
                           {0x83, 0x0A, 0x24, 0x00},          // kick off, tick 480, running status
                           {0x00, 0x99, 0x24, 0x64},          // kick on, tick 480
                           {0x56, 0x89, 0x24, 0x00},          // kick off, tick 566
                           {0x8A, 0x4A, 0xFF, 0x2F, 0x00}});  // end at tick 1920
  // Guards the hand-written bytes themselves: 9 + 4 + 3 + 4 + 4 + 4 + 4 + 5 = 37.
  ASSERT_EQ(drums.size(), 0x25U);
  EXPECT_EQ(exported(s), cat({kHeader, conductor_120({0x8F, 0x00}), chunk("MTrk", drums)}));
}

// Without hits both tracks are still written, and they end together: at tick 960 for a length of
// 1000 ms, at tick 0 for no length.
TEST(MidiExport, EmptyScoreGolden) {
  const Bytes want =
      cat({kHeader, conductor_120({0x87, 0x40}), chunk("MTrk", cat({kDrumsName, {0x87, 0x40, 0xFF, 0x2F, 0x00}}))});
  EXPECT_EQ(exported(score_of({}, 120.0F, 1000)), want);
  const Bytes zero = cat({kHeader, conductor_120({0x00}), chunk("MTrk", cat({kDrumsName, {0x00, 0xFF, 0x2F, 0x00}}))});
  EXPECT_EQ(exported(score_of({})), zero);
}

// A delta holds at most 268435455 ticks in four bytes, so a longer gap is bridged by empty text
// events. From tick 86 to 288000000 are 287999914 ticks: one filler, then 19564459.
TEST(MidiExport, LongGapsAreFilledGolden) {
  // 300,000,000 ms is tick 288,000,000: the gap after tick 86 takes one filler.
  const Bytes filler = {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00};
  const Bytes drums = cat({kDrumsName,
                           {0x00, 0x99, 0x24, 0x64},
                           {0x56, 0x89, 0x24, 0x00},
                           filler,
                           {0x89, 0xAA, 0x8F, 0x2B, 0x99, 0x24, 0x64},  // 19,564,459 ticks; status again after the meta
                           {0x56, 0x89, 0x24, 0x00},
                           {0x00, 0xFF, 0x2F, 0x00}});
  // The conductor has no notes to break up the gap, so its filler starts from tick 0. The end is
  // tick 288000086, the second note-off, which leaves 19564631 ticks.
  const Bytes want = cat({kHeader, conductor_120(cat({filler, {0x89, 0xAA, 0x90, 0x57}})), chunk("MTrk", drums)});
  EXPECT_EQ(exported(score_of({hit("a", 0), hit("b", 300000000)})), want);
}

// The drum track's channel events as (absolute tick, status, key, velocity).
struct Note {
  std::uint64_t tick;
  smf::EventKind kind;
  std::uint8_t channel, key, velocity;
  // Lets EXPECT_EQ compare whole lists of notes.
  bool operator==(const Note&) const = default;
};
std::vector<Note> drum_notes(const Bytes& file) {
  const auto r = smf::read(file);
  EXPECT_TRUE(r.has_value());
  std::vector<Note> out;
  // The exporter writes a conductor and a drum track. Another count gives an empty list, which
  // fails the comparison in the caller.
  if (!r || r->tracks.size() != 2) return out;
  std::uint64_t tick = 0;
  for (const auto& e : r->tracks[1].events) {
    // Adds up the deltas of skipped meta events too; leaving out a filler would shift the notes
    // behind it.
    tick += e.delta;
    if (e.is_channel_message()) out.push_back({tick, e.kind, e.channel, e.a, e.b});
  }
  return out;
}
// Tempo bytes and time-signature bytes of the conductor track.
std::pair<Bytes, Bytes> conductor_meta(const Bytes& file) {
  const auto r = smf::read(file);
  std::pair<Bytes, Bytes> out;
  if (!r) return out;
  for (const auto& e : r->tracks[0].events) {
    if (e.is_meta(smf::kMetaTempo)) out.first.assign(e.data.begin(), e.data.end());
    if (e.is_meta(smf::kMetaTimeSignature)) out.second.assign(e.data.begin(), e.data.end());
  }
  return out;
}

TEST(MidiExport, NoteTicksKeysAndVelocities) {
  using K = smf::EventKind;
  // Takes the event by value and returns the changed copy, so it can wrap a hit inside a table
  // row.
  const auto velocity = [](DrumScoreEvent e, std::uint8_t v) {
    e.velocity = v;
    return e;
  };
  // In the first row both ends round to tick 12 (11.52 and 12.48), so the note-off is moved to 13
  // to keep the note one tick long. At 106 BPM the end at 1090 ms is 924.32 ticks, which gives
  // 924. The expected lists also fix the order of events that share a tick.
  const struct {
    const char* what;
    DrumScore score;
    std::vector<Note> want;
  } cases[] = {
      {"1 ms note at 12 ms lasts one tick",
       score_of({hit("h", 12, DrumKitPiece::closed_hat, 1)}),
       {{12, K::NoteOn, 9, 42, 100}, {13, K::NoteOff, 9, 42, 0}}},
      {"side stick is key 37",
       score_of({hit("s", 0, DrumKitPiece::snare, 90, DrumArticulation::side_stick)}),
       {{0, K::NoteOn, 9, 37, 100}, {86, K::NoteOff, 9, 37, 0}}},
      {"ride bell is key 53",
       score_of({hit("r", 0, DrumKitPiece::ride, 90, DrumArticulation::bell)}),
       {{0, K::NoteOn, 9, 53, 100}, {86, K::NoteOff, 9, 53, 0}}},
      {"velocities are kept in 1..127",
       score_of({velocity(hit("a", 0), 0), velocity(hit("b", 1000, DrumKitPiece::snare), 200)}),
       {{0, K::NoteOn, 9, 36, 1},
        {86, K::NoteOff, 9, 36, 0},
        {960, K::NoteOn, 9, 38, 127},
        {1046, K::NoteOff, 9, 38, 0}}},
      {"106 BPM: 1000 ms is tick 848",
       score_of({hit("a", 1000)}, 106.0F),
       {{848, K::NoteOn, 9, 36, 100}, {924, K::NoteOff, 9, 36, 0}}},
      {"hits out of order are sorted",
       score_of({hit("b", 500, DrumKitPiece::snare), hit("a", 0)}),
       {{0, K::NoteOn, 9, 36, 100},
        {86, K::NoteOff, 9, 36, 0},
        {480, K::NoteOn, 9, 38, 100},
        {566, K::NoteOff, 9, 38, 0}}},
      {"same key back to back: off before on",
       score_of({hit("a", 0, DrumKitPiece::crash, 250), hit("b", 250, DrumKitPiece::crash, 250)}),
       {{0, K::NoteOn, 9, 49, 100},
        {240, K::NoteOff, 9, 49, 0},
        {240, K::NoteOn, 9, 49, 100},
        {480, K::NoteOff, 9, 49, 0}}},
  };
  // The row's text is added to the message, because the loop would otherwise not tell which case
  // failed.
  for (const auto& c : cases) EXPECT_EQ(drum_notes(exported(c.score)), c.want) << c.what;
}

TEST(MidiExport, TempoAndMetreBytes) {
  // The metre bytes hold the denominator as an exponent, so 8 appears as 3 and 128 as 7. In the
  // 7/6 row the denominator is no power of two, and the numerator 7 is given up with it: the
  // result is 4/4, not 7/4.
  const struct {
    float bpm;
    std::uint8_t numerator, denominator;
    Bytes tempo, metre;
  } cases[] = {
      {120.0F, 4, 4, {0x07, 0xA1, 0x20}, {4, 2, 24, 8}},
      {333.0F, 4, 4, {0x02, 0xDC, 0x6C}, {4, 2, 24, 8}},         // clamped to 320: 187500
      {107.0F, 6, 8, {0x08, 0x8E, 0x6C}, {6, 3, 24, 8}},         // 560747.69 rounds up to 560748
      {7.0F, 7, 16, {0x2D, 0xC6, 0xC0}, {7, 4, 24, 8}},          // clamped to 20: 3000000
      {std::nanf(""), 7, 6, {0x07, 0xA1, 0x20}, {4, 2, 24, 8}},  // repaired to 120 and 4/4
      {120.0F, 3, 128, {0x07, 0xA1, 0x20}, {3, 7, 24, 8}},
  };
  // Each score has one hit, so the conductor track is checked as part of an ordinary export.
  for (const auto& c : cases) {
    DrumScore s = score_of({hit("a", 0)}, c.bpm);
    s.timeSignature = {c.numerator, c.denominator};
    const auto [tempo, metre] = conductor_meta(exported(s));
    EXPECT_EQ(tempo, c.tempo) << c.bpm;
    EXPECT_EQ(metre, c.metre) << c.bpm;
  }
}

// The score gives the exporter something to adjust: its hits are out of order and 400 BPM is above
// the limit of 320. Sorting or clamping in place would show up in the comparison.
TEST(MidiExport, LeavesTheScoreUnchanged) {
  const DrumScore s = score_of({hit("b", 500, DrumKitPiece::snare, 0), hit("a", 0)}, 400.0F);
  const DrumScore copy = s;
  exported(s);
  EXPECT_EQ(s, copy);
}

// Pins the exact messages at the edge of the 32-bit tick range. At 320 BPM 1 ms is 2.56 ticks, so
// 1677721600 ms is tick 4294967296, one past the last. The same limit holds for a score length
// without any hit.
TEST(MidiExport, Failures) {
  // A hit at kMax - 10 with the default 90 ms would end past the 64-bit range, and still has to be
  // refused with the position message.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::string position = "drum score export failed: drum score position exceeds supported MIDI tick bounds";
  const struct {
    const char* what;
    DrumScore score;
    std::string want;
  } cases[] = {
      {"hit beyond tick 4294967295", score_of({hit("a", 1677721600, DrumKitPiece::kick, 1)}, 320.0F), position},
      {"score length beyond the ticks", score_of({}, 320.0F, 1677721600), position},
      {"hit at the end of time", score_of({hit("a", kMax - 10)}), position},
      // 26,843,545,594 ms at 20 BPM is tick 4294967295; its 1 ms end rounds to the same tick.
      {"note starting on the last tick", score_of({hit("a", 26843545594ULL, DrumKitPiece::kick, 1)}, 20.0F),
       "drum score export failed: drum note end exceeds supported MIDI tick bounds"},
  };
  for (const auto& c : cases) EXPECT_EQ(export_error(c.score), c.want) << c.what;
  // One tick earlier the note fits, its note-off on the last tick.
  const auto last = drum_notes(exported(score_of({hit("a", 26843545587ULL, DrumKitPiece::kick, 1)}, 20.0F)));
  // At 20 BPM 1 ms is 0.16 ticks. Both ends of this note round to 4294967294, and the one-tick
  // minimum moves the note-off to 4294967295, which is still allowed.
  ASSERT_EQ(last.size(), 2U);
  EXPECT_EQ(last[0].tick, 4294967294U);
  EXPECT_EQ(last[1].tick, 4294967295U);
}

// Ticks are ms * BPM * 480 / 60000, rounded, with the tempo clamped to 20..320 first: 1000 BPM
// counts as 320 and gives 2560, -5 counts as 20 and gives 160. Infinity is clamped like any large
// tempo, whereas NaN is refused here, although a whole score with a NaN tempo is exported at 120.
TEST(MidiExport, MsToTicks) {
  const struct {
    std::uint64_t ms;
    float bpm;
    // Signed 64 bits, to leave room for the -1 mark as well as ticks near the 32-bit limit.
    std::int64_t want;  // -1: refused
  } cases[] = {
      {500, 120.0F, 480},
      {1, 120.0F, 1},
      {90, 120.0F, 86},
      {0, 120.0F, 0},
      {1000, 106.0F, 848},
      {1000, 1000.0F, 2560},
      {1000, -5.0F, 160},
      {1677721599, 320.0F, 4294967293},
      {1677721600, 320.0F, -1},
      {1000, std::nanf(""), -1},
      {std::numeric_limits<std::uint64_t>::max(), 20.0F, -1},
      {1000, std::numeric_limits<float>::infinity(), 2560},
  };
  for (const auto& c : cases) {
    const auto t = exporting::ms_to_ticks(c.ms, c.bpm);
    if (c.want < 0) {
      // ASSERT rather than EXPECT, because the next line reads the error, which exists just when
      // there is no value.
      ASSERT_FALSE(t.has_value()) << c.ms << " at " << c.bpm;
      EXPECT_EQ(t.error(), "drum score position exceeds supported MIDI tick bounds");
    } else {
      ASSERT_TRUE(t.has_value()) << c.ms << " at " << c.bpm;
      EXPECT_EQ(*t, std::uint64_t(c.want)) << c.ms << " at " << c.bpm;
    }
  }
}

// Checks the splitting without building a file. From 5 to 2 * kBig + 8 are 2 * kBig + 3 ticks, so
// two full fillers come first and the event keeps 3. The largest tick is 16 * 268435455 + 15,
// hence sixteen fillers and 15. A tick before the previous one gives a delta of 0 instead of
// wrapping round.
TEST(MidiExport, PushDeltaEventFillsGaps) {
  constexpr std::uint32_t kBig = 268435455;
  const struct {
    std::uint32_t previous, tick;
    std::vector<std::uint32_t> deltas;  // fillers first, the event last
  } cases[] = {
      {0, 0, {0}},
      {100, 340, {240}},
      {0, kBig, {kBig}},
      {0, kBig + 1, {kBig, 1}},
      {5, 2 * kBig + 8, {kBig, kBig, 3}},
      {0,
       0xFFFFFFFF,
       {kBig, kBig, kBig, kBig, kBig, kBig, kBig, kBig, kBig, kBig, kBig, kBig, kBig, kBig, kBig, kBig, 15}},
      {500, 400, {0}},
  };
  for (const auto& c : cases) {
    std::vector<smf::Event> events;
    // The event goes in with a delta of 77, which no row expects, so the test fails unless the
    // delta is replaced.
    exporting::push_delta_event(events, c.previous, c.tick,
                                smf::Event::channel_message(77, smf::EventKind::NoteOn, 9, 36, 100));
    // Stops the test on a wrong count, since the loop below indexes deltas by event.
    ASSERT_EQ(events.size(), c.deltas.size()) << c.tick;
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].delta, c.deltas[i]) << c.tick;
      const bool last = i + 1 == events.size();
      EXPECT_EQ(events[i].kind, last ? smf::EventKind::NoteOn : smf::EventKind::Meta);
      if (!last) {
        // Fillers must be empty text events, which add time without adding content.
        EXPECT_TRUE(events[i].is_meta(smf::kMetaText));
        EXPECT_TRUE(events[i].data.empty());
      }
    }
  }
}

// The wrapper puts its own prefix before the inner message, so an import failure carries two.
TEST(MidiExport, ErrorDisplay) {
  EXPECT_EQ(midi_core::MidiDrumError::import_error("midi parse failed: x").to_string(),
            "MIDI drum import failed: midi parse failed: x");
  EXPECT_EQ(midi_core::MidiDrumError::export_error("drum note end exceeds the supported time range").to_string(),
            "drum score export failed: drum note end exceeds the supported time range");
}

// Exports a score and imports the result, so the writer, the reader, the tempo map and the note
// extraction have to agree with one another. What the format rounds or merges is compared with a
// tolerance or by its changed value.
TEST(MidiRoundTrip, ExportedScoreImportsBack) {
  DrumScore s = score_of(
      {hit("k", 0), hit("s", 500, DrumKitPiece::snare, 90, DrumArticulation::side_stick),
       hit("h", 500, DrumKitPiece::closed_hat, 40), hit("r", 1000, DrumKitPiece::ride, 90, DrumArticulation::bell)},
      107.0F, 4000);
  s.timeSignature = {6, 8};
  const auto r = midi_core::parse::import_smf(exported(s));
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->tracks.size(), 2U);
  const auto& conductor = r->tracks[0];
  EXPECT_EQ(conductor.name, "Tamborix");
  // A track without notes is still returned by the import, with its name but without a channel.
  EXPECT_TRUE(conductor.notes.empty());
  EXPECT_EQ(conductor.channel, std::nullopt);
  const auto& drums = r->tracks[1];
  EXPECT_EQ(drums.name, "Drums");
  EXPECT_EQ(drums.channel, 9);
  EXPECT_TRUE(drums.is_drum);
  // The importer reports a program just where the file has a program change, and the exported drum
  // track has none.
  EXPECT_EQ(drums.program, std::nullopt);
  // 107 BPM is not recovered exactly, because the file stores whole microseconds: 560747.66 became
  // 560748. The importer does the same division, so exact equality holds.
  EXPECT_EQ(r->initial_bpm, 60000000.0 / 560748.0);
  EXPECT_EQ(r->initial_numerator, 6);
  EXPECT_EQ(r->initial_denominator, 8);

  // Keys map back to pieces; side stick comes back as rimshot. Times agree to
  // within a tick (480 per quarter at about 107 BPM, so about 1.2 ms).
  const struct {
    // The order follows the importer's sort by start and then key: at 500 ms the side stick (key
    // 37) comes before the closed hat (key 42), as in the score.
    double start_ms;
    DrumKitPiece piece;
    DrumArticulation articulation;
  } want[] = {{0, DrumKitPiece::kick, DrumArticulation::normal},
              {500, DrumKitPiece::snare, DrumArticulation::rimshot},
              {500, DrumKitPiece::closed_hat, DrumArticulation::normal},
              {1000, DrumKitPiece::ride, DrumArticulation::bell}};
  // The loop below indexes four notes, so a different count has to stop the test here.
  ASSERT_EQ(drums.notes.size(), 4U);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& n = drums.notes[i];
    EXPECT_NEAR(n.start_seconds * 1000.0, want[i].start_ms, 1.2) << i;
    EXPECT_EQ(n.velocity, 100);
    EXPECT_EQ(midi_core::gm_drums::piece_for_note(n.key), std::pair(want[i].piece, want[i].articulation)) << i;
  }
  // This is the closed hat: its 40 ms become 34 ticks, from 428 to 462, or about 39.7 ms.
  EXPECT_NEAR(drums.notes[2].duration_seconds, 0.040, 0.0012);
  // 6/8 bars at the written tempo cover the 4 s score's last note.
  EXPECT_FALSE(r->bars.empty());
  // The bars follow the notes, not the 4 s length of the score. A 6/8 bar is 1440 ticks, about
  // 1.68 s, so the first one already reaches past the last note, which ends near 1.09 s.
  EXPECT_GT(r->bars.back().end_seconds, drums.notes.back().start_seconds);
}

}  // namespace
