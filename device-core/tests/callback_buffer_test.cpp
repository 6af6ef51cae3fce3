/*
 * Drives the callback buffer directly, without a backend or a driver thread, and compares the
 * interleaved samples it writes with worked-out values. A renderer with constant planar output
 * feeds the buffer, which splits a device request into blocks, maps two channels onto the device's
 * layout and converts to the sample format. The last test puts the buffer in a shared slot and
 * lets two callbacks compete for it.
 */
#include "device_core/device/callback/buffer.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using device_core::OutputSampleFormat;
using device_core::device::callback::CallbackBuffer;
using device_core::device::callback::DataCallback;
using device_core::device::callback::PendingCallback;
using device_core::device::callback::Renderer;

// Left is 0.5, right -0.25, and the sizes of the requests are kept. The
// record lives outside the renderer so that a test can read it after the
// callback buffer took the renderer.
struct Calls {
  std::vector<std::size_t> sizes;
};
// Writes constants and logs the length of each block it is asked for. The log is held by
// reference, so the test's Calls must outlive the buffer that owns this renderer.
class ConstantRenderer final : public Renderer {
 public:
  explicit ConstantRenderer(Calls& calls, float left = 0.5F, float right = -0.25F)
      : calls_(calls), left_(left), right_(right) {}
  void render(std::span<float> left, std::span<float> right) noexcept override {
    calls_.sizes.push_back(left.size());
    std::fill(left.begin(), left.end(), left_);
    std::fill(right.begin(), right.end(), right_);
  }

 private:
  Calls& calls_;
  float left_;
  float right_;
};

// The buffer asks for full blocks and then for what remains: 1000 frames in blocks of 512 give
// renders of 512 and 488. Zero frames or a zero block size lead to no render call.
TEST(CallbackBuffer, LargeDeviceBuffersRenderInBlocksOfTheRequestedSize) {
  const struct {
    std::size_t device_frames;
    std::uint64_t block;
    std::vector<std::size_t> renders;
  } cases[] = {
      {1024, 512, {512, 512}},
      {1000, 512, {512, 488}},
      {100, 512, {100}},
      {0, 512, {}},
      {64, 0, {}},  // no block: silence, the renderer is never asked
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.device_frames << " frames in blocks of " << c.block);
    Calls calls;
    CallbackBuffer buffer(std::make_unique<ConstantRenderer>(calls), c.block, 2);
    // Prefilled with 7.0, which no case expects, so a sample the buffer skipped fails the
    // comparison below.
    std::vector<float> out(c.device_frames * 2, 7.0F);
    buffer.fill<OutputSampleFormat::f32>(out, 48000);
    EXPECT_EQ(calls.sizes, c.renders);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const float want = c.block == 0 ? 0.0F : (i % 2 == 0 ? 0.5F : -0.25F);
      ASSERT_EQ(out[i], want) << "sample " << i;
    }
  }
}

TEST(CallbackBuffer, MonoGetsTheMeanAndExtraChannelsGetSilence) {
  Calls calls;
  CallbackBuffer mono(std::make_unique<ConstantRenderer>(calls), 8, 1);
  std::vector<std::int16_t> one(4);
  mono.fill<OutputSampleFormat::i16>(one, 48000);
  // The mean of 0.125 scaled by 32768 gives 4096.
  EXPECT_EQ(one, (std::vector<std::int16_t>{4096, 4096, 4096, 4096}));  // (0.5 - 0.25) / 2

  CallbackBuffer six(std::make_unique<ConstantRenderer>(calls), 8, 6);
  std::vector<std::uint16_t> frames(12);
  six.fill<OutputSampleFormat::u16>(frames, 48000);
  // Unsigned 16-bit silence is the midpoint 32768. Left is 32768 + 0.5 × 32768 = 49152, right is
  // 32768 - 0.25 × 32768 = 24576, and the four channels beyond stereo stay at the midpoint.
  const std::vector<std::uint16_t> frame{49152, 24576, 32768, 32768, 32768, 32768};
  EXPECT_EQ(std::vector<std::uint16_t>(frames.begin(), frames.begin() + 6), frame);
  EXPECT_EQ(std::vector<std::uint16_t>(frames.begin() + 6, frames.end()), frame);
}

// Five samples in two channels are two frames and a half. The whole frames carry full scale, 255
// in u8, and the leftover sample gets the midpoint 128 instead of keeping its old 7.
TEST(CallbackBuffer, TrailingPartialFrameIsSilence) {
  Calls calls;
  CallbackBuffer buffer(std::make_unique<ConstantRenderer>(calls, 1.0F, 1.0F), 2, 2);
  std::vector<std::uint8_t> out(5, 7);  // two whole frames and one sample
  buffer.fill<OutputSampleFormat::u8>(out, 48000);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{255, 255, 255, 255, 128}));
  // Chunks of two frames: the renderer gets 2 then nothing for the half frame.
  EXPECT_EQ(calls.sizes, (std::vector<std::size_t>{2}));
}

// Both callbacks share one slot. The first call of the first one takes the buffer out, so the
// other finds nothing to claim.
TEST(PendingCallback, UnclaimedStreamsPlayTheirFormatsSilenceAndOnlyOneClaimWins) {
  Calls calls;
  auto pending = std::make_shared<PendingCallback>(
      CallbackBuffer(std::make_unique<ConstantRenderer>(calls, 1.0F, 1.0F), 4, 2));
  DataCallback<OutputSampleFormat::u8> first(pending, 48000);
  DataCallback<OutputSampleFormat::u8> second(pending, 48000);
  std::vector<std::uint8_t> out(8, 0);
  first(out);
  EXPECT_EQ(out, std::vector<std::uint8_t>(8, 255));
  EXPECT_TRUE(first.has_state());

  // Cleared to zero so that the 128s below must have been written by the second callback. It runs
  // twice to show that it stays silent on later calls too.
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  second(out);
  second(out);
  EXPECT_EQ(out, std::vector<std::uint8_t>(8, 128));  // silence of u8, not zero bytes
  EXPECT_FALSE(second.has_state());
  // Eight samples are four stereo frames, exactly one block, so the winner's single call makes one
  // render and the loser adds none.
  EXPECT_EQ(calls.sizes.size(), 1U);
}

}  // namespace
