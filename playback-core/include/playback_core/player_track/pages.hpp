#pragma once
// A track streamed in pages through leased mailboxes: four page slots, slot
// k holding pages whose number modulo 4 is k. The render routine publishes
// the page it needs; whoever provides pages posts them into the slots.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "sync_core/channel/owned/mailbox/consumer.hpp"

namespace playback_core::player_track::pages {

namespace mailbox = sync_core::channel::owned::mailbox;

inline constexpr std::size_t kPageSlots = 4;

struct TrackPage {
  std::vector<float> samples;  // page frames x 2, left and right interleaved
  std::uint64_t number = 0;
};

struct PageRequest {
  std::atomic<std::uint64_t> page{0};
};

struct PageSlot {
  mailbox::LeaseConsumer<TrackPage> consumer;
  std::optional<mailbox::Lease<TrackPage>> held;

  PageSlot() = default;
  explicit PageSlot(mailbox::LeaseConsumer<TrackPage> c) : consumer(std::move(c)) {}
  PageSlot(PageSlot&&) noexcept = default;
  PageSlot& operator=(PageSlot&&) noexcept = default;
  // The provider learns that nobody takes pages any more; the resident page goes back.
  ~PageSlot() {
    consumer.close();
    held.reset();
  }
};

// The provider's side of a paged track.
struct PageFeed {
  std::array<mailbox::LeaseProducer<TrackPage>, kPageSlots> slots;
  std::shared_ptr<PageRequest> request;
};

class PagedTrack {
 public:
  // Page frames of at least 1; each slot lends up to `leases` pages at once.
  static std::pair<PagedTrack, PageFeed> create(std::uint64_t total_frames, std::uint64_t page_frames,
                                                std::size_t leases = 2);

  std::uint64_t total_frames() const { return total_frames_; }
  std::uint64_t page_frames() const { return page_frames_; }
  const std::shared_ptr<PageRequest>& request() const { return request_; }
  const PageSlot& slot(std::size_t k) const { return slots_[k % kPageSlots]; }

  // Absent when its page is not resident.
  std::optional<std::pair<float, float>> frame(std::uint64_t f) const;
  bool is_ready(double position) const;
  // Publishes the needed page and takes the pages delivered since.
  void refresh(double position);
  std::pair<float, float> read(double position) const;

 private:
  std::array<PageSlot, kPageSlots> slots_;
  std::shared_ptr<PageRequest> request_;
  std::uint64_t total_frames_ = 0;
  std::uint64_t page_frames_ = 1;
};

}  // namespace playback_core::player_track::pages
