/*
 * Tests the Standard MIDI File reader and writer at byte level, before any notion of seconds or
 * paired notes. Valid files are read into a header and tracks of events, which are compared as
 * plain fields or as payload bytes. Broken files must give one exact error message. The writer is
 * checked against handwritten bytes, and its output is then read back. Event payloads are views
 * into the file's bytes, so a test keeps that buffer alive for as long as it looks at them.
 */
#include "midi_core/smf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "smf_bytes.hpp"

namespace {

using namespace midi_test;
namespace smf = midi_core::smf;
using smf::EventKind;

// An accepted file yields "parsed", which equals no expected message, so wrongly accepted input
// shows up as a mismatch.
std::string read_error(const Bytes& b) {
  const auto r = smf::read(b);
  return r ? std::string("parsed") : r.error().to_string();
}

// Returns an empty track when reading fails or the track count is not one, so callers that compare
// events fail there instead of indexing out of range.
smf::Track only_track(const Bytes& body) {
  const Bytes file = smf_file(0, 480, {body});
  auto r = smf::read(file);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
  if (!r || r->tracks.size() != 1) return {};
  // The events view into `file`; keep only the fields, not the payload.
  smf::Track t = r->tracks[0];
  // The buffer dies with this function, so payload views kept in the returned copy would dangle.
  for (auto& e : t.events) e.data = {};
  return t;
}

// An event without its payload. For a meta event a holds the type, and for messages with one data
// byte b stays 0. The defaulted comparison lets gtest compare whole vectors.
struct Plain {
  std::uint32_t delta;
  EventKind kind;
  std::uint8_t channel, a, b;
  bool operator==(const Plain&) const = default;
};
std::vector<Plain> plain(const smf::Track& t) {
  std::vector<Plain> out;
  for (const auto& e : t.events) out.push_back({e.delta, e.kind, e.channel, e.a, e.b});
  return out;
}

// The top bit of the division selects the timing kind, which makes 0x7FFF the largest metrical
// value. In timecode the high byte is a negated frame rate: 0xE8 is -24 and 0x50 is 80 subframes.
// The headers are compared whole, so the fields of the kind not in use must hold their defaults:
// Fps24 and 0 subframes for metrical, 0 ticks for timecode. Zero ticks per beat is accepted here;
// refusing it is left to the import.
TEST(MidiReader, Header) {
  const struct {
    std::uint16_t format, division;
    smf::Header want;
  } cases[] = {
      {0, 480, {smf::Format::SingleTrack, {smf::Timing::Kind::Metrical, 480, smf::Fps::Fps24, 0}}},
      {1, 96, {smf::Format::Parallel, {smf::Timing::Kind::Metrical, 96, smf::Fps::Fps24, 0}}},
      {2, 0x7FFF, {smf::Format::Sequential, {smf::Timing::Kind::Metrical, 32767, smf::Fps::Fps24, 0}}},
      {1, 0, {smf::Format::Parallel, {smf::Timing::Kind::Metrical, 0, smf::Fps::Fps24, 0}}},
      {1, 0xE728, {smf::Format::Parallel, {smf::Timing::Kind::Timecode, 0, smf::Fps::Fps25, 40}}},
      {1, 0xE850, {smf::Format::Parallel, {smf::Timing::Kind::Timecode, 0, smf::Fps::Fps24, 80}}},
      {1, 0xE304, {smf::Format::Parallel, {smf::Timing::Kind::Timecode, 0, smf::Fps::Fps29, 4}}},
      {1, 0xE201, {smf::Format::Parallel, {smf::Timing::Kind::Timecode, 0, smf::Fps::Fps30, 1}}},
  };
  for (const auto& c : cases) {
    const auto r = smf::read(smf_file(c.format, c.division, {kEndOfTrack}));
    ASSERT_TRUE(r.has_value()) << c.division;
    EXPECT_EQ(r->header, c.want) << c.division;
    EXPECT_EQ(r->tracks.size(), 1U);
  }
}

// Written as raw bytes because the event helpers put a status byte on each event and so can't
// produce running status. Channels in the events count from 0, so status 0x99 is channel 9, called
// 10 in the byte notes. After C3 the bytes 00 06 are a delta and a single data byte, so the reader
// must know how many data bytes the remembered status takes.
TEST(MidiReader, EveryChannelMessageWithRunningStatus) {
  const Bytes body = {0x00, 0x99, 0x24, 0x64,  // note-on ch 10
                      0x10, 0x26, 0x50,        // running status
                      0x00, 0x83, 0x3C, 0x40,  // note-off ch 4
                      0x00, 0xA1, 0x3C, 0x11,  // poly aftertouch
                      0x00, 0xB2, 0x07, 0x64,  // controller
                      0x00, 0xC3, 0x05,        // program change: one data byte
                      0x00, 0x06,              // running program change
                      0x00, 0xD4, 0x22,        // channel aftertouch
                      0x00, 0xEF, 0x00, 0x40,  // pitch bend
                      0x00, 0xFF, 0x2F, 0x00};
  const std::vector<Plain> want = {
      {0, EventKind::NoteOn, 9, 0x24, 0x64},     {0x10, EventKind::NoteOn, 9, 0x26, 0x50},
      {0, EventKind::NoteOff, 3, 0x3C, 0x40},    {0, EventKind::PolyAftertouch, 1, 0x3C, 0x11},
      {0, EventKind::Controller, 2, 0x07, 0x64}, {0, EventKind::ProgramChange, 3, 5, 0},
      {0, EventKind::ProgramChange, 3, 6, 0},    {0, EventKind::ChannelAftertouch, 4, 0x22, 0},
      {0, EventKind::PitchBend, 15, 0x00, 0x40}, {0, EventKind::Meta, 0, 0x2F, 0},
  };
  EXPECT_EQ(plain(only_track(body)), want);
}

// A payload leaves out the length bytes but keeps what follows them, including the closing F7 of a
// sysex. The note-on after the end-of-track event must not appear, which is why seven events are
// expected.
TEST(MidiReader, SysExEscapeAndMetaPayloads) {
  const Bytes file = smf_file(
      1, 480, {{0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7,                                      // sysex
                0x05, 0xF7, 0x02, 0xF3, 0x01,                                            // escape
                0x00, 0xFF, 0x03, 0x03, 'K',  'i',  't',                                 // track name
                0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,                                // tempo
                0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08, 0x00, 0xFF, 0x7F, 0x00,  // other meta, empty
                0x81, 0x00, 0xFF, 0x2F, 0x00, 0x00, 0x90, 0x24, 0x64}});  // after the end of track: not part of it
  const auto r = smf::read(file);
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  const auto& ev = r->tracks[0].events;
  ASSERT_EQ(ev.size(), 7U);
  EXPECT_EQ(ev[0].kind, EventKind::SysEx);
  EXPECT_EQ(Bytes(ev[0].data.begin(), ev[0].data.end()), (Bytes{0x7E, 0x7F, 0xF7}));
  EXPECT_EQ(ev[1].kind, EventKind::Escape);
  EXPECT_EQ(ev[1].delta, 5U);
  EXPECT_EQ(Bytes(ev[1].data.begin(), ev[1].data.end()), (Bytes{0xF3, 0x01}));
  EXPECT_TRUE(ev[2].is_meta(smf::kMetaTrackName));
  EXPECT_EQ(Bytes(ev[2].data.begin(), ev[2].data.end()), text("Kit"));
  EXPECT_TRUE(ev[3].is_meta(smf::kMetaTempo));
  // The three bytes 07 A1 20 read high byte first are 500000.
  EXPECT_EQ(ev[3].tempo(), 500000U);
  EXPECT_TRUE(ev[4].is_meta(smf::kMetaTimeSignature));
  EXPECT_EQ(Bytes(ev[4].data.begin(), ev[4].data.end()), (Bytes{6, 3, 24, 8}));
  EXPECT_TRUE(ev[5].is_meta(0x7F));
  EXPECT_TRUE(ev[5].data.empty());
  EXPECT_TRUE(ev[6].is_meta(smf::kMetaEndOfTrack));
  EXPECT_EQ(ev[6].delta, 128U);
}

// Each byte adds seven bits: 81 80 00 is 1 shifted left by 14, or 16384. Four bytes reach at most
// 0x0FFFFFFF. Padding with leading 80 bytes is allowed and still means 0.
TEST(MidiReader, VariableLengthQuantities) {
  const struct {
    Bytes delta;
    std::uint32_t want;
  } cases[] = {{{0x00}, 0},
               {{0x7F}, 127},
               {{0x81, 0x00}, 128},
               {{0xFF, 0x7F}, 16383},
               {{0x81, 0x80, 0x00}, 16384},
               {{0xC0, 0x80, 0x80, 0x00}, 0x08000000},
               {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF},
               {{0x80, 0x80, 0x80, 0x00}, 0}};
  for (const auto& c : cases) {
    const auto t = only_track(cat({c.delta, {0xFF, 0x2F, 0x00}}));
    ASSERT_EQ(t.events.size(), 1U);
    EXPECT_EQ(t.events[0].delta, c.want);
  }
}

// The header's length of 8 makes the reader step over AA BB to find the first track. The unknown
// chunk does not count towards the two declared tracks, and reading stops once both are found, so
// "garbage" is never taken for a chunk.
TEST(MidiReader, LayoutTolerance) {
  // A longer header, an unknown chunk between tracks, a track without an end
  // of track, and trailing bytes after the declared tracks.
  const Bytes file = cat({chunk("MThd", {0, 1, 0, 2, 0x01, 0xE0, 0xAA, 0xBB}), chunk("MTrk", {0x00, 0xC0, 0x05}),
                          chunk("XFIH", {1, 2, 3, 4, 5}), chunk("MTrk", {}), text("garbage")});
  const auto r = smf::read(file);
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  ASSERT_EQ(r->tracks.size(), 2U);
  EXPECT_EQ(r->tracks[0].events.size(), 1U);
  EXPECT_TRUE(r->tracks[1].events.empty());
  EXPECT_EQ(r->header.timing.ticks_per_beat, 480);
}

// The exact message shows which check stopped the reader, so their order matters as well as their
// presence. Lengths near 2^32 would defeat a 32-bit sum: in the JUNK case the chunk data starts at
// offset 22, and 22 + 0xFFFFFFF0 wraps to 6, which would seem to lie inside the file.
TEST(MidiReader, BadInputIsAClearError) {
  const Bytes hdr = header(1, 1, 480);
  // The shared header declares one track, so a fault in the body is reached before the reader can
  // complain about a missing track.
  const auto file1 = [&](const Bytes& body) { return cat({hdr, chunk("MTrk", body)}); };
  const struct {
    const char* what;
    Bytes bytes;
    const char* want;
  } cases[] = {
      {"empty", {}, "invalid midi: file does not start with an MThd header"},
      {"garbage", text("RIFF....WAVEfmt "), "invalid midi: file does not start with an MThd header"},
      {"magic only", text("MThd"), "malformed midi: truncated header chunk"},
      {"header cut short", cat({text("MThd"), be32(6), {0, 1, 0}}),
       "malformed midi: header chunk length exceeds the file"},
      {"huge header length", cat({text("MThd"), be32(0xFFFFFFFF), {0, 1, 0, 1, 1, 0xE0}}),
       "malformed midi: header chunk length exceeds the file"},
      {"zero header length", cat({text("MThd"), be32(0)}), "invalid midi: header chunk shorter than 6 bytes"},
      {"short header", chunk("MThd", {0, 1, 0, 0, 1}), "invalid midi: header chunk shorter than 6 bytes"},
      {"format 3", header(3, 0, 480), "invalid midi: unknown file format"},
      {"SMPTE -23", header(1, 0, 0xE928), "invalid midi: unknown SMPTE frame rate"},
      {"missing track", header(1, 1, 480), "malformed midi: file ends before its declared track chunks"},
      {"65535 tracks declared, one present", cat({header(1, 65535, 480), chunk("MTrk", kEndOfTrack)}),
       "malformed midi: file ends before its declared track chunks"},
      {"cut chunk header", cat({hdr, text("MTr")}), "malformed midi: file ends before its declared track chunks"},
      {"track length beyond the file", cat({hdr, text("MTrk"), be32(100), kEndOfTrack}),
       "malformed midi: chunk length exceeds the file"},
      {"huge track length", cat({hdr, text("MTrk"), be32(0xFFFFFFFF), kEndOfTrack}),
       "malformed midi: chunk length exceeds the file"},
      {"huge unknown chunk", cat({hdr, text("JUNK"), be32(0xFFFFFFF0), kEndOfTrack}),
       "malformed midi: chunk length exceeds the file"},
      {"five-byte delta", file1({0x81, 0x81, 0x81, 0x81, 0x00, 0xFF, 0x2F, 0x00}),
       "malformed midi: variable-length quantity longer than 4 bytes"},
      {"delta cut short", file1({0x81}), "malformed midi: truncated variable-length quantity"},
      {"delta without event", file1({0x00}), "malformed midi: track chunk ends inside an event"},
      {"note-on cut short", file1({0x00, 0x90, 0x24}), "malformed midi: track chunk ends inside an event"},
      {"running status cut short", file1({0x00, 0x90, 0x24, 0x64, 0x00, 0x26}),
       "malformed midi: track chunk ends inside an event"},
      {"meta without type", file1({0x00, 0xFF}), "malformed midi: track chunk ends inside an event"},
      {"meta without length", file1({0x00, 0xFF, 0x03}), "malformed midi: truncated variable-length quantity"},
      {"meta longer than chunk", file1({0x00, 0xFF, 0x03, 0x10, 'a'}),
       "malformed midi: event length exceeds its track chunk"},
      {"meta length of 2^28-1", file1({0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F}),
       "malformed midi: event length exceeds its track chunk"},
      {"sysex longer than chunk", file1({0x00, 0xF0, 0x05, 0x01}),
       "malformed midi: event length exceeds its track chunk"},
      {"first event a data byte", file1({0x00, 0x24, 0x64}), "invalid midi: data byte without a running status"},
      {"running status across a meta", file1({0x00, 0x90, 0x24, 0x64, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x24, 0x00}),
       "invalid midi: data byte without a running status"},
      {"running status across a sysex", file1({0x00, 0x90, 0x24, 0x64, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0x24, 0x00}),
       "invalid midi: data byte without a running status"},
      {"status as data byte", file1({0x00, 0x90, 0x24, 0x90}), "invalid midi: channel message data byte above 127"},
      {"key above 127", file1({0x00, 0x99, 0xA4, 0x40}), "invalid midi: channel message data byte above 127"},
      {"program above 127", file1({0x00, 0xC0, 0x80}), "invalid midi: channel message data byte above 127"},
      {"system common status", file1({0x00, 0xF2, 0x00, 0x00}),
       "invalid midi: system message status byte inside a track"},
      {"realtime status", file1({0x00, 0xF8}), "invalid midi: system message status byte inside a track"},
      {"two-byte tempo", file1({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}), "invalid midi: tempo event is not 3 bytes long"},
      {"three-byte time signature", file1({0x00, 0xFF, 0x58, 0x03, 4, 2, 24}),
       "invalid midi: time signature event is not 4 bytes long"},
  };
  // Running status ends at a meta or sysex event, so a data byte straight after one is an error
  // even though a note-on came earlier. Within a message, a byte above 127 is refused as data and
  // not taken as the start of a new message.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.bytes), c.want) << c.what;
}

// An empty track costs 8 bytes, so the largest declarable count still fits in 14 + 65535 * 8 =
// 524294 bytes and must be read in full.
TEST(MidiReader, ManyEmptyTracksAreBoundedByTheirBytes) {
  Bytes file = header(1, 65535, 96);
  const Bytes empty_track = chunk("MTrk", {});
  for (int i = 0; i < 65535; ++i) file.insert(file.end(), empty_track.begin(), empty_track.end());
  const auto r = smf::read(file);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->tracks.size(), 65535U);
}

TEST(MidiReader, LongRunningStatusTrack) {
  // 100000 note-ons under one status byte.
  Bytes body = {0x00, 0x99, 0x24, 0x64};
  // Each round adds a delta, a key and a velocity but no status byte. Velocity alternates between
  // 0x40 and 0, and the last one is 0.
  for (int i = 0; i < 100000; ++i) body.insert(body.end(), {0x01, 0x24, std::uint8_t(i % 2 ? 0x00 : 0x40)});
  const auto t = only_track(body);
  ASSERT_EQ(t.events.size(), 100001U);
  // The reader reports a note-on with velocity 0 as NoteOn; treating it as a release is left to
  // note pairing.
  EXPECT_EQ(t.events.back().kind, EventKind::NoteOn);
  EXPECT_EQ(t.events.back().channel, 9);
}

// The writer drops a status byte when it repeats the previous one, but has to write it again after
// a meta, sysex or escape event, since the reader forgets it there. A changed message type or
// channel also needs a new status.
TEST(MidiWriter, RunningStatusAndItsCancellation) {
  // The events only view these two vectors, so both must live until the track has been written.
  const Bytes name = text("Kit");
  const Bytes sysex = {0x7E, 0xF7};
  smf::Track t;
  t.events = {
      smf::Event::meta(0, smf::kMetaTrackName, name),
      smf::Event::channel_message(0, EventKind::NoteOn, 9, 36, 100),
      smf::Event::channel_message(10, EventKind::NoteOn, 9, 38, 90),  // same status: omitted
      smf::Event::channel_message(0, EventKind::NoteOff, 9, 36, 0),   // new status
      smf::Event::meta(0, smf::kMetaText, {}),                        // cancels running status
      smf::Event::channel_message(0, EventKind::NoteOff, 9, 38, 0),   // status again
      smf::Event{0, EventKind::SysEx, 0, 0, 0, sysex},                // cancels too
      smf::Event::channel_message(0x80, EventKind::NoteOff, 9, 40, 0),
      smf::Event::channel_message(0, EventKind::ProgramChange, 0, 5),  // one data byte
      smf::Event::channel_message(0, EventKind::ProgramChange, 0, 6),
      smf::Event::channel_message(0, EventKind::PitchBend, 1, 0, 0x40),
      smf::Event{0, EventKind::Escape, 0, 0, 0, sysex},
      smf::Event::meta(0x0FFFFFFF, smf::kMetaEndOfTrack, {}),
  };
  const smf::Header h{smf::Format::SingleTrack, {smf::Timing::Kind::Metrical, 96, {}, 0}};
  const auto out = smf::write(h, std::span(&t, 1));
  ASSERT_TRUE(out.has_value());
  // Handwritten so that the writer is not checked by code that could share its mistakes. The delta
  // 10 is followed directly by 26 5A, without 99, and the delta 0x80 takes the two bytes 81 00.
  const Bytes body = {0x00, 0xFF, 0x03, 0x03, 'K',  'i',  't',  0x00, 0x99, 0x24, 0x64, 0x0A, 0x26, 0x5A, 0x00,
                      0x89, 0x24, 0x00, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x89, 0x26, 0x00, 0x00, 0xF0, 0x02, 0x7E,
                      0xF7, 0x81, 0x00, 0x89, 0x28, 0x00, 0x00, 0xC0, 0x05, 0x00, 0x06, 0x00, 0xE1, 0x00, 0x40,
                      0x00, 0xF7, 0x02, 0x7E, 0xF7, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x2F, 0x00};
  // The 57 in the track header must equal the size of body; the check below catches an edit that
  // changes one without the other.
  EXPECT_EQ(*out, cat({{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 57}, body}));
  ASSERT_EQ(body.size(), 57U);

  // What it wrote reads back as the same events.
  const auto back = smf::read(*out);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_EQ(back->header, h);
  // This comparison ignores payloads, which the byte comparison above has already covered.
  EXPECT_EQ(plain(back->tracks[0]), plain(t));
}

// Rate 25 is stored negated, giving E7, and the 40 subframes as 28. A file with no tracks is just
// the 14-byte header and can be read back.
TEST(MidiWriter, TimecodeDivisionAndTrackCount) {
  const smf::Header h{smf::Format::Parallel, {smf::Timing::Kind::Timecode, 0, smf::Fps::Fps25, 40}};
  const auto out = smf::write(h, {});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, (Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 0, 0xE7, 0x28}));
  EXPECT_EQ(smf::read(*out)->header, h);

  // One track more than the 16-bit count can express. The writer must refuse it, because a
  // truncated count would be 0; removing one track gives the largest count that fits.
  std::vector<smf::Track> many(65536);
  const auto refused = smf::write(h, many);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "track count exceeds 16 bit range");
  many.pop_back();
  const auto fits = smf::write(h, many);
  ASSERT_TRUE(fits.has_value());
  // An empty track is written as a bare 8-byte chunk header, with no end-of-track event added.
  EXPECT_EQ(fits->size(), 14U + 65535U * 8U);
  // Bytes 10 and 11 hold the track count, after the 8-byte chunk header and the 2-byte format.
  EXPECT_EQ((*fits)[10], 0xFF);
  EXPECT_EQ((*fits)[11], 0xFF);
}

}  // namespace
