/*
 * Serialises a header and its tracks into the bytes of a Standard MIDI File, the counterpart of
 * read. Each track chunk is written with a zero length that is filled in once its events are out.
 * Channel messages use running status, which is tracked per chunk and dropped after a system
 * exclusive, escape or meta event.
 */
#include "midi_core/smf.hpp"

namespace midi_core::smf {
namespace {

// Splits off 7-bit groups from the low end and emits them in reverse, with the high bit set on all
// but the last: 960 gives 0x87 0x40. Ten groups hold any 64-bit value, but read takes at most
// four, so deltas meant to be read back must stay within 268435455.
void put_vlq(std::vector<std::uint8_t>& out, std::uint64_t value) {
  std::uint8_t groups[10];
  int n = 0;
  do {
    groups[n++] = static_cast<std::uint8_t>(value & 0x7FU);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80U));
  out.push_back(groups[0]);
}

void put_be(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int k = bytes - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

void put_payload(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data) {
  put_vlq(out, data.size());
  out.insert(out.end(), data.begin(), data.end());
}

std::uint16_t division_of(const Timing& timing) {
  // The mask keeps the top bit clear, since a set bit would mark the division as timecode.
  if (timing.kind == Timing::Kind::Metrical) return timing.ticks_per_beat & 0x7FFFU;
  // Indexed by the Fps value, so the order must follow the enumeration.
  static constexpr std::uint8_t kNegatedFps[] = {0xE8, 0xE7, 0xE3, 0xE2};  // -24, -25, -29, -30
  return static_cast<std::uint16_t>((kNegatedFps[static_cast<std::size_t>(timing.fps)] << 8) | timing.subframes);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> write(const Header& header, std::span<const Track> tracks) {
  if (tracks.size() > 0xFFFF) return std::unexpected(std::string("track count exceeds 16 bit range"));
  std::vector<std::uint8_t> out;
  out.insert(out.end(), {'M', 'T', 'h', 'd', 0, 0, 0, 6});
  put_be(out, static_cast<std::uint16_t>(header.format), 2);
  put_be(out, tracks.size(), 2);
  put_be(out, division_of(header.timing), 2);
  for (const Track& track : tracks) {
    out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
    // An index rather than a pointer, because the vector may reallocate while it grows.
    const std::size_t body = out.size();
    // 0 matches no channel status, so the first channel message of a track writes its own.
    std::uint8_t running = 0;
    for (const Event& e : track.events) {
      put_vlq(out, e.delta);
      switch (e.kind) {
        case EventKind::SysEx:
        case EventKind::Escape:
          out.push_back(e.kind == EventKind::SysEx ? 0xF0 : 0xF7);
          put_payload(out, e.data);
          running = 0;
          break;
        case EventKind::Meta:
          out.push_back(0xFF);
          out.push_back(e.a);
          put_payload(out, e.data);
          running = 0;  // the next channel message repeats its status
          break;
        default: {
          const auto status =
              static_cast<std::uint8_t>(0x80U + (static_cast<unsigned>(e.kind) << 4) + (e.channel & 0x0FU));
          if (status != running) out.push_back(status);
          running = status;
          out.push_back(e.a);
          if (e.kind != EventKind::ProgramChange && e.kind != EventKind::ChannelAftertouch) out.push_back(e.b);
        }
      }
    }
    const std::size_t length = out.size() - body;
    if (length > 0xFFFFFFFFU) return std::unexpected(std::string("midi chunk size exceeds 32 bit range"));
    // Overwrites the four zero bytes just before the body, highest byte first.
    for (std::size_t k = 0; k < 4; ++k) out[body - 4 + k] = static_cast<std::uint8_t>(length >> (8 * (3 - k)));
  }
  return out;
}

}  // namespace midi_core::smf
