/*
 * Tests the mixer for short sounds, from the rings that carry buffers in and out to the samples it
 * renders. A heap-allocated buffer pushed on the incoming ring is picked up by the next render,
 * occupies one of eight voice slots, and goes to the return ring when it ends or is displaced.
 * Freeing is left to the producer's side, which is why the tests delete what they pop. Bench
 * exposes both rings, while the last two tests go through the sender and the device's callback
 * buffer.
 */
#include "engine/infra/playback/oneshot.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "device_core/device/callback/buffer.hpp"

namespace {

using engine::infra::playback::OneShotMixer;
using engine::infra::playback::OneShotRings;
using pcm_core::AudioBuffer;
using pcm_core::ChannelLayout;

AudioBuffer shot(ChannelLayout layout, std::size_t samples, float value = 0.5F) {
  AudioBuffer b;
  b.layout = layout;
  b.sample_rate = 48000;
  b.samples.assign(samples, value);
  return b;
}

// The mixer with its rings in the test's hands, so that boxes can be
// followed from the incoming ring to the return ring.
struct Bench {
  std::shared_ptr<OneShotRings> rings = std::make_shared<OneShotRings>();
  OneShotMixer mixer{rings};
  std::vector<float> left = std::vector<float>(512, 0.0F);
  std::vector<float> right = std::vector<float>(512, 0.0F);

  // The ring takes over the raw pointer. The returned address only serves to recognise the box
  // later; it may be deleted once it has come back through returned().
  AudioBuffer* push(AudioBuffer b) {
    auto* box = new AudioBuffer(std::move(b));
    EXPECT_TRUE(rings->incoming.push_one(box));
    return box;
  }
  // At most 512 frames, the size of the two buffers; a larger count would be out of range for
  // first().
  void render(std::size_t frames) { mixer.render(std::span(left).first(frames), std::span(right).first(frames)); }
  // Empties the ring, so a later call yields only the boxes given back since this one.
  std::vector<AudioBuffer*> returned() {
    std::vector<AudioBuffer*> out;
    while (AudioBuffer* box = rings->returned.pop_one()) out.push_back(box);
    return out;
  }
};

TEST(OneShotMixer, VoicesBeyondEightStealSlotsInCyclicOrder) {
  Bench bench;
  std::vector<AudioBuffer*> boxes;
  // Boxes 0 to 7 fill the eight slots and box 8 takes slot 0. At 4800 samples each they outlast
  // both renders of 64 frames, so no slot comes free by itself.
  for (int i = 0; i < 9; ++i) boxes.push_back(bench.push(shot(ChannelLayout::mono(), 4800)));
  bench.render(64);
  EXPECT_EQ(bench.mixer.steal_counter(), 1U);
  EXPECT_EQ(bench.mixer.voices()[0].samples, boxes[8]);
  for (std::size_t i = 1; i < 8; ++i) EXPECT_EQ(bench.mixer.voices()[i].samples, boxes[i]);
  // The stolen voice comes back whole, to be freed by the producer.
  auto back = bench.returned();
  ASSERT_EQ(back.size(), 1U);
  EXPECT_EQ(back[0], boxes[0]);
  EXPECT_EQ(back[0]->samples.size(), 4800U);
  delete back[0];

  AudioBuffer* tenth = bench.push(shot(ChannelLayout::mono(), 4800));
  bench.render(64);
  // The steal position carries over from one render to the next, so the tenth box displaces slot
  // 1, not slot 0 again.
  EXPECT_EQ(bench.mixer.steal_counter(), 2U);
  EXPECT_EQ(bench.mixer.voices()[1].samples, tenth);
  back = bench.returned();
  ASSERT_EQ(back.size(), 1U);
  EXPECT_EQ(back[0], boxes[1]);
  delete back[0];
}

// Samples are scaled by 0.9 and the sum is limited to 0.98 either way: two voices at 1.0 add up to
// 1.8 and come out as 0.98. Mono feeds both sides, and of four channels only the first two are
// heard. The 101 stereo samples make 50 frames, and the odd one is dropped.
TEST(OneShotMixer, VoiceLayoutsGainAndCeiling) {
  struct Case {
    const char* what;
    ChannelLayout layout;
    std::vector<float> samples;
    int copies;
    std::uint64_t frames;
    float left;
    float right;
  };
  const std::vector<Case> cases = {
      {"mono", ChannelLayout::mono(), std::vector<float>(100, 0.5F), 1, 100, 0.45F, 0.45F},
      {"stereo with an odd sample", ChannelLayout::stereo(), [] {
         std::vector<float> s(101);
         for (std::size_t i = 0; i < s.size(); ++i) s[i] = i % 2 == 0 ? 0.5F : -0.25F;
         return s;
       }(), 1, 50, 0.45F, -0.225F},
      {"four channels", ChannelLayout::multi(4), [] {
         std::vector<float> s(40);
         for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(i % 4 + 1) * 0.1F;
         return s;
       }(), 1, 10, 0.1F * 0.9F, 0.2F * 0.9F},
      {"two at full scale", ChannelLayout::mono(), std::vector<float>(100, 1.0F), 2, 100, 0.98F, 0.98F},
      {"negative full scale", ChannelLayout::mono(), std::vector<float>(100, -1.0F), 2, 100, -0.98F, -0.98F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench bench;
    for (int i = 0; i < c.copies; ++i) {
      AudioBuffer b;
      b.layout = c.layout;
      b.samples = c.samples;
      bench.push(std::move(b));
    }
    // Longer than the longest case of 100 frames, so a single render covers both the sound and its
    // end.
    bench.render(512);
    for (std::size_t i = 0; i < 512; ++i) {
      const bool sounding = i < c.frames;
      ASSERT_FLOAT_EQ(bench.left[i], sounding ? c.left : 0.0F) << i;
      ASSERT_FLOAT_EQ(bench.right[i], sounding ? c.right : 0.0F) << i;
    }
    // Finished voices are returned, not freed, and their slots are free.
    auto back = bench.returned();
    EXPECT_EQ(back.size(), static_cast<std::size_t>(c.copies));
    for (auto* box : back) delete box;
    for (const auto& voice : bench.mixer.voices()) EXPECT_EQ(voice.samples, nullptr);
  }
}

// Two samples in three channels make no whole frame. The box must still reach the return ring, or
// the producer could never free it.
TEST(OneShotMixer, ShotShorterThanAFrameNeverSounds) {
  Bench bench;
  AudioBuffer* box = bench.push(shot(ChannelLayout::multi(3), 2, 1.0F));
  bench.render(16);
  for (float s : bench.left) EXPECT_EQ(s, 0.0F);
  auto back = bench.returned();
  ASSERT_EQ(back.size(), 1U);
  EXPECT_EQ(back[0], box);
  delete box;
}

TEST(OneShotMixer, SeventeenthPostBeforeARenderIsDropped) {
  auto [sender, mixer] = engine::infra::playback::one_shot_channel();
  // Nothing renders during this loop, so the ring is not drained and the last post finds it full.
  for (int i = 0; i < 17; ++i) sender.post(shot(ChannelLayout::mono(), 4800));
  std::vector<float> left(64), right(64);
  mixer->render(left, right);
  // Sixteen taken: eight install, eight steal. A seventeenth would steal once more.
  EXPECT_EQ(mixer->steal_counter(), 8U);
}

TEST(OneShotMixer, LongDeviceBufferRendersInBlocksAndVoicesAdvanceByWhatWasRendered) {
  auto rings = std::make_shared<OneShotRings>();
  auto mixer = std::make_unique<OneShotMixer>(rings);
  // Ownership moves into the callback buffer below; this pointer stays valid as long as that
  // buffer lives.
  const OneShotMixer* view = mixer.get();
  device_core::device::callback::CallbackBuffer buffer(std::move(mixer), 512, 2);
  // With a ramp each frame has its own value, so a repeated or skipped frame at a block boundary
  // shows. 3000 frames keep the voice sounding throughout.
  std::vector<float> ramp(3000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 4096.0F;
  AudioBuffer b;
  b.layout = ChannelLayout::mono();
  b.samples = ramp;
  ASSERT_TRUE(rings->incoming.push_one(new AudioBuffer(std::move(b))));
  // 2000 samples are 1000 stereo frames, which do not fit one block of 512. The voice must then
  // stand at 1000, not at 1024 as it would after two full blocks.
  std::vector<float> out(2000);
  buffer.fill<device_core::OutputSampleFormat::f32>(out, 48000);
  EXPECT_EQ(view->voices()[0].position, 1000U);
  for (std::size_t i = 0; i < 1000; ++i) {
    ASSERT_FLOAT_EQ(out[2 * i], ramp[i] * 0.9F) << i;
    ASSERT_FLOAT_EQ(out[2 * i + 1], ramp[i] * 0.9F) << i;
  }
}

}  // namespace
