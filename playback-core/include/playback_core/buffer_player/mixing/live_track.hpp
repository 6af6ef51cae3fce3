#pragma once
// The render program's replaceable live track: replacement readers arrive on
// loan through a leased mailbox and take the track's place, crossfading from
// the previous reader while the transport runs.

#include <cstdint>
#include <optional>
#include <utility>

#include "playback_core/player_track/direct.hpp"
#include "sync_core/channel/owned/mailbox/consumer.hpp"

namespace playback_core::buffer_player::mixing::live_track {

namespace mailbox = sync_core::channel::owned::mailbox;
using player_track::direct::PlayerTrack;

struct LiveTrackSlot {
  static constexpr std::uint8_t kReplacement = 0;
  static constexpr std::uint8_t kPaged = 1;

  mailbox::LeaseConsumer<PlayerTrack> consumer;
  std::uint64_t track_index = 0;
  std::optional<mailbox::Lease<PlayerTrack>> held;  // during a crossfade: the previous reader
  std::uint64_t crossfade_length = 1;
  std::uint64_t crossfade_counter = 0;
  std::uint8_t mode = kReplacement;

  // A crossfade of at least one frame.
  static std::pair<LiveTrackSlot, mailbox::LeaseProducer<PlayerTrack>> create(std::uint64_t track,
                                                                             std::uint64_t crossfade_frames,
                                                                             std::size_t leases = 2);

  LiveTrackSlot() = default;
  LiveTrackSlot(LiveTrackSlot&&) noexcept = default;
  LiveTrackSlot& operator=(LiveTrackSlot&&) noexcept = default;
  ~LiveTrackSlot() {
    consumer.close();
    held.reset();
  }
};

}  // namespace playback_core::buffer_player::mixing::live_track
