/*
 * Assembles MIDI files from small byte vectors that nest: event helpers make a delta time plus
 * message, cat joins them into a track body, and smf_file wraps the bodies in chunks behind a
 * header. Nothing is validated, so tests can also describe broken files by mixing helpers with raw
 * bytes.
 */
#pragma once
// Builds Standard MIDI File bytes for tests, chunk by chunk.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace midi_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Shifts put the high byte first whatever the host's byte order: 480 becomes 00 00 01 E0.
inline Bytes be32(std::uint32_t v) {
  return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// The stored length counts the body only, not the 8 bytes of id and length before it.
inline Bytes chunk(std::string_view id, const Bytes& body) {
  return cat({text(id), be32(std::uint32_t(body.size())), body});
}

// The track count is written as given and need not match what follows, and a division with its top
// bit set passes through as timecode.
inline Bytes header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division) {
  return chunk("MThd", {std::uint8_t(format >> 8), std::uint8_t(format), std::uint8_t(tracks >> 8),
                        std::uint8_t(tracks), std::uint8_t(division >> 8), std::uint8_t(division)});
}

// A whole file: the header counts the given track bodies.
inline Bytes smf_file(std::uint16_t format, std::uint16_t division, std::initializer_list<Bytes> track_bodies) {
  // Bodies are wrapped as they are; no end-of-track event is added.
  Bytes out = header(format, std::uint16_t(track_bodies.size()), division);
  for (const Bytes& t : track_bodies) out = cat({out, chunk("MTrk", t)});
  return out;
}

// Writes seven bits per byte, with the top bit set on all but the last. For 128 the low group
// gives 00, then the remaining 1 is put in front as 81. Values above 0x0FFFFFFF take five bytes,
// which the reader refuses.
inline Bytes vlq(std::uint32_t v) {
  Bytes out = {std::uint8_t(v & 0x7F)};
  while (v >>= 7) out.insert(out.begin(), std::uint8_t(0x80 | (v & 0x7F)));
  return out;
}

// Track events, each with its delta time and its own status byte.
inline Bytes on(std::uint32_t delta, std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) {
  // The channel is ORed into the low four bits, so it must be 0 to 15; a larger value would alter
  // the message type.
  return cat({vlq(delta), {std::uint8_t(0x90 | channel), key, velocity}});
}
inline Bytes off(std::uint32_t delta, std::uint8_t channel, std::uint8_t key) {
  return cat({vlq(delta), {std::uint8_t(0x80 | channel), key, 0x40}});
}
inline Bytes program(std::uint32_t delta, std::uint8_t channel, std::uint8_t value) {
  return cat({vlq(delta), {std::uint8_t(0xC0 | channel), value}});
}
inline Bytes meta(std::uint32_t delta, std::uint8_t type, const Bytes& data) {
  return cat({vlq(delta), {0xFF, type}, vlq(std::uint32_t(data.size())), data});
}
inline Bytes tempo(std::uint32_t delta, std::uint32_t micros) {
  // The value is 24 bits wide, so bits above 0xFFFFFF are dropped; 500000 becomes 07 A1 20.
  return meta(delta, 0x51, {std::uint8_t(micros >> 16), std::uint8_t(micros >> 8), std::uint8_t(micros)});
}
inline Bytes metre(std::uint32_t delta, std::uint8_t numerator, std::uint8_t exponent) {
  // The denominator is given as a power of two, so metre(0, 6, 3) means 6/8.
  return meta(delta, 0x58, {numerator, exponent, 24, 8});
}
inline Bytes name(std::uint32_t delta, std::string_view s) { return meta(delta, 0x03, text(s)); }
// The delta can push the track's end past its last note, which gives unreleased notes their
// length.
inline Bytes end_of_track(std::uint32_t delta) { return meta(delta, 0x2F, {}); }

inline const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

// The span does not own the bytes, so b must outlive it.
inline std::span<const std::uint8_t> view(const Bytes& b) { return b; }

}  // namespace midi_test
