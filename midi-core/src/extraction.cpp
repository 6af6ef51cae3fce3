/*
 * Pairs the note-on and note-off events of one track into notes with start and end ticks, then
 * groups them by channel. Open notes wait in a flat table with one slot per channel and key;
 * closing one moves it to its channel's list. After the last event, leftover open notes are
 * closed, and each channel that had a note-on becomes one output track sharing the same track
 * name.
 */
#include <algorithm>
#include <array>
#include <bitset>

#include "base_core/num.hpp"
#include "base_core/text.hpp"
#include "midi_core/import.hpp"

namespace midi_core::extraction {
namespace {

constexpr std::size_t kChannels = 16;
// A slot is channel * 128 + key: channel 9, key 36 is 1188, and 1188 / 128 and 1188 % 128 give 9
// and 36 back.
constexpr std::size_t kSlots = kChannels * 128;

struct Pending {
  std::uint64_t start_tick;
  std::uint8_t velocity;
};

}  // namespace

std::vector<TickTrack> extract_track(const smf::Track& track) {
  // A slot's value is meaningful only while its bit is set; nothing else reads it.
  std::bitset<kSlots> pending;
  std::array<Pending, kSlots> slots;
  std::array<std::vector<TickNote>, kChannels> notes;
  std::array<std::optional<std::uint8_t>, kChannels> programs;
  std::vector<std::uint8_t> sounding;
  std::optional<std::string> name;

  std::uint64_t tick = 0;
  // Reads the slot and then clears its bit, so callers must test the bit first.
  const auto end_note = [&](std::size_t slot, std::uint64_t at) {
    notes[slot / 128].push_back(
        {slots[slot].start_tick, at, static_cast<std::uint8_t>(slot % 128), slots[slot].velocity});
    pending.reset(slot);
  };
  for (const smf::Event& e : track.events) {
    tick = base_core::num::saturating_add(tick, e.delta);
    const std::uint8_t channel = e.channel & 0x0FU;
    const std::size_t slot = channel * 128U + (e.a & 0x7FU);
    switch (e.kind) {
      case smf::EventKind::NoteOn:
        if (e.b > 0) {
          // A re-struck key ends the earlier note where the new one begins.
          if (pending.test(slot)) end_note(slot, tick);
          slots[slot] = {tick, e.b};
          pending.set(slot);
          // Keeps channels in the order of their first note-on, which becomes the order of the
          // output tracks.
          if (std::find(sounding.begin(), sounding.end(), channel) == sounding.end()) sounding.push_back(channel);
          break;
        }
        [[fallthrough]];
      case smf::EventKind::NoteOff:
        if (pending.test(slot)) end_note(slot, tick);
        break;
      case smf::EventKind::ProgramChange:
        // The first program change on a channel wins; later ones are ignored.
        if (!programs[channel]) programs[channel] = e.a;
        break;
      case smf::EventKind::Meta:
        if (e.a == smf::kMetaTrackName && !name) {
          name = base_core::text::lossy_utf8(
              std::string_view(reinterpret_cast<const char*>(e.data.data()), e.data.size()));
        }
        break;
      default:
        break;
    }
  }
  // Notes never released end with the track, in slot order.
  if (pending.any()) {
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
      if (pending.test(slot)) end_note(slot, tick);
    }
  }

  std::vector<TickTrack> out;
  if (sounding.empty()) {
    // A track without notes still yields one entry, so its name survives.
    out.push_back({{}, name, std::nullopt, std::nullopt, false});
    return out;
  }
  out.reserve(sounding.size());
  for (const std::uint8_t channel : sounding) {
    std::vector<TickNote>& list = notes[channel];
    // Notes were appended as they ended, so a long note sits behind shorter ones that began after
    // it.
    std::stable_sort(list.begin(), list.end(), [](const TickNote& x, const TickNote& y) {
      return x.start_tick != y.start_tick ? x.start_tick < y.start_tick : x.key < y.key;
    });
    out.push_back({std::move(list), name, channel, programs[channel], channel == 9});
  }
  return out;
}

}  // namespace midi_core::extraction
