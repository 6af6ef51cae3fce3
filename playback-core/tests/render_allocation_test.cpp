// The render call must never allocate or free. This program's operator new
// and delete count every call made while the thread is inside a render.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "render_program_support.hpp"
#include "voice_support.hpp"

namespace {

// Each thread has its own flag, so an allocation made by another thread during a render is not
// charged to it, and a plain bool needs no locking.
thread_local bool in_callback = false;
// Runs up for the whole program and is not reset; tests subtract a value read before from one read
// after. Relaxed order is enough because only the total matters. The initializer is a constant, so
// the counter already works for allocations made while other globals are constructed.
std::atomic<std::uint64_t> callback_allocations{0};

// The attempt is counted before memory is requested, so a failing allocation inside a render still
// shows. Both branches return memory that std::free accepts, which lets one release function serve
// all the forms of delete below.
void* allocate(std::size_t n, std::size_t align) {
  if (in_callback) callback_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which the check below would turn into bad_alloc although nothing
  // failed.
  if (n == 0) n = 1;
  // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at alignment 64
  // become (100 + 63) / 64 * 64 = 128. The align of 0 passed by the plain forms takes the malloc
  // branch.
  void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align)
                                              : std::malloc(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void release(void* p) {
  // Deleting null frees nothing, so it returns before the count.
  if (p == nullptr) return;
  if (in_callback) callback_allocations.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}

// Marks the calling thread as rendering until the end of the enclosing block. Scopes must not
// nest: the inner destructor would clear the flag and the rest of the outer scope would go
// uncounted. A copy would do the same, so copying is barred.
struct CallbackScope {
  CallbackScope() { in_callback = true; }
  ~CallbackScope() { in_callback = false; }
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
};

}  // namespace

// These replace the global operators for the whole test program. The standard library's nothrow
// forms call them by default, so those are counted too.
void* operator new(std::size_t n) { return allocate(n, 0); }
void* operator new[](std::size_t n) { return allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

namespace {

using namespace render_test;

// Guards the other tests: if the replaced operators or the flag did not work, their zero counts
// would pass without proving anything.
TEST(RenderAllocationCheck, TheHookSeesAnAllocationInACallback) {
  const auto before = callback_allocations.load();
  {
    CallbackScope scope;
    // The volatile pointer keeps the compiler from removing the new and delete as a matching pair;
    // one call of each gives the expected 2.
    auto* volatile p = new int(3);
    delete p;
  }
  EXPECT_EQ(callback_allocations.load() - before, 2U);
}

TEST(RenderAllocationCheck, RenderingAllocatesNothing) {
  // One track read in place, one resampled, one prepared ramp.
  std::vector<PlaybackTrack> sources;
  pcm_core::AudioBuffer stereo{pcm_core::ChannelLayout::stereo(), std::vector<float>(2 * 48000, 0.25F), 48000, false};
  pcm_core::AudioBuffer mono{pcm_core::ChannelLayout::mono(), std::vector<float>(44100, 0.25F), 44100, false};
  sources.push_back({std::string("drums"), std::make_shared<BufferSource>(std::move(stereo))});
  sources.push_back({std::string("other"), std::make_shared<BufferSource>(std::move(mono))});
  auto [tracks, status] = prepare_tracks(std::move(sources), 48000);
  ASSERT_FALSE(status.has_value());
  tracks.push_back(constant(30000, 0.1F));

  MixState state = playing_state(3);
  state.ramp_seconds = 0.004F;
  state.loop_frames = FrameRegion{4000, 9000};
  auto [program, handles] = RenderProgram::create(48000, std::move(tracks), state, 0);
  StudioRenderer renderer(std::move(program), 48000);
  std::vector<float> l(512), r(512);
  // The scope covers a single render call, so the posts and seeks between blocks, which may
  // allocate, stay out of the count.
  const auto block = [&](std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      CallbackScope scope;
      renderer.render(l, r);
    }
  };

  const auto before = callback_allocations.load();
  block(30);  // loop wraps several times
  renderer.program().transport()->request_seek(12000);
  block(2);  // seek out of the loop and back into it
  state.speed = 0.5;
  handles.mix_state->post(state);
  renderer.pitch()->store(12.0F);
  block(4);  // speed and pitch change
  state.track_gains = {0.0F, 1.0F, 0.0F};
  handles.mix_state->post(state);
  block(4);  // the audible track swaps
  state.loop_frames.reset();
  state.speed = 2.0;
  handles.mix_state->post(state);
  renderer.pitch()->store(-12.0F);
  // 120 blocks are 61440 output frames, or about 122880 track frames at speed 2, well past the
  // longest track of about 48000.
  block(120);  // runs to the end
  EXPECT_TRUE(renderer.program().ended());
  // The flag was already true in this state; the program stopped itself at the end, and it is the
  // new post that starts it again.
  state.playing = true;
  handles.mix_state->post(state);
  block(2);  // restarts from the beginning
  EXPECT_FALSE(renderer.program().ended());
  // A post before every block: each box goes back and is freed by the poster.
  for (int i = 0; i < 12; ++i) {
    handles.mix_state->post(state);
    block(1);
  }
  block(4);
  {
    CallbackScope scope;
    renderer.render({}, {});
  }
  EXPECT_EQ(callback_allocations.load() - before, 0U);
}

// The buffers are built before the first reading and the scope surrounds just the render, so the
// result holds only what was allocated or freed inside the render calls.
std::uint64_t allocations_rendering(RenderProgram& program, std::size_t blocks) {
  std::vector<float> l(512), r(512);
  const auto before = callback_allocations.load();
  for (std::size_t i = 0; i < blocks; ++i) {
    CallbackScope scope;
    program.render(l, r);
  }
  return callback_allocations.load() - before;
}

TEST(RenderAllocationCheck, SilenceGatesAllocateNothing) {
  auto [program, handles] =
      RenderProgram::create(48000, {constant(40000, 0.1F), constant(40000, 0.2F)}, playing_state(2), 0);
  using namespace playback_core::buffer_player::silence_schedule::admission;
  std::vector<FrameRegion> regions;
  // Silence for 40 frames out of every 80, from 0..40 up to 39920..39960, so a 512-frame block
  // crosses at least six regions.
  for (std::uint64_t k = 0; k < 500; ++k) regions.push_back({k * 80, k * 80 + 40});
  ASSERT_TRUE(admit_silence_schedule(program, {{{1, regions}}, 48000}).has_value());
  EXPECT_EQ(allocations_rendering(program, 20), 0U);
  program.transport()->request_seek(100);  // backwards: the gates' cursors move back
  EXPECT_EQ(allocations_rendering(program, 20), 0U);
}

TEST(RenderAllocationCheck, SkipRegionsAndEndModesAllocateNothing) {
  MixState s = playing_state();
  s.skip_frames = FrameRegion{1000, 3000};
  s.end_mode = {EndMode::wrap_at_end, 0};
  s.ramp_seconds = 0.004F;
  auto [program, handles] = RenderProgram::create(48000, {constant(9000, 0.1F)}, s, 0);
  EXPECT_EQ(allocations_rendering(program, 40), 0U);  // wraps several times
  s.end_mode = {EndMode::stop_at_frame, 6000};
  handles.mix_state->post(s);
  EXPECT_EQ(allocations_rendering(program, 40), 0U);  // fades out and stops
  EXPECT_TRUE(program.ended());
}

TEST(RenderAllocationCheck, OtherInputsAndSettingsMailboxesAllocateNothing) {
  std::vector<TrackInput::OwnedBuffer> owned;
  owned.push_back({{}, {pcm_core::ChannelLayout::stereo(), std::vector<float>(2 * 20000, 0.2F), 48000, false}});
  auto [tracks, status] = prepare_tracks(TrackInput::of(TrackInput::Kind::Buffers, std::move(owned)), 48000);
  ASSERT_FALSE(status.has_value());
  tracks.push_back(PlayerTrack::prepared_uncut({std::vector<float>(20000, 0.1F), std::vector<float>(9000, 0.1F)}, {}));
  auto [program, handles] = RenderProgram::create(48000, std::move(tracks), playing_state(2), 0);
  program.install_master_dynamics(fx_core::strip::MasterDynamics::create(48000.0F));
  fx_core::strip::TrackEffectsSettings active;
  active.bypass = false;
  active.middle_gain_db = 3.0F;
  active.compressor.enabled = true;
  fx_core::strip::MasterDynamicsSettings master;
  master.enabled = true;
  for (int i = 0; i < 12; ++i) {
    active.middle_gain_db = static_cast<float>(i % 4);
    handles.effects_settings[static_cast<std::size_t>(i % 2)].post(active);
    master.limiter_ceiling = i % 2 == 0 ? 0.9F : 0.8F;
    handles.master_settings->post(master);
    if (i % 5 == 0) program.transport()->request_seek(static_cast<std::uint64_t>(i) * 100);
    // Three blocks are 1536 frames, and the seeks in rounds 0, 5 and 10 go to frames 0, 500 and
    // 1000, so playback stays inside the tracks for all 12 rounds.
    EXPECT_EQ(allocations_rendering(program, 3), 0U) << i;
  }
}

// Voice tracks, stretching with the pitch kept and changes between reading
// and stretching, transport fades, deferred seeks, glides, loop wraps and a
// swap of the voices.
TEST(RenderAllocationCheck, ThePracticePathsAllocateNothing) {
  using player_track::voices::VoicePlayer;
  std::vector<float> tone(96000);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3F * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
  std::vector<player_track::voices::VoiceEvent> hits;
  for (std::uint64_t k = 0; k < 40; ++k) hits.push_back({k * 2000, 3000});
  MixState state = playing_state(2);
  // At 48000 Hz these are a 192-frame ramp, a 240-frame fade and a 960-frame glide. The glide is
  // longer than one 512-frame block, so it has to carry on across calls.
  state.ramp_seconds = 0.004F;
  state.fade_seconds = 0.005F;
  state.glide_seconds = 0.02F;
  state.loop_frames = FrameRegion{10000, 60000};
  auto [program, handles] = RenderProgram::create(
      48000, {PlayerTrack::prepared({tone, tone}, {}), PlayerTrack::voice_track(voice_test::ramps(hits, 90000), {})},
      state, 0);
  StudioRenderer renderer(std::move(program), 48000);
  std::vector<float> l(512), r(512);
  const auto block = [&](std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      CallbackScope scope;
      renderer.render(l, r);
    }
  };
  auto swapped = voice_test::ramps({{500, 100}, {20000, 4000}}, 90000);
  VoiceSwap swap;
  swap.entries.push_back({1, PlayerTrack::voice_track(swapped, {}), VoicePlayer::create(swapped)});

  const auto before = callback_allocations.load();
  block(20);
  renderer.pitch()->store(4.98F);  // pitch kept from here on
  state.speed = 0.75;
  handles.mix_state->post(state);
  // At speed 0.75 the 76800 output frames cover about 57600 track frames, more than the
  // 50000-frame loop, so the loop end is passed while stretching.
  block(150);  // glides, stretches, loop wraps
  renderer.program().transport()->request_seek(30000);
  block(4);  // a deferred seek
  state.playing = false;
  handles.mix_state->post(state);
  block(4);  // the pause fades out
  state.playing = true;
  state.speed = 1.25;
  handles.mix_state->post(state);
  handles.voice_swap->post(std::move(swap));
  block(60);  // resumes faster with the new voices
  state.speed = 1.0;
  handles.mix_state->post(state);
  renderer.pitch()->store(0.0F);
  block(60);  // back to reading the tracks
  EXPECT_FALSE(renderer.program().stretching());
  EXPECT_EQ(callback_allocations.load() - before, 0U);
  // Called outside a scope and after the check, so whatever it frees is not held against the
  // renderer.
  handles.voice_swap->reclaim();
}

TEST(RenderAllocationCheck, TheStudioPathAllocatesNothing) {
  MixState s = playing_state(2);
  s.loop_frames = FrameRegion{2000, 30000};
  s.ramp_seconds = 0.004F;
  auto [program, handles] = RenderProgram::create(48000, {constant(40000, 0.3F), constant(40000, 0.2F)}, s, 0);
  ASSERT_TRUE(program.attach_studio_mixer(handles).has_value());
  StudioRenderer renderer(std::move(program), 48000);
  fx_core::studio::StudioBusSettings bus;
  bus.drive = 0.4F;
  bus.bass_mono_hz = 90.0F;
  // Larger than the mixer's 512-frame chunk, so one call is split into 512, 512 and 76 frames.
  std::vector<float> l(1100), r(1100);
  const auto before = callback_allocations.load();
  for (int i = 0; i < 40; ++i) {
    handles.strip_settings[static_cast<std::size_t>(i % 2)].post({0.1F * static_cast<float>(i % 5), 80.0F, 0.3F});
    bus.width = i % 2 == 0 ? 1.2F : 0.8F;
    handles.bus_settings->post(bus);
    if (i % 9 == 0) renderer.program().transport()->request_seek(static_cast<std::uint64_t>(i) * 500);
    // Declared after the posts and the seek, so those stay uncounted; it ends with the loop body,
    // before the next round posts.
    CallbackScope scope;
    renderer.render(l, r);
  }
  EXPECT_EQ(callback_allocations.load() - before, 0U);
}

TEST(RenderAllocationCheck, LeasedValuesAllocateNothing) {
  using namespace playback_core::player_track::pages;
  using playback_core::buffer_player::mixing::live_track::LiveTrackSlot;
  using playback_core::buffer_player::rendering::studio::ProgramSwap;
  auto [paged, feed] = PagedTrack::create(40000, 1024);
  // A page goes to the slot given by its number modulo kPageSlots, and the post hands over
  // ownership, so each call has to build a new page.
  const auto page = [&feed](std::uint64_t number) {
    auto p = std::make_unique<TrackPage>();
    p->samples.assign(2 * 1024, 0.1F);
    p->number = number;
    feed.slots[number % kPageSlots].post(std::move(p));
  };
  auto [program, handles] = RenderProgram::create(
      48000, {PlayerTrack::paged(std::move(paged)), constant(40000, 0.2F)}, playing_state(2), 0);
  ASSERT_TRUE(program.attach_studio_mixer(handles).has_value());
  auto [slot, live] = LiveTrackSlot::create(1, 300);
  ASSERT_TRUE(program.install_live_track(std::move(slot)));
  for (int i = 0; i < 30; ++i) {
    // Pages ahead of the request, a live replacement now and then, a program swap once.
    const std::uint64_t wanted = feed.request->page.load();
    // A round renders 1024 frames, one page at speed 1, so the requested page and the one after it
    // cover the round even when playback starts inside a page.
    for (std::uint64_t p = wanted; p < wanted + 2; ++p) page(p);
    if (i % 7 == 3) live.post(std::make_unique<PlayerTrack>(constant(40000, 0.05F * static_cast<float>(i % 3))));
    if (i == 12) {
      auto swap = std::make_unique<ProgramSwap>();
      swap->tracks = {constant(40000, 0.1F), constant(40000, 0.1F)};
      swap->regions = {{{100, 200}}, {}};
      swap->reset = true;
      handles.program_swap->post(std::move(swap));
    }
    EXPECT_EQ(allocations_rendering(program, 2), 0U) << i;
    // Boxes the render has finished with are collected here, outside any scope, so that freeing
    // them does not fall to the render call.
    for (auto& s : feed.slots) s.collect();
    live.collect();
    handles.program_swap->collect();
  }
}

}  // namespace
