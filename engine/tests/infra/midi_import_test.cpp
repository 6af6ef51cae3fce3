// Standard MIDI Files built byte by byte become drum scores: which channels
// count, how keys and velocities map, ids, tempo, metre and length.

#include "engine/infra/midi/import.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "smf_bytes.hpp"
#include "../support/temp_folder.hpp"

namespace {

using namespace midi_test;
using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;
using engine::infra::midi::import_midi_file;
using engine::infra::midi::midi_to_score;

// Files without a tempo event are read at 120 BPM, so 480 ticks last 500 ms and 240 ticks 250 ms.
constexpr std::uint16_t kDivision = 480;  // at 120 BPM a tick is 1/960 s

// One note: on at `start` ticks, off `length` ticks later.
Bytes note(std::uint32_t start, std::uint32_t length, std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) {
  // Both times are deltas, so `start` counts from the previous event in the track, not from its
  // beginning. Notes joined with cat() therefore follow one another: a second note(0, 240, ...)
  // starts where the first one ends.
  return cat({on(start, channel, key, velocity), off(length, channel, key)});
}

// A failed conversion is recorded without stopping the test, and an empty score comes back.
// Callers that index into the events should check their number first.
drum_score::DrumScore convert(const Bytes& file) {
  auto score = midi_to_score(file, "t");
  EXPECT_TRUE(score.has_value()) << score.error().to_string();
  return score.value_or(drum_score::DrumScore{});
}

TEST(MidiImportScore, PrefersChannelTenAndNamesHitsByRecordAndNote) {
  // Track 0 holds a melody on channel 1 (key 38 would be a snare on the drum
  // channel) and drums on channel 10: two records. Track 1 is drums again.
  const Bytes file = smf_file(1, kDivision,
                              {cat({note(0, 240, 0, 38, 90), note(0, 240, 9, 36, 100), note(0, 240, 9, 39, 100),
                                    note(0, 240, 9, 42, 80), kEndOfTrack}),
                               cat({note(960, 120, 9, 38, 70), kEndOfTrack})});
  // Channels are numbered from 0 in the bytes, so 9 is channel 10. The melody takes record 0 and
  // is dropped, the drums of track 0 are record 1 and those of track 1 are record 2.
  const auto score = convert(file);
  std::vector<std::string> ids;
  for (const auto& e : score.events) ids.push_back(e.id);
  // Key 39 (hand clap) is skipped but uses up index 1 of its record.
  EXPECT_EQ(ids, (std::vector<std::string>{"midi-1-0", "midi-1-2", "midi-2-0"}));
  EXPECT_EQ(score.events[0].piece, DrumKitPiece::kick);
  EXPECT_EQ(score.events[1].piece, DrumKitPiece::closed_hat);
  EXPECT_EQ(score.events[2].piece, DrumKitPiece::snare);
  // Each track counts time from its own start: 960 ticks are two quarters of 500 ms, whatever
  // track 0 holds.
  EXPECT_EQ(score.events[2].timestampMs, 1000u);
  for (const auto& e : score.events) {
    EXPECT_EQ(e.source, drum_score::DrumEventSource::midi);
    EXPECT_EQ(e.confidence, 1.0F);
  }
}

TEST(MidiImportScore, WithoutChannelTenEveryChannelCounts) {
  const Bytes file = smf_file(1, kDivision,
                              {cat({note(0, 240, 0, 36, 100), note(0, 240, 0, 70, 100), kEndOfTrack}),
                               cat({note(480, 240, 2, 46, 100), kEndOfTrack})});
  const auto score = convert(file);
  // Key 70 gives no hit, so three notes become two events. Each track holds a single channel and
  // so makes one record, which gives the ids midi-0 and midi-1.
  ASSERT_EQ(score.events.size(), 2u);
  EXPECT_EQ(score.events[0].id, "midi-0-0");
  EXPECT_EQ(score.events[1].id, "midi-1-0");
  EXPECT_EQ(score.events[1].piece, DrumKitPiece::open_hat);
}

TEST(MidiImportScore, KeysAndVelocitiesGivePieceAndArticulation) {
  struct Case {
    std::uint8_t key;
    std::uint8_t velocity;
    DrumKitPiece piece;
    DrumArticulation articulation;
  };
  // Velocities up to 45 give a ghost, 46 to 111 a normal hit and 112 upwards an accent; the kick
  // rows sit on both sides of each limit. They begin at 1 because a note-on of velocity 0 means
  // note-off in MIDI.
  const Case cases[] = {
      {36, 1, DrumKitPiece::kick, DrumArticulation::ghost},
      {36, 45, DrumKitPiece::kick, DrumArticulation::ghost},
      {36, 46, DrumKitPiece::kick, DrumArticulation::normal},
      {36, 111, DrumKitPiece::kick, DrumArticulation::normal},
      {36, 112, DrumKitPiece::kick, DrumArticulation::accent},
      {36, 127, DrumKitPiece::kick, DrumArticulation::accent},
      // Articulations of the key itself survive any velocity.
      {37, 20, DrumKitPiece::snare, DrumArticulation::rimshot},
      {37, 127, DrumKitPiece::snare, DrumArticulation::rimshot},
      {53, 20, DrumKitPiece::ride, DrumArticulation::bell},
      {53, 120, DrumKitPiece::ride, DrumArticulation::bell},
      {44, 90, DrumKitPiece::pedal_hat, DrumArticulation::normal},
      {49, 90, DrumKitPiece::crash, DrumArticulation::normal},
      {51, 90, DrumKitPiece::ride, DrumArticulation::normal},
      {45, 90, DrumKitPiece::low_tom, DrumArticulation::normal},
      {47, 90, DrumKitPiece::mid_tom, DrumArticulation::normal},
      {50, 90, DrumKitPiece::high_tom, DrumArticulation::normal},
  };
  for (const Case& c : cases) {
    const auto score = convert(smf_file(0, kDivision, {cat({note(0, 240, 9, c.key, c.velocity), kEndOfTrack})}));
    // Must be fatal, since the next line takes the first event.
    ASSERT_EQ(score.events.size(), 1u);
    const auto& hit = score.events[0];
    EXPECT_EQ(hit.piece, c.piece) << int(c.key) << "/" << int(c.velocity);
    EXPECT_EQ(hit.articulation, c.articulation) << int(c.key) << "/" << int(c.velocity);
    EXPECT_EQ(hit.velocity, c.velocity);
  }
}

TEST(MidiImportScore, TempoMetreAndLength) {
  struct Case {
    std::uint8_t numerator;
    std::uint8_t exponent;
    drum_score::TimeSignature want;
  };
  // 100 BPM: 600000 us per quarter; a quarter is 600 ms.
  const Case cases[] = {{7, 3, {7, 8}}, {3, 2, {3, 4}}, {6, 3, {6, 8}}};
  for (const Case& c : cases) {
    const Bytes file = smf_file(
        0, kDivision,
        {cat({tempo(0, 600000), metre(0, c.numerator, c.exponent), note(0, 480, 9, 36, 100), note(960, 240, 9, 38, 100),
              kEndOfTrack})});
    const auto score = convert(file);
    EXPECT_EQ(score.timeSignature, c.want);
    EXPECT_FLOAT_EQ(score.tempoBpm, 100.0F);
    ASSERT_EQ(score.events.size(), 2u);
    EXPECT_EQ(score.events[0].durationMs, 600u);
    // Three quarters of 600 ms.
    EXPECT_EQ(score.events[1].timestampMs, 1800u);  // 480 + 960 ticks
    // The score ends with its last note: 1800 ms plus 240 ticks, which are 300 ms at this tempo.
    EXPECT_EQ(score.durationMs, 2100u);
  }
}

TEST(MidiImportScore, NotesOfNoLengthLastOneMillisecond) {
  // At 120 BPM and 480 ticks a beat one tick is 1.04 ms.
  const auto score = convert(smf_file(0, kDivision, {cat({note(1, 0, 9, 36, 100), kEndOfTrack})}));
  ASSERT_EQ(score.events.size(), 1u);
  EXPECT_EQ(score.events[0].timestampMs, 1u);
  EXPECT_EQ(score.events[0].durationMs, 1u);
  EXPECT_EQ(score.durationMs, 2u);
}

TEST(MidiImportScore, RefusesFilesWithoutKitNotesOrInvalidBytes) {
  // The file is well formed, but key 81 on the drum channel maps to no kit piece. Having no hits
  // at all is an error, not an empty score.
  const Bytes melody = smf_file(0, kDivision, {cat({note(0, 240, 0, 60, 100), note(0, 240, 9, 81, 100), kEndOfTrack})});
  auto none = midi_to_score(melody, "t");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().to_string(), "MIDI drum import failed: the MIDI file contains no recognizable GM drum events");

  auto garbage = midi_to_score(text("RIFF not a midi file"), "t");
  ASSERT_FALSE(garbage.has_value());
  // Compares the prefix alone, leaving the parser free to word the rest.
  EXPECT_TRUE(garbage.error().to_string().starts_with("MIDI drum import failed: midi parse failed: ")) <<
      garbage.error().to_string();
}

// Gives file tests a folder to work in; write() puts bytes there and returns the path to import.
class MidiImportFile : public temp_folder::Fixture {
 protected:
  MidiImportFile() : Fixture("midi-import") {}
  std::filesystem::path write(std::string_view name, const Bytes& bytes) {
    const auto path = dir_ / name;
    // Binary mode keeps the bytes as they are; text mode on Windows would expand each 0x0A to two
    // bytes. The stream closes when write() returns, so the data is in the file before a test
    // imports it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

TEST_F(MidiImportFile, TitleComesFromTheFileName) {
  const auto path = write("song.mid", smf_file(0, kDivision, {cat({note(0, 240, 9, 36, 100), kEndOfTrack})}));
  auto score = import_midi_file(path);
  ASSERT_TRUE(score.has_value()) << score.error();
  // The extension is left out of the title.
  EXPECT_EQ(score->title, "song");
  EXPECT_EQ(score->events.size(), 1u);
}

TEST_F(MidiImportFile, FailuresCarryBothPrefixes) {
  auto missing = import_midi_file(dir_ / "missing.mid");
  ASSERT_FALSE(missing.has_value());
  // A file that can't be read gets this prefix, while one that is read but not converted gets
  // "MIDI import failed: " in front of the converter's own message.
  EXPECT_EQ(missing.error(), "Could not read MIDI file: No such file or directory");

  // A folder exists but can't be read as a file. The system's reason may differ between platforms,
  // so the prefix alone is compared.
  auto folder = import_midi_file(dir_);
  ASSERT_FALSE(folder.has_value());
  EXPECT_TRUE(folder.error().starts_with("Could not read MIDI file: ")) << folder.error();

  // A valid file whose one track holds nothing but its end marker.
  const auto empty = write("empty.mid", smf_file(0, kDivision, {kEndOfTrack}));
  EXPECT_EQ(import_midi_file(empty).error(),
            "MIDI import failed: MIDI drum import failed: the MIDI file contains no recognizable GM drum events");

  // 21601 s at 120 BPM, 96 ticks a beat: past the six hours a score may last.
  const auto long_file = write("long.mid", smf_file(0, 96, {cat({note(4147392, 10, 9, 36, 100), kEndOfTrack})}));
  EXPECT_EQ(import_midi_file(long_file).error(),
            "MIDI import failed: MIDI drum import failed: midi parse failed: SMF notes end past the 6-hour limit of a "
            "drum score");
}

}  // namespace
