/*
 * Reads a track of which only a few pages are held at a time. The track and its feed share a page
 * request and one lease table per slot: refresh publishes the page wanted and collects pages that
 * have arrived, and the read calls look only at pages already held.
 */
#include "playback_core/player_track/pages.hpp"

#include <cmath>

#include "base_core/num.hpp"

namespace playback_core::player_track::pages {

namespace num = base_core::num;

namespace {
// Truncated; negative or NaN gives 0, too large all ones.
std::uint64_t frame_at(double position) { return num::saturating_cast<std::uint64_t>(position); }
}  // namespace

std::pair<PagedTrack, PageFeed> PagedTrack::create(std::uint64_t total_frames, std::uint64_t page_frames,
                                                   std::size_t leases) {
  PagedTrack track;
  PageFeed feed;
  track.total_frames_ = total_frames;
  // At least 1, because frame numbers are divided by it.
  track.page_frames_ = page_frames < 1 ? 1 : page_frames;
  track.request_ = std::make_shared<PageRequest>();
  feed.request = track.request_;
  for (std::size_t k = 0; k < kPageSlots; ++k) {
    auto [producer, consumer] = mailbox::LeaseTable<TrackPage>::create(leases < 1 ? 1 : leases);
    feed.slots[k] = std::move(producer);
    track.slots_[k] = PageSlot(std::move(consumer));
  }
  return {std::move(track), std::move(feed)};
}

// Pages that share a slot differ by a multiple of kPageSlots, so the page number has to be checked
// as well. With 1000-frame pages, frame 2345 is page 2, samples 690 and 691.
std::optional<std::pair<float, float>> PagedTrack::frame(std::uint64_t f) const {
  const std::uint64_t p = f / page_frames_;
  const PageSlot& slot = slots_[static_cast<std::size_t>(p % kPageSlots)];
  if (!slot.held) return std::nullopt;
  const TrackPage& page = slot.held->value();
  if (page.number != p) return std::nullopt;
  const auto i = static_cast<std::size_t>(2 * (f % page_frames_));
  return std::pair{page.samples[i], page.samples[i + 1]};
}

bool PagedTrack::is_ready(double position) const {
  const std::uint64_t f = frame_at(position);
  if (f >= total_frames_) return true;  // past the material
  if (!frame(f)) return false;
  // A whole position needs one frame; a fractional one also needs the next, which may lie on
  // another page.
  if (position == std::floor(position)) return true;
  return frame(std::min(total_frames_ - 1, f + 1)).has_value();
}

void PagedTrack::refresh(double position) {
  request_->page.store(frame_at(position) / page_frames_, std::memory_order_release);
  for (PageSlot& slot : slots_) {
    if (auto lease = slot.consumer.take()) {
      slot.held.reset();  // the previous page goes back first
      slot.held = std::move(lease);
    }
  }
}

std::pair<float, float> PagedTrack::read(double position) const {
  const std::uint64_t f = frame_at(position);
  if (f >= total_frames_) return {0.0F, 0.0F};
  const auto a = frame(f);
  if (!a) return {0.0F, 0.0F};
  const auto t = static_cast<float>(position - std::floor(position));
  if (t == 0.0F) return *a;
  // If the next page is not there yet, the current frame is held rather than dropping to silence.
  const auto b = frame(std::min(total_frames_ - 1, f + 1)).value_or(*a);
  return {a->first + (b.first - a->first) * t, a->second + (b.second - a->second) * t};
}

}  // namespace playback_core::player_track::pages
