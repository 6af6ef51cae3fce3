#pragma once
// The Standard MIDI File 1.0 byte format: a bounds-checked reader and a writer
// with running status.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace midi_core::smf {

enum class Format : std::uint8_t { SingleTrack = 0, Parallel = 1, Sequential = 2 };

enum class Fps : std::uint8_t { Fps24, Fps25, Fps29, Fps30 };
const char* name_of(Fps fps);

struct Timing {
  enum class Kind : std::uint8_t { Metrical, Timecode };
  Kind kind = Kind::Metrical;
  std::uint16_t ticks_per_beat = 480;  // Metrical: 15 bits, may be 0
  Fps fps = Fps::Fps24;                // Timecode
  std::uint8_t subframes = 0;          // Timecode: subframes per frame
  bool operator==(const Timing&) const = default;
};

struct Header {
  Format format = Format::Parallel;
  Timing timing{};
  bool operator==(const Header&) const = default;
};

enum class EventKind : std::uint8_t {
  NoteOff,
  NoteOn,
  PolyAftertouch,
  Controller,
  ProgramChange,
  ChannelAftertouch,
  PitchBend,
  SysEx,   // F0 packet
  Escape,  // F7 packet
  Meta,
};

inline constexpr std::uint8_t kMetaText = 0x01;
inline constexpr std::uint8_t kMetaTrackName = 0x03;
inline constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
inline constexpr std::uint8_t kMetaTempo = 0x51;
inline constexpr std::uint8_t kMetaTimeSignature = 0x58;

inline constexpr std::uint32_t kMaxDelta = 0x0FFFFFFF;  // four bytes of variable-length quantity

// One track event. `data` views bytes owned elsewhere: the file handed to
// read(), or storage the writer's caller keeps alive until write() returns.
struct Event {
  std::uint32_t delta = 0;
  EventKind kind = EventKind::Meta;
  std::uint8_t channel = 0;            // channel messages: 0..15
  std::uint8_t a = 0;                  // key, controller, program, pressure, or pitch-bend low bits; Meta: its type
  std::uint8_t b = 0;                  // velocity, value, or pitch-bend high bits
  std::span<const std::uint8_t> data;  // SysEx, Escape and Meta payload

  static Event channel_message(std::uint32_t delta, EventKind kind, std::uint8_t channel, std::uint8_t a,
                               std::uint8_t b = 0) {
    return Event{delta, kind, channel, a, b, {}};
  }
  static Event meta(std::uint32_t delta, std::uint8_t type, std::span<const std::uint8_t> data) {
    return Event{delta, EventKind::Meta, 0, type, 0, data};
  }

  bool is_channel_message() const { return kind < EventKind::SysEx; }
  bool is_meta(std::uint8_t type) const { return kind == EventKind::Meta && a == type; }
  // Meta tempo (the reader guarantees three bytes): microseconds per quarter.
  std::uint32_t tempo() const;
};

struct Track {
  std::vector<Event> events;
};

struct Smf {
  Header header;
  std::vector<Track> tracks;  // MTrk chunks in file order
};

struct ReadError {
  enum class Kind : std::uint8_t { Invalid, Malformed };
  Kind kind = Kind::Malformed;
  const char* reason = "";
  // "invalid midi: {}" or "malformed midi: {}".
  std::string to_string() const;
};

// Parses a whole file. The events view into `bytes`, which must outlive the result.
std::expected<Smf, ReadError> read(std::span<const std::uint8_t> bytes);

// Writes the header and the tracks in the given order; channel messages use
// running status, which a SysEx, Escape or Meta event cancels.
std::expected<std::vector<std::uint8_t>, std::string> write(const Header& header, std::span<const Track> tracks);

}  // namespace midi_core::smf
