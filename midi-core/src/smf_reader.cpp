/*
 * Parses a Standard MIDI File from memory into a header and a list of tracks, stopping at the
 * first error. read checks the header, then walks the chunks and hands each track chunk to
 * read_track, which sees no bytes outside it. There, a cursor passed by reference moves through
 * the events as read_vlq and read_payload consume bytes. Lengths are compared with the bytes that
 * remain before anything is read, and that order must be kept.
 */
#include <algorithm>
#include <cstring>

#include "midi_core/smf.hpp"

namespace midi_core::smf {
namespace {

using Bytes = std::span<const std::uint8_t>;

std::unexpected<ReadError> invalid(const char* reason) {
  return std::unexpected(ReadError{ReadError::Kind::Invalid, reason});
}
std::unexpected<ReadError> malformed(const char* reason) {
  return std::unexpected(ReadError{ReadError::Kind::Malformed, reason});
}

// Does no bounds check: the caller must know that four bytes are there.
std::uint32_t be32(Bytes b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint16_t be16(Bytes b, std::size_t at) { return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]); }

// The array of 5 is four characters plus the terminator, which is left out of the comparison. The
// caller must have checked that four bytes remain.
bool is_id(Bytes b, std::size_t at, const char (&id)[5]) { return std::memcmp(b.data() + at, id, 4) == 0; }

// At most four bytes, so at most 28 bits.
std::expected<std::uint32_t, ReadError> read_vlq(Bytes t, std::size_t& i) {
  std::uint32_t value = 0;
  for (int k = 0; k < 4; ++k) {
    if (i >= t.size()) return malformed("truncated variable-length quantity");
    const std::uint8_t byte = t[i++];
    // Seven bits per byte, highest group first: 0x87 0x40 gives 7 * 128 + 64 = 960.
    value = (value << 7) | (byte & 0x7FU);
    if ((byte & 0x80U) == 0) return value;
  }
  return malformed("variable-length quantity longer than 4 bytes");
}

// A length field followed by that many bytes, all inside the chunk.
std::expected<Bytes, ReadError> read_payload(Bytes t, std::size_t& i) {
  const auto length = read_vlq(t, i);
  if (!length) return std::unexpected(length.error());
  // The subtraction cannot wrap, since read_vlq leaves i at or below the size. Comparing this way
  // also avoids the overflow that i + length could have.
  if (*length > t.size() - i) return malformed("event length exceeds its track chunk");
  const Bytes payload = t.subspan(i, *length);
  i += *length;
  return payload;
}

// Decodes one event per round: a delta time, then a status byte or, under running status, the
// first data byte. The track ends at an end-of-track event or at the end of the chunk, so a chunk
// without that event is accepted.
std::expected<Track, ReadError> read_track(Bytes t) {
  Track track;
  std::uint8_t running = 0;  // 0: no running status
  std::size_t i = 0;
  while (i < t.size()) {
    const auto delta = read_vlq(t, i);
    if (!delta) return std::unexpected(delta.error());
    if (i >= t.size()) return malformed("track chunk ends inside an event");
    std::uint8_t status = t[i];
    if (status >= 0x80) {
      ++i;
      if (status == 0xF0 || status == 0xF7) {
        running = 0;  // system exclusive cancels running status
        const auto data = read_payload(t, i);
        if (!data) return std::unexpected(data.error());
        track.events.push_back(Event{*delta, status == 0xF0 ? EventKind::SysEx : EventKind::Escape, 0, 0, 0, *data});
        continue;
      }
      if (status == 0xFF) {
        running = 0;  // so does a meta event
        if (i >= t.size()) return malformed("track chunk ends inside an event");
        const std::uint8_t type = t[i++];
        const auto data = read_payload(t, i);
        if (!data) return std::unexpected(data.error());
        // Fixing the length here lets later code read the tempo and time signature bytes by index.
        if (type == kMetaTempo && data->size() != 3) return invalid("tempo event is not 3 bytes long");
        if (type == kMetaTimeSignature && data->size() != 4) return invalid("time signature event is not 4 bytes long");
        track.events.push_back(Event::meta(*delta, type, *data));
        if (type == kMetaEndOfTrack) break;  // whatever follows in the chunk is not part of the track
        continue;
      }
      // What is left of the 0xF0 range at this point is 0xF1 to 0xFE.
      if (status >= 0xF0) return invalid("system message status byte inside a track");
      running = status;
    } else if (running == 0) {
      return invalid("data byte without a running status");
    } else {
      // The cursor stays put, because this byte is already the first data byte of the message.
      status = running;
    }
    // The high nibble runs from 8 to 14, so the first seven EventKind values must be in status
    // order: 0x99 gives 9 - 8 = 1, a note-on for channel 9.
    const auto kind = static_cast<EventKind>((status >> 4) - 8);
    const std::size_t count = (kind == EventKind::ProgramChange || kind == EventKind::ChannelAftertouch) ? 1 : 2;
    if (t.size() - i < count) return malformed("track chunk ends inside an event");
    for (std::size_t k = 0; k < count; ++k) {
      // A set high bit marks a status byte, so one found here means that the message was cut
      // short. It also keeps keys, velocities and programs within 0..127.
      if (t[i + k] >= 0x80) return invalid("channel message data byte above 127");
    }
    const std::uint8_t b = count == 2 ? t[i + 1] : 0;
    track.events.push_back(Event::channel_message(*delta, kind, status & 0x0FU, t[i], b));
    i += count;
  }
  return track;
}

}  // namespace

const char* name_of(Fps fps) {
  switch (fps) {
    case Fps::Fps24:
      return "Fps24";
    case Fps::Fps25:
      return "Fps25";
    case Fps::Fps29:
      return "Fps29";
    case Fps::Fps30:
      return "Fps30";
  }
  // Reached just for a value outside the enumeration.
  return "Fps24";
}

// Microseconds per quarter note as three big-endian bytes: 07 A1 20 is 500000, or 120 BPM. A
// payload of another size gives 0, which collect_points skips.
std::uint32_t Event::tempo() const {
  if (data.size() != 3) return 0;
  return (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
}

std::string ReadError::to_string() const {
  return std::string(kind == Kind::Invalid ? "invalid midi: " : "malformed midi: ") + reason;
}

std::expected<Smf, ReadError> read(Bytes bytes) {
  if (bytes.size() < 4 || !is_id(bytes, 0, "MThd")) return invalid("file does not start with an MThd header");
  if (bytes.size() < 8) return malformed("truncated header chunk");
  const std::uint32_t header_length = be32(bytes, 4);
  if (header_length > bytes.size() - 8) return malformed("header chunk length exceeds the file");
  if (header_length < 6) return invalid("header chunk shorter than 6 bytes");

  Smf smf;
  const std::uint16_t format = be16(bytes, 8);
  if (format > 2) return invalid("unknown file format");
  smf.header.format = static_cast<Format>(format);
  const std::uint16_t track_count = be16(bytes, 10);
  const std::uint16_t division = be16(bytes, 12);
  // The top bit chooses the form of the division: clear means ticks per quarter, set means a
  // negative frame rate in the high byte and subframes in the low one.
  if ((division & 0x8000U) != 0) {
    smf.header.timing.kind = Timing::Kind::Timecode;
    // The signed cast recovers the rate: 0xE8 is 232, which becomes -24.
    switch (static_cast<std::int8_t>(division >> 8)) {
      case -24:
        smf.header.timing.fps = Fps::Fps24;
        break;
      case -25:
        smf.header.timing.fps = Fps::Fps25;
        break;
      case -29:
        smf.header.timing.fps = Fps::Fps29;
        break;
      case -30:
        smf.header.timing.fps = Fps::Fps30;
        break;
      default:
        return invalid("unknown SMPTE frame rate");
    }
    smf.header.timing.subframes = static_cast<std::uint8_t>(division & 0xFFU);
    smf.header.timing.ticks_per_beat = 0;
  } else {
    smf.header.timing.ticks_per_beat = division;
  }

  // Uses the declared length, not 6, so extra header bytes are skipped.
  std::size_t at = 8 + std::size_t{header_length};
  // Every track chunk needs its 8-byte header, so the declared count cannot
  // make us reserve more than the bytes can hold.
  smf.tracks.reserve(std::min<std::size_t>(track_count, (bytes.size() - at) / 8));
  // Counts stored tracks rather than chunks, so an unknown chunk does not use up one of the
  // declared tracks. at never passes the end of the file, which keeps the subtractions below from
  // wrapping.
  while (smf.tracks.size() < track_count) {
    if (bytes.size() - at < 8) return malformed("file ends before its declared track chunks");
    const std::uint32_t length = be32(bytes, at + 4);
    const bool is_track = is_id(bytes, at, "MTrk");
    at += 8;
    if (length > bytes.size() - at) return malformed("chunk length exceeds the file");
    if (is_track) {
      auto track = read_track(bytes.subspan(at, length));
      if (!track) return std::unexpected(track.error());
      smf.tracks.push_back(std::move(*track));
    }
    at += length;  // unknown chunk types are skipped
  }
  // Bytes after the declared tracks are not part of the file.
  return smf;
}

}  // namespace midi_core::smf
