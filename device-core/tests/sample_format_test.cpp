/*
 * Checks how float samples become each output format. A renderer replays a fixed list of inputs on
 * both channels, the callback buffer converts them into interleaved output, and each frame is
 * compared bytewise with a table holding one expected value per input. A separate test pins down
 * the silence values.
 */
#include "device_core/sample_format.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "device_core/device/callback/buffer.hpp"

namespace {

using device_core::OutputSampleFormat;
using device_core::sample_t;
using device_core::device::callback::CallbackBuffer;
using device_core::device::callback::Renderer;

// Plays the given samples on both channels, continuing across calls.
class SequenceRenderer final : public Renderer {
 public:
  explicit SequenceRenderer(std::vector<float> samples) : samples_(std::move(samples)) {}
  void render(std::span<float> left, std::span<float> right) noexcept override {
    for (std::size_t i = 0; i < left.size(); ++i) {
      // The position outlives the call, so a fill that renders in several pieces still gets the
      // inputs in order. Past the end it yields silence.
      const float v = at_ < samples_.size() ? samples_[at_++] : 0.0F;
      left[i] = v;
      right[i] = v;
    }
  }

 private:
  std::vector<float> samples_;
  std::size_t at_ = 0;
};

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
// The expected lists below follow this order, so a change here has to be made in every one of
// them.
const std::vector<float> inputs{-1.0F, -0.5F, 0.0F, 0.25F, 1.0F, 1.5F, nan, inf, -2.0F, -0.1F};

template <OutputSampleFormat F>
void expect_conversion(const std::vector<sample_t<F>>& expected) {
  SCOPED_TRACE(std::string(device_core::sample_format_name(F)));
  // Guards the indexing below, where both lists are read with the same index.
  ASSERT_EQ(expected.size(), inputs.size());
  CallbackBuffer buffer(std::make_unique<SequenceRenderer>(inputs), 4, 2);
  std::vector<sample_t<F>> out(inputs.size() * 2);
  buffer.fill<F>(out, 48000);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // Compared as bytes so that float results must match bit for bit.
    EXPECT_EQ(std::memcmp(&out[2 * i], &expected[i], sizeof(sample_t<F>)), 0) << "input " << inputs[i];
    EXPECT_EQ(std::memcmp(&out[2 * i + 1], &expected[i], sizeof(sample_t<F>)), 0) << "input " << inputs[i];
  }
}

// Integers are scaled by half their range and cut toward zero: -0.1 in i8 is -12.8, so -12.
// Unsigned formats add the mid value after that cut, so u8 gives 128 - 12 = 116, where cutting
// 115.2 would give 115. Full scale 1.0 would be 128 in i8 and clips to 127. Infinity becomes
// silence like NaN and is not clipped to the maximum.
TEST(SampleFormat, EveryFormatConvertsClipsAndSilencesNonFiniteValues) {
  //                                  -1     -0.5   0    0.25  1    1.5  NaN  inf  -2     -0.1
  expect_conversion<OutputSampleFormat::i8>({-128, -64, 0, 32, 127, 127, 0, 0, -128, -12});
  expect_conversion<OutputSampleFormat::i16>({-32768, -16384, 0, 8192, 32767, 32767, 0, 0, -32768, -3276});
  expect_conversion<OutputSampleFormat::i32>({std::numeric_limits<std::int32_t>::min(), -1073741824, 0, 536870912,
                                              2147483647, 2147483647, 0, 0, std::numeric_limits<std::int32_t>::min(),
                                              -214748368});
  expect_conversion<OutputSampleFormat::i64>(
      {std::numeric_limits<std::int64_t>::min(), -4611686018427387904LL, 0, 2305843009213693952LL,
       std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), 0, 0,
       std::numeric_limits<std::int64_t>::min(), -922337217429372928LL});
  expect_conversion<OutputSampleFormat::u8>({0, 64, 128, 160, 255, 255, 128, 128, 0, 116});
  expect_conversion<OutputSampleFormat::u16>({0, 16384, 32768, 40960, 65535, 65535, 32768, 32768, 0, 29492});
  expect_conversion<OutputSampleFormat::u32>({0U, 1073741824U, 2147483648U, 2684354560U, 4294967295U, 4294967295U,
                                              2147483648U, 2147483648U, 0U, 1932735280U});
  expect_conversion<OutputSampleFormat::u64>(
      {0ULL, 4611686018427387904ULL, 9223372036854775808ULL, 11529215046068469760ULL, 18446744073709551615ULL,
       18446744073709551615ULL, 9223372036854775808ULL, 9223372036854775808ULL, 0ULL, 8301034819425402880ULL});
  expect_conversion<OutputSampleFormat::f32>({-1.0F, -0.5F, 0.0F, 0.25F, 1.0F, 1.0F, 0.0F, 0.0F, -1.0F, -0.1F});
  expect_conversion<OutputSampleFormat::f64>(
      {-1.0, -0.5, 0.0, 0.25, 1.0, 1.0, 0.0, 0.0, -1.0, static_cast<double>(-0.1F)});
}

// Zero in an unsigned format would be the negative extreme, not silence; signed formats do rest at
// 0.
TEST(SampleFormat, SilenceIsTheMidValueOfUnsignedFormats) {
  EXPECT_EQ(device_core::silence_sample<OutputSampleFormat::u8>(), 128U);
  EXPECT_EQ(device_core::silence_sample<OutputSampleFormat::u16>(), 32768U);
  EXPECT_EQ(device_core::silence_sample<OutputSampleFormat::u32>(), 2147483648U);
  EXPECT_EQ(device_core::silence_sample<OutputSampleFormat::u64>(), 9223372036854775808ULL);
  EXPECT_EQ(device_core::silence_sample<OutputSampleFormat::i16>(), 0);
  for (auto f : device_core::all_sample_formats) EXPECT_GT(device_core::sample_bytes(f), 0U);
}

}  // namespace
