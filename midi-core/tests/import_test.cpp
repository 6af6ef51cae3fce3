/*
 * Checks how Standard MIDI File bytes become timed notes, tempo, metre and bars, and which files
 * are refused with which message. A test builds its input with the byte helpers, runs it through
 * import_ok or import_error, and compares results in seconds. Tick pairing, the percussion table
 * and error text are also tested directly, without a file around them. At 480 ticks per quarter
 * and the default 120 BPM, 960 ticks last one second, so the expected times are tick counts
 * divided by 960 until a tempo event changes the rate.
 */
#include "midi_core/import.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "smf_bytes.hpp"

namespace {

using namespace midi_test;
using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;
using midi_core::ImportedNote;
using midi_core::SmfImport;

// Uses EXPECT_TRUE because gtest's fatal assertions need a function returning void. After a failed
// import it hands back an empty SmfImport, so callers check the track count before they index into
// tracks.
SmfImport import_ok(const Bytes& file) {
  auto r = midi_core::parse::import_smf(file);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r ? std::move(*r) : SmfImport{};
}

// Success yields the word "imported", which matches no expected message, so a file that should be
// refused but is accepted fails the comparison and shows why.
std::string import_error(const Bytes& file) {
  const auto r = midi_core::parse::import_smf(file);
  return r ? std::string("imported") : r.error();
}

// One track at 480 ticks per quarter and the default tempo.
SmfImport import_track(const Bytes& body) { return import_ok(smf_file(0, 480, {body})); }

// The note lasts 240 ticks, and 240 / 960 is 0.25 s. Channel numbers count from 0, so channel 9 is
// the one marked as drums. With no program change the program stays nullopt instead of becoming 0.
TEST(MidiImport, FormatZeroDrumTrack) {
  const auto r = import_track(cat({name(0, "Beat"), on(0, 9, 36, 100), off(240, 9, 36), end_of_track(240)}));
  ASSERT_EQ(r.tracks.size(), 1U);
  const auto& t = r.tracks[0];
  EXPECT_TRUE(t.is_drum);
  EXPECT_EQ(t.channel, 9);
  EXPECT_EQ(t.name, "Beat");
  EXPECT_EQ(t.program, std::nullopt);
  EXPECT_EQ(t.notes, (std::vector<ImportedNote>{{0.0, 0.25, 36, 100}}));
  EXPECT_EQ(r.initial_bpm, 120.0);
  EXPECT_EQ(r.initial_numerator, 4);
  EXPECT_EQ(r.initial_denominator, 4);
  // Notes end at 0.25 s: one bar of 2 s covers them.
  ASSERT_EQ(r.bars.size(), 1U);
  EXPECT_EQ(r.bars[0], (midi_core::GridBar{1, 0.0, 2.0}));
}

// A tempo in the first track must apply to the others. 250000 microseconds per quarter is 240 BPM,
// so 480 ticks take 0.25 s instead of 0.5 s. The note on channel 1 is never released and ends at
// its own track's end, tick 960, which is 0.5 s. The track without notes still gives an entry,
// with neither channel nor program.
TEST(MidiImport, FormatOneConductorTrackTimesTheOthers) {
  const auto r = import_ok(smf_file(1, 480,
                                    {cat({name(0, "Tempo"), tempo(0, 250000), metre(0, 3, 2), end_of_track(0)}),
                                     cat({on(480, 9, 38, 90), off(480, 9, 38), end_of_track(0)}),
                                     cat({name(0, "Bass"), on(0, 1, 40, 70), end_of_track(960)})}));
  ASSERT_EQ(r.tracks.size(), 3U);
  EXPECT_TRUE(r.tracks[0].notes.empty());
  EXPECT_EQ(r.tracks[0].channel, std::nullopt);
  EXPECT_EQ(r.tracks[0].program, std::nullopt);
  EXPECT_FALSE(r.tracks[0].is_drum);
  EXPECT_EQ(r.tracks[0].name, "Tempo");
  EXPECT_EQ(r.tracks[1].notes, (std::vector<ImportedNote>{{0.25, 0.25, 38, 90}}));
  EXPECT_EQ(r.tracks[1].name, std::nullopt);
  EXPECT_FALSE(r.tracks[2].is_drum);
  EXPECT_EQ(r.tracks[2].channel, 1);
  EXPECT_EQ(r.tracks[2].notes, (std::vector<ImportedNote>{{0.0, 0.5, 40, 70}}));
  EXPECT_EQ(r.initial_bpm, 240.0);
  EXPECT_EQ(r.initial_numerator, 3);
  EXPECT_EQ(r.initial_denominator, 4);
  // 3/4 at 240 BPM: 0.75 s bars; the notes end at 0.5 s.
  ASSERT_EQ(r.bars.size(), 1U);
  EXPECT_EQ(r.bars[0].end_seconds, 0.75);
}

// Each body is a single track on channel 9, and the expected notes are {start, duration, key,
// velocity} in seconds. Notes are ordered by start, then key, then the order in which they ended.
TEST(MidiImport, NotePairing) {
  const struct {
    const char* what;
    Bytes body;
    std::vector<ImportedNote> want;
  } cases[] = {
      {"zero-velocity note-on ends a note", cat({on(0, 9, 38, 100), on(240, 9, 38, 0)}), {{0.0, 0.25, 38, 100}}},
      {"re-struck key ends the earlier note",
       cat({on(0, 9, 42, 80), on(120, 9, 42, 90), off(120, 9, 42)}),
       {{0.0, 0.125, 42, 80}, {0.125, 0.125, 42, 90}}},
      {"note-off without a note is ignored",
       cat({off(0, 9, 36), on(0, 9, 36, 10), off(480, 9, 36), off(0, 9, 36)}),
       {{0.0, 0.5, 36, 10}}},
      {"unreleased note ends with its track", cat({on(0, 9, 49, 127), end_of_track(960)}), {{0.0, 1.0, 49, 127}}},
      {"unreleased note without end of track", cat({on(0, 9, 49, 127), program(480, 9, 1)}), {{0.0, 0.5, 49, 127}}},
      {"on and off at one tick", cat({on(100, 9, 36, 64), off(0, 9, 36)}), {{100.0 / 960.0, 0.0, 36, 64}}},
      {"one tick sorts by key",
       cat({on(0, 9, 46, 50), on(0, 9, 36, 60), off(10, 9, 46), off(0, 9, 36)}),
       {{0.0, 10.0 / 960.0, 36, 60}, {0.0, 10.0 / 960.0, 46, 50}}},
      {"equal start and key keep the order they ended",
       cat({on(0, 9, 36, 1), on(0, 9, 36, 2), off(96, 9, 36)}),
       {{0.0, 0.0, 36, 1}, {0.0, 0.1, 36, 2}}},
      {"other messages are ignored",
       cat({Bytes{0x00, 0xB9, 0x07, 0x64, 0x00, 0xE9, 0x00, 0x40, 0x00, 0xA9, 36, 5, 0x00, 0xD9, 5, 0x00, 0xF0, 0x01,
                  0xF7},
            on(0, 9, 36, 64), off(480, 9, 36)}),
       {{0.0, 0.5, 36, 64}}},
  };
  // The bodies here may lack an end-of-track event; a held note then ends at the last event's
  // tick. A program change at tick 480 thus closes a note from tick 0 after 0.5 s.
  for (const auto& c : cases) {
    const auto r = import_track(c.body);
    ASSERT_EQ(r.tracks.size(), 1U) << c.what;
    EXPECT_EQ(r.tracks[0].notes, c.want) << c.what;
  }
}

// One file track splits into one imported track per channel that has a sounding note-on. The order
// follows the first such note-on, not the channel number or the first program change: channel 9
// comes before channel 2 although channel 2's program change is read earlier. The first program
// set on a channel is kept, so 33 is not replaced by 34, and both resulting tracks share the first
// name.
TEST(MidiImport, ChannelsAndPrograms) {
  const auto r = import_track(
      cat({name(0, "Band"), name(0, "Ignored"), program(0, 2, 33), off(0, 5, 40),  // only a note-off on channel 5
           on(0, 7, 60, 0),                                                        // only a zero-velocity note-on on 7
           on(0, 9, 36, 100), on(0, 2, 45, 80), off(240, 9, 36), off(0, 2, 45), program(0, 9, 25), program(0, 9, 26),
           program(0, 2, 34), end_of_track(0)}));
  ASSERT_EQ(r.tracks.size(), 2U);
  EXPECT_EQ(r.tracks[0].channel, 9);
  EXPECT_TRUE(r.tracks[0].is_drum);
  EXPECT_EQ(r.tracks[0].program, 25);  // set after the notes; the second change does not replace it
  EXPECT_EQ(r.tracks[1].channel, 2);
  EXPECT_FALSE(r.tracks[1].is_drum);
  EXPECT_EQ(r.tracks[1].program, 33);
  for (const auto& t : r.tracks) EXPECT_EQ(t.name, "Band");
}

// The valid pair C3 A9 passes through unchanged, while the lone FF becomes the replacement
// character U+FFFD, encoded as EF BF BD. The track has no notes, so the name is read from its
// placeholder entry.
TEST(MidiImport, TrackNameIsLossyUtf8) {
  const auto r = import_track(meta(0, 0x03, {'K', 0xC3, 0xA9, 0xFF, 'y'}));
  EXPECT_EQ(r.tracks[0].name, "K\xC3\xA9\xEF\xBF\xBDy");
}

// The opening tempo and metre come from events at tick 0 in either track, and the last one in
// track order wins there. BPM is 60000000 divided by the tempo value, so 400000 gives 150. The
// denominator is 2 to the power of the exponent, capped at 128: exponent 3 gives 8, while 7 and 9
// both give 128. A numerator of 0 discards the whole event, so its exponent 3 does not leave a
// denominator of 8.
TEST(MidiImport, TempoAndMetreEvents) {
  const struct {
    const char* what;
    Bytes first, second;
    double bpm;
    std::uint8_t numerator, denominator;
  } cases[] = {
      {"tempo of 0 is skipped", tempo(0, 0), {}, 120.0, 4, 4},
      {"tempo at tick 0 in the second track", {}, tempo(0, 400000), 150.0, 4, 4},
      {"later track wins at one tick", tempo(0, 600000), tempo(0, 400000), 150.0, 4, 4},
      {"tempo at tick 10 leaves the opening tempo", tempo(10, 400000), {}, 120.0, 4, 4},
      {"numerator 0 is 4/4", metre(0, 0, 3), {}, 120.0, 4, 4},
      {"exponent 9 is 128", metre(0, 5, 9), {}, 120.0, 5, 128},
      {"exponent 7 is 128", metre(0, 7, 7), {}, 120.0, 7, 128},
      {"exponent 0 is 1", metre(0, 2, 0), {}, 120.0, 2, 1},
      {"later metre at one tick", cat({metre(0, 3, 2), metre(0, 6, 3)}), {}, 120.0, 6, 8},
  };
  for (const auto& c : cases) {
    // An unset body is an empty track chunk, which imports without an end-of-track event, so a
    // case only spells out the track it is about.
    const auto r = import_ok(smf_file(1, 480, {c.first, c.second}));
    EXPECT_EQ(r.initial_bpm, c.bpm) << c.what;
    EXPECT_EQ(r.initial_numerator, c.numerator) << c.what;
    EXPECT_EQ(r.initial_denominator, c.denominator) << c.what;
  }
}

// Time must be added up segment by segment. The first 960 ticks at 120 BPM take 1.0 s, and the
// next 480 at 240 BPM take 0.25 s, so the note starts at 1.25 s. Its own 480 ticks last another
// 0.25 s. Using one tempo for the whole file would give 1.5 s or 0.75 s as the start.
TEST(MidiImport, LateTempoChangeTimesLaterNotes) {
  const auto r = import_ok(smf_file(1, 480, {cat({tempo(960, 250000)}), cat({on(1440, 9, 36, 1), off(480, 9, 36)})}));
  EXPECT_EQ(r.tracks[1].notes, (std::vector<ImportedNote>{{1.25, 0.25, 36, 1}}));
}

// A header that declares zero tracks is accepted. The result has no tracks or bars but still
// carries the default 120 BPM and 4/4.
TEST(MidiImport, FileWithoutTracks) {
  const auto r = import_ok(header(1, 0, 480));
  EXPECT_TRUE(r.tracks.empty());
  EXPECT_TRUE(r.bars.empty());
  EXPECT_EQ(r.initial_bpm, 120.0);
  EXPECT_EQ(r.initial_numerator, 4);
  EXPECT_EQ(r.initial_denominator, 4);
}

// 65535 is the largest count the 16-bit header field can hold. Each empty chunk becomes one
// placeholder track, and without notes no bar grid is built.
TEST(MidiImport, ManyEmptyTracksGivePlaceholders) {
  Bytes file = header(1, 65535, 96);
  const Bytes empty_track = chunk("MTrk", {});
  // Appends in place, because joining with cat would copy the growing file on each of the 65535
  // rounds.
  for (int i = 0; i < 65535; ++i) file.insert(file.end(), empty_track.begin(), empty_track.end());
  const auto r = import_ok(file);
  EXPECT_EQ(r.tracks.size(), 65535U);
  EXPECT_TRUE(r.bars.empty());
}

// The messages are compared in full, so a change of wording in the importer must be made here too.
// In a timecode division the high byte is the negated frame rate and the low byte the subframes:
// 0xE728 is -25 and 40. Reader errors carry the prefix "invalid SMF data: ", while refusals by the
// importer itself do not.
TEST(MidiImport, RefusedFiles) {
  const struct {
    const char* what;
    Bytes file;
    const char* want;
  } cases[] = {
      {"format 2", smf_file(2, 480, {kEndOfTrack}),
       "SMF format 2 (sequential independent tracks) is not supported; re-export as format 0 or 1"},
      {"SMPTE 25 fps", smf_file(1, 0xE728, {kEndOfTrack}),
       "SMPTE timecode division (Fps25, 40 subframes) is not supported; only metrical ticks-per-beat files can be "
       "imported"},
      {"SMPTE 30 fps", smf_file(0, 0xE200, {}),
       "SMPTE timecode division (Fps30, 0 subframes) is not supported; only metrical ticks-per-beat files can be "
       "imported"},
      {"zero ticks per beat", smf_file(1, 0, {kEndOfTrack}), "metrical division declares zero ticks per beat"},
      {"truncated", Bytes{'M', 'T', 'h', 'd', 0, 0}, "invalid SMF data: malformed midi: truncated header chunk"},
      {"not midi", text("hello world, this is not midi"),
       "invalid SMF data: invalid midi: file does not start with an MThd header"},
      {"zero-length", {}, "invalid SMF data: invalid midi: file does not start with an MThd header"},
      {"oversized track", cat({header(0, 1, 480), text("MTrk"), be32(0x7FFFFFFF), kEndOfTrack}),
       "invalid SMF data: malformed midi: chunk length exceeds the file"},
  };
  for (const auto& c : cases) EXPECT_EQ(import_error(c.file), c.want) << c.what;
}

// The limit is inclusive: a note ending at exactly 21600 s passes and one a second later is
// refused. A 4/4 bar lasts 4 s at this tempo, so 21600 / 4 gives the 5400 bars.
TEST(MidiImport, NotesPastSixHoursAreRefused) {
  // One second per tick at one tick per quarter: the tick of the note end is its second.
  const auto file = [](std::uint32_t end_tick) {
    return smf_file(1, 1, {cat({tempo(0, 1000000), on(0, 9, 36, 100), off(end_tick, 9, 36)})});
  };
  const auto at_limit = import_ok(file(21600));
  ASSERT_EQ(at_limit.tracks.size(), 1U);
  EXPECT_EQ(at_limit.tracks[0].notes[0].duration_seconds, 21600.0);
  EXPECT_EQ(at_limit.bars.size(), 5400U);
  EXPECT_EQ(import_error(file(21601)), "SMF notes end past the 6-hour limit of a drum score");
  // The longest delta at the slowest tempo, never released.
  EXPECT_EQ(import_error(smf_file(0, 1, {cat({tempo(0, 16777215), on(0, 9, 36, 1), end_of_track(0x0FFFFFFF)})})),
            "SMF notes end past the 6-hour limit of a drum score");
}

// Builds the track by hand because a delta of 0xFFFFFFFF does not fit a four-byte file delta.
// Ticks must add up in 64 bits: 5 + 0xFFFFFFFF would wrap to 4 in 32 bits, putting the end before
// the start. Key 60 has no note-off and so ends at the track's last tick. Channel 3 comes first
// because its note-on does.
TEST(MidiExtraction, PairsInTicks) {
  namespace smf = midi_core::smf;
  smf::Track t;
  t.events = {smf::Event::channel_message(5, smf::EventKind::NoteOn, 3, 64, 99),
              smf::Event::channel_message(0, smf::EventKind::NoteOn, 0, 60, 98),
              smf::Event::channel_message(0xFFFFFFFF, smf::EventKind::NoteOff, 3, 64, 0)};
  const auto entries = midi_core::extraction::extract_track(t);
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0].channel, 3);
  EXPECT_EQ(entries[0].notes, (std::vector<midi_core::extraction::TickNote>{{5, 5 + 0xFFFFFFFFULL, 64, 99}}));
  EXPECT_EQ(entries[1].channel, 0);
  EXPECT_EQ(entries[1].notes, (std::vector<midi_core::extraction::TickNote>{{5, 5 + 0xFFFFFFFFULL, 60, 98}}));

  // A track without events still gives one entry, with channel and name unset.
  const auto placeholder = midi_core::extraction::extract_track(smf::Track{});
  ASSERT_EQ(placeholder.size(), 1U);
  EXPECT_TRUE(placeholder[0].notes.empty());
  EXPECT_EQ(placeholder[0].channel, std::nullopt);
  EXPECT_EQ(placeholder[0].name, std::nullopt);
}

// Covers the full range of a byte: the rows list keys 35 to 59, including those that map to
// nothing, and the loop below demands no mapping elsewhere.
TEST(MidiGmDrums, PercussionTable) {
  using P = DrumKitPiece;
  using A = DrumArticulation;
  struct Row {
    std::uint8_t key;
    std::optional<std::pair<P, A>> want;
  };
  const std::optional<std::pair<P, A>> none;
  const auto n = [](P p) { return std::optional(std::pair(p, A::normal)); };
  const Row rows[] = {
      {35, n(P::kick)},
      {36, n(P::kick)},
      {37, std::pair(P::snare, A::rimshot)},
      {38, n(P::snare)},
      {39, none},
      {40, n(P::snare)},
      {41, n(P::low_tom)},
      {42, n(P::closed_hat)},
      {43, n(P::low_tom)},
      {44, n(P::pedal_hat)},
      {45, n(P::low_tom)},
      {46, n(P::open_hat)},
      {47, n(P::mid_tom)},
      {48, n(P::high_tom)},
      {49, n(P::crash)},
      {50, n(P::high_tom)},
      {51, n(P::ride)},
      {52, none},
      {53, std::pair(P::ride, A::bell)},
      {54, none},
      {55, n(P::crash)},
      {56, none},
      {57, n(P::crash)},
      {58, none},
      {59, n(P::ride)},
  };
  for (const Row& r : rows) EXPECT_EQ(midi_core::gm_drums::piece_for_note(r.key), r.want) << int(r.key);
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would never
  // end.
  for (int key = 0; key < 256; ++key) {
    if (key < 35 || key > 59) {
      EXPECT_EQ(midi_core::gm_drums::piece_for_note(std::uint8_t(key)), none) << key;
    }
  }
}

// The kind of error decides the prefix, and the given message follows unchanged.
TEST(MidiImport, ErrorDisplay) {
  EXPECT_EQ(midi_core::MidiParseError::parse("metrical division declares zero ticks per beat").to_string(),
            "midi parse failed: metrical division declares zero ticks per beat");
  EXPECT_EQ(midi_core::MidiParseError::io("No such file").to_string(), "io error: No such file");
}

}  // namespace
