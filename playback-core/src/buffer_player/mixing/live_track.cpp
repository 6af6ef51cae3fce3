/*
 * Makes the two ends of a live track: a slot that receives replacement readers and the producer
 * that lends them, both from one lease table.
 */
#include "playback_core/buffer_player/mixing/live_track.hpp"

namespace playback_core::buffer_player::mixing::live_track {

std::pair<LiveTrackSlot, mailbox::LeaseProducer<PlayerTrack>> LiveTrackSlot::create(std::uint64_t track,
                                                                                    std::uint64_t crossfade_frames,
                                                                                    std::size_t leases) {
  auto [producer, consumer] = mailbox::LeaseTable<PlayerTrack>::create(leases < 1 ? 1 : leases);
  LiveTrackSlot slot;
  slot.consumer = std::move(consumer);
  slot.track_index = track;
  // At least 1, because track_frame divides by this length during a crossfade.
  slot.crossfade_length = crossfade_frames < 1 ? 1 : crossfade_frames;
  return {std::move(slot), std::move(producer)};
}

}  // namespace playback_core::buffer_player::mixing::live_track
