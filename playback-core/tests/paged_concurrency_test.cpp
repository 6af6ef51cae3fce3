// A page provider thread feeds a paged live track while the callback thread
// renders it: pages rotate through their slots and come back to the
// provider. Run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "render_program_support.hpp"

namespace {

using namespace render_test;
using namespace playback_core::player_track::pages;
using playback_core::buffer_player::mixing::live_track::LiveTrackSlot;

TEST(PagedTrackConcurrency, AProviderFeedsPagesWhileTheCallbackRenders) {
  constexpr std::uint64_t kPage = 256;
  constexpr std::uint64_t kFrames = 64 * kPage;
  auto [paged, feed] = PagedTrack::create(kFrames, kPage);
  auto [program, handles] = RenderProgram::create(48000, {PlayerTrack::paged(std::move(paged))}, playing_state(1), 0);
  auto [slot, live] = LiveTrackSlot::create(0, 16);
  ASSERT_TRUE(program.install_live_track(std::move(slot)));

  const auto transport = program.transport();
  std::atomic<bool> done{false};
  bool valid = true;  // every frame is silence or the page's own value
  std::thread callback([&] {
    std::vector<float> l(128), r(128);
    while (!done.load(std::memory_order_acquire) && !program.ended()) {
      program.render(l, r);
      for (float v : l) valid = valid && (v == 0.0F || (v > 0.0F && v <= 64.0F / 1000.0F + 1e-6F));
    }
  });

  std::uint64_t returned = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!transport->has_ended() && std::chrono::steady_clock::now() < deadline) {
    const std::uint64_t wanted = feed.request->page.load(std::memory_order_acquire);
    for (std::uint64_t p = wanted; p < wanted + 2 && p < kFrames / kPage; ++p) {
      auto page = std::make_unique<TrackPage>();
      page->number = p;
      page->samples.assign(2 * kPage, static_cast<float>(p + 1) / 1000.0F);
      feed.slots[p % kPageSlots].post(std::move(page));
    }
    for (auto& s : feed.slots) returned += s.collect();
    std::this_thread::yield();
  }
  done.store(true, std::memory_order_release);
  callback.join();
  EXPECT_TRUE(transport->has_ended());
  EXPECT_TRUE(valid);
  EXPECT_GT(returned, 0U);
}

}  // namespace
