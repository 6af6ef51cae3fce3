/*
 * Checks reading a track page by page and replacing a track inside a running program, all on one
 * thread, with the test acting as the page provider. A page is posted to the slot given by its
 * number modulo the slot count, becomes readable at the next refresh or render, and returns
 * through collect once it is displaced. Samples encode their own frame number, so a value read
 * back tells which frame it came from. Replacement tracks travel the same way through a live slot,
 * whose crossfade length decides how long the previous reader is held.
 */
#include <gtest/gtest.h>

#include "render_program_support.hpp"

namespace {

using namespace render_test;
using namespace playback_core::player_track::pages;
using playback_core::buffer_player::mixing::live_track::LiveTrackSlot;

// Frame f of the material holds (f, -f) scaled.
constexpr float kScale = 1e-6F;

// The right channel is the left negated, so swapped channels would show. Page 4 of 1024 frames
// starts at frame 4096, and these whole numbers are exact as floats before scaling.
void post_page(PageFeed& feed, std::uint64_t number, std::uint64_t page_frames) {
  auto page = std::make_unique<TrackPage>();
  page->number = number;
  for (std::uint64_t i = 0; i < page_frames; ++i) {
    const auto f = static_cast<float>(number * page_frames + i);
    page->samples.push_back(f * kScale);
    page->samples.push_back(-f * kScale);
  }
  feed.slots[number % kPageSlots].post(std::move(page));
}

TEST(PagedTrack, PagesRotateThroughFourSlots) {
  auto [track, feed] = PagedTrack::create(100000, 1024);
  post_page(feed, 0, 1024);
  // Refreshing does two things: it takes up posted pages and publishes the page that the position
  // needs, here 10 / 1024, page 0.
  track.refresh(10.0);
  EXPECT_EQ(feed.request->page.load(), 0U);
  EXPECT_NEAR(track.frame(904)->first, 904 * kScale, 1e-9);
  // Frame 5000 is page 4 in slot 0, which still holds page 0.
  EXPECT_FALSE(track.frame(5000).has_value());
  // A page that is not there reads as silence, so is_ready is what tells a gap from quiet
  // material.
  EXPECT_FALSE(track.is_ready(5000.0));
  EXPECT_EQ(track.read(5000.0), (std::pair{0.0F, 0.0F}));
  post_page(feed, 4, 1024);
  track.refresh(5000.0);
  EXPECT_EQ(feed.request->page.load(), 4U);
  EXPECT_TRUE(track.is_ready(5000.0));
  EXPECT_NEAR(track.read(5000.0).first, 5000 * kScale, 1e-9);
  // Page 0 went back to slot 0's table when page 4 took its place.
  std::vector<std::uint64_t> back;
  feed.slots[0].collect([&](std::unique_ptr<TrackPage> p, std::uint64_t) { back.push_back(p->number); });
  EXPECT_EQ(back, (std::vector<std::uint64_t>{0}));
  // Nothing is missing beyond the end, so the position counts as ready and its silence is the
  // right answer.
  EXPECT_TRUE(track.is_ready(200000.0));  // past the material
  EXPECT_EQ(track.read(200000.0), (std::pair{0.0F, 0.0F}));
}

// Position 1023.5 blends frame 1023, the last of page 0, with frame 1024, the first of page 1, so
// it is ready only when both pages are resident.
TEST(PagedTrack, AFractionalPositionNeedsTheNextFrameToo) {
  auto [track, feed] = PagedTrack::create(100000, 1024);
  post_page(feed, 0, 1024);
  track.refresh(0.0);
  EXPECT_FALSE(track.is_ready(1023.5));
  EXPECT_NEAR(track.read(1023.5).first, 1023 * kScale, 1e-9);  // the missing frame reads as the first
  post_page(feed, 1, 1024);
  track.refresh(1023.5);
  EXPECT_TRUE(track.is_ready(1023.5));
  EXPECT_NEAR(track.read(1023.5).first, 1023.5 * kScale, 1e-9);
  EXPECT_NEAR(track.read(1023.5).second, -1023.5 * kScale, 1e-9);
}

TEST(PagedTrack, DroppingTheReaderClosesItsSlots) {
  auto [track, feed] = PagedTrack::create(2048, 1024);
  post_page(feed, 0, 1024);
  track.refresh(0.0);
  { PagedTrack gone = std::move(track); }
  EXPECT_TRUE(feed.slots[0].closed());
  EXPECT_EQ(feed.slots[0].collect(), 1U);  // the resident page came back
}

struct LiveRig {
  Rig rig;
  mailbox::LeaseProducer<PlayerTrack> producer;
};

// The second track is silent, so the output is track 0 alone, the one the live slot replaces.
LiveRig live_rig(PlayerTrack first, const MixState& state, std::uint64_t crossfade) {
  auto rig = make_rig({std::move(first), constant(100000, 0.0F)}, state, 48000);
  auto [slot, producer] = LiveTrackSlot::create(0, crossfade);
  EXPECT_TRUE(rig.program.install_live_track(std::move(slot)));
  return {std::move(rig), std::move(producer)};
}

TEST(LiveTrack, AReplacementCrossfadesWhilePlaying) {
  MixState s = playing_state(2);
  auto live = live_rig(constant(100000, 0.2F), s, 4);
  live.rig.render(8);
  live.producer.post(std::make_unique<PlayerTrack>(constant(100000, 0.6F)));
  const auto out = live.rig.render(6, 6);
  // Four frames from 0.2 to 0.6 make steps of 0.1, and the first frame is already one step along.
  const float want[] = {0.3F, 0.4F, 0.5F, 0.6F, 0.6F, 0.6F};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(out[i], want[i], 1e-6F) << i;
  std::vector<float> back;
  // The value read identifies the returned track: 0.2 is the old one.
  live.producer.collect([&](std::unique_ptr<PlayerTrack> t, std::uint64_t) { back.push_back(t->read(5.0).first); });
  EXPECT_EQ(back, (std::vector<float>{0.2F}));  // the previous reader came back after the fade
  EXPECT_FALSE(live.rig.program.live_track()->held.has_value());
}

TEST(LiveTrack, StoppedTheReplacementIsImmediate) {
  MixState stopped = playing_state(2);
  stopped.playing = false;
  auto live = live_rig(constant(100000, 0.2F), stopped, 100);
  live.producer.post(std::make_unique<PlayerTrack>(constant(100000, 0.6F)));
  // One frame is enough despite a crossfade of 100, since nothing is heard while stopped.
  live.rig.render(1);
  EXPECT_EQ(live.producer.collect(), 1U);
  live.rig.post(playing_state(2));
  EXPECT_EQ(live.rig.render(1)[0], 0.6F);

  // Stopping during a crossfade ends it at the next call.
  live.producer.post(std::make_unique<PlayerTrack>(constant(100000, 0.4F)));
  // Only 10 of the 100 crossfade frames, so the previous reader is still held.
  live.rig.render(10);
  EXPECT_TRUE(live.rig.program.live_track()->held.has_value());
  live.rig.post(stopped);
  // Rendering zero frames still applies the posted state.
  live.rig.render(0);
  EXPECT_FALSE(live.rig.program.live_track()->held.has_value());
  EXPECT_EQ(live.producer.collect(), 1U);
}

TEST(LiveTrack, AMissingPageSilencesTheRestOfTheCall) {
  auto [paged, feed] = PagedTrack::create(4096, 1024);
  post_page(feed, 0, 1024);
  auto live = live_rig(PlayerTrack::paged(std::move(paged)), playing_state(2), 4);
  live.rig.seek(824);  // frame 200 of the call is frame 1024, on page 1
  const auto out = live.rig.render(512, 512);
  EXPECT_NEAR(out[199], 1023 * kScale, 1e-8);
  for (std::size_t i = 200; i < 512; ++i) ASSERT_EQ(out[i], 0.0F) << i;
  // The position waits at the first missing frame instead of moving the full 512, so no material
  // is skipped.
  EXPECT_EQ(live.rig.program.position(), 1024.0);
  // The request was published for the start of the call, frame 824, and does not change midway.
  EXPECT_EQ(feed.request->page.load(), 0U);
  // The next call asks for page 1; once delivered, playing goes on from there.
  live.rig.render(1, 1);
  EXPECT_EQ(feed.request->page.load(), 1U);
  post_page(feed, 1, 1024);
  EXPECT_NEAR(live.rig.render(1, 1)[0], 1024 * kScale, 1e-8);
}

TEST(LiveTrack, APagedReplacementTakesOverWithoutACrossfade) {
  auto live = live_rig(constant(100000, 0.2F), playing_state(2), 64);
  auto [paged, feed] = PagedTrack::create(4096, 1024);
  post_page(feed, 0, 1024);
  live.producer.post(std::make_unique<PlayerTrack>(PlayerTrack::paged(std::move(paged))));
  // Far fewer frames than the crossfade of 64, yet the old track is already released.
  live.rig.render(4, 4);
  EXPECT_EQ(live.rig.program.live_track()->mode, LiveTrackSlot::kPaged);
  EXPECT_FALSE(live.rig.program.live_track()->held.has_value());
  EXPECT_EQ(live.producer.collect(), 1U);
  EXPECT_EQ(live.rig.program.total_frames(), 100000U);
}

}  // namespace
