#include "resample_core/sinc.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "resample_core/convert.hpp"
#include "signal.hpp"

using pcm_core::AudioBuffer;
using pcm_core::ChannelLayout;
using resample_core::sinc::Resampler;

namespace {

// Feeds `signal`, then silence, through a resampler in chunks of `chunk`
// frames until at least `total` frames went in; returns everything it wrote.
std::vector<std::vector<float>> run(std::uint32_t from, std::uint32_t to, std::size_t chunk,
                                    const std::vector<std::vector<float>>& signal, std::size_t total) {
  auto r = Resampler::create(from, to, 2.0, chunk, signal.size());
  EXPECT_TRUE(r.has_value());
  std::vector<std::vector<float>> out(signal.size());
  std::vector<std::vector<float>> in(signal.size(), std::vector<float>(chunk));
  std::vector<std::vector<float>> scratch(signal.size(), std::vector<float>(r->output_frames_max()));
  std::vector<std::span<const float>> in_spans(in.begin(), in.end());
  std::vector<std::span<float>> out_spans(scratch.begin(), scratch.end());
  for (std::size_t pos = 0; pos < total; pos += chunk) {
    for (std::size_t ch = 0; ch < signal.size(); ++ch)
      for (std::size_t i = 0; i < chunk; ++i) in[ch][i] = pos + i < signal[ch].size() ? signal[ch][pos + i] : 0.0F;
    const auto n = r->process(in_spans, out_spans);
    EXPECT_TRUE(n.has_value());
    EXPECT_LE(*n, r->output_frames_max());
    for (std::size_t ch = 0; ch < signal.size(); ++ch)
      out[ch].insert(out[ch].end(), scratch[ch].begin(), scratch[ch].begin() + static_cast<std::ptrdiff_t>(*n));
  }
  return out;
}

TEST(ResampleSinc, CreationChecksItsSettings) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::uint32_t from, to;
    double relative;
    std::size_t chunk, channels;
  } bad[] = {
      {0, 44100, 2.0, 4096, 2},     {44100, 0, 2.0, 4096, 2},  {44100, 48000, 0.5, 4096, 2},
      {44100, 48000, nan, 4096, 2}, {44100, 48000, 2.0, 0, 2}, {44100, 48000, 2.0, 4096, 0},
  };
  for (const auto& c : bad) {
    const auto r = Resampler::create(c.from, c.to, c.relative, c.chunk, c.channels);
    ASSERT_FALSE(r.has_value()) << c.from << " " << c.to << " " << c.relative << " " << c.chunk << " " << c.channels;
    EXPECT_FALSE(r.error().empty());
  }
  const struct {
    std::uint32_t from, to;
    std::size_t chunk, most;
  } good[] = {
      {44100, 48000, 4096, 4459},  // ceil(4458.2)
      {48000, 44100, 4096, 3764},  // ceil(3763.2)
      {44100, 44100, 4096, 4096}, {48000, 1, 4096, 1},        {1000, 48000, 4096, 196608},
      {44100, 48000, 1, 2},       {44101, 48000, 4096, 4459},  // no common factor: blended on the fly
  };
  for (const auto& c : good) {
    const auto r = Resampler::create(c.from, c.to, 2.0, c.chunk, 2);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->output_frames_max(), c.most) << c.from << " " << c.to;
    EXPECT_EQ(r->chunk_size(), c.chunk);
    EXPECT_EQ(r->channels(), 2U);
    EXPECT_EQ(r->ratio(), static_cast<double>(c.to) / c.from);
  }
}

TEST(ResampleSinc, ProcessChecksItsBuffers) {
  auto r = Resampler::create(8000, 8000, 2.0, 8, 2);
  ASSERT_TRUE(r.has_value());
  std::vector<float> in8(8), in7(7), out(r->output_frames_max()), out_short(r->output_frames_max() - 1);
  const std::span<const float> one[] = {in8};
  const std::span<const float> two[] = {in8, in8};
  const std::span<const float> uneven[] = {in8, in7};
  const std::span<float> outs[] = {out, out};
  const std::span<float> short_outs[] = {out, out_short};
  EXPECT_FALSE(r->process(one, outs).has_value());
  EXPECT_FALSE(r->process(uneven, outs).has_value());
  EXPECT_FALSE(r->process(two, short_outs).has_value());
  EXPECT_EQ(r->process(two, std::span<const std::span<float>>(outs, 1)).has_value(), false);
  EXPECT_TRUE(r->process(two, outs).has_value());
}

// The kernel reaches 128 frames ahead: at ratio 1 the first 4096-frame chunk
// releases 4096 - 128 outputs, every later chunk 4096.
TEST(ResampleSinc, OutputWaitsForItsLookAhead) {
  auto r = Resampler::create(44100, 44100, 2.0, 4096, 1);
  ASSERT_TRUE(r.has_value());
  std::vector<float> in(4096, 0.5F), out(r->output_frames_max());
  const std::span<const float> ins[] = {in};
  const std::span<float> outs[] = {out};
  EXPECT_EQ(r->process(ins, outs), 3968U);
  EXPECT_EQ(r->process(ins, outs), 4096U);
  EXPECT_EQ(r->process(ins, outs), 4096U);
}

// Chunked streaming and one call over the same frames give identical samples,
// whatever the chunk size (smaller or larger than the kernel).
TEST(ResampleSinc, ChunkSizeDoesNotChangeTheOutput) {
  const std::size_t total = 4 * 4096;
  const std::vector<std::vector<float>> signal = {resample_test::noise(total - 1000, 1),
                                                  resample_test::noise(total - 1000, 2)};
  // 44101 -> 48000 shares no factor, so its coefficients are blended per output.
  const std::pair<std::uint32_t, std::uint32_t> rates[] = {
      {48000, 44100}, {44100, 48000}, {44101, 48000}, {44100, 22050}, {16000, 48000}};
  for (const auto& [from, to] : rates) {
    const auto whole = run(from, to, total, signal, total);
    // Everything up to 128 frames before the end of the input is out.
    EXPECT_EQ(whole[0].size(), (std::uint64_t{total - 128} * to + from - 1) / from) << from << " " << to;
    for (const std::size_t chunk : {1U, 7U, 255U, 256U, 257U, 4096U}) {
      // Chunks that do not divide the total run a little past it.
      auto pieces = run(from, to, chunk, signal, total);
      ASSERT_GE(pieces[0].size(), whole[0].size()) << from << " " << to << " " << chunk;
      for (auto& p : pieces) p.resize(whole[0].size());
      EXPECT_EQ(pieces, whole) << from << " " << to << " " << chunk;
    }
  }
}

// Three or more channels take another code path; each channel still comes
// out as it would alone.
TEST(ResampleSinc, ChannelCountDoesNotChangeAChannel) {
  const std::vector<std::vector<float>> signal = {resample_test::noise(3000, 4), resample_test::noise(3000, 5),
                                                  resample_test::noise(3000, 6)};
  for (const auto& [from, to] : {std::pair<std::uint32_t, std::uint32_t>{48000, 44100}, {44101, 48000}}) {
    const auto three = run(from, to, 1000, signal, 3000);
    const auto two = run(from, to, 1000, {signal[0], signal[1]}, 3000);
    for (std::size_t ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(three[ch], run(from, to, 1000, {signal[ch]}, 3000)[0]) << ch;
      if (ch < 2) {
        EXPECT_EQ(two[ch], three[ch]) << ch;
      }
    }
  }
}

// Centred kernel: an impulse at input frame m comes out centred on output
// frame m * ratio, with an exactly symmetric response around it.
TEST(ResampleSinc, ImpulseStaysCentred) {
  const struct { std::uint32_t from, to; } cases[] = {{44100, 44100}, {22050, 44100}, {44100, 22050}, {44101, 88202}};
  for (const auto& c : cases) {
    const double ratio = static_cast<double>(c.to) / c.from;
    const std::size_t m = 1000;
    std::vector<float> impulse(3000, 0.0F);
    impulse[m] = 1.0F;
    const auto out = run(c.from, c.to, 3000, {impulse}, 3000)[0];
    const auto centre = static_cast<std::size_t>(static_cast<double>(m) * ratio);
    ASSERT_GT(out.size(), centre + 300);
    std::size_t peak = 0;
    for (std::size_t j = 0; j < out.size(); ++j)
      if (std::fabs(out[j]) > std::fabs(out[peak])) peak = j;
    EXPECT_EQ(peak, centre) << ratio;
    // Taps reach 127 input frames back and 128 ahead; within that the response is even.
    const auto reach = static_cast<std::size_t>(127 * ratio);
    for (std::size_t k = 1; k <= reach; ++k) ASSERT_EQ(out[centre + k], out[centre - k]) << ratio << " " << k;
  }
}

// The table the kernel is read from: position m (256 per input sample, 0 ..
// 65536) lies m / 256 - 128 input samples from the output time; windowed
// sinc with its cutoff at 0.95 of the lower rate's Nyquist frequency, under a
// squared 4-term Blackman-Harris window spanning the whole table.
double table_value(double m, double cutoff) {
  const double pi = std::numbers::pi;
  const double x = m / 65536.0;
  const double w =
      0.35875 - 0.48829 * std::cos(2 * pi * x) + 0.14128 * std::cos(4 * pi * x) - 0.01168 * std::cos(6 * pi * x);
  const double d = m / 256.0 - 128.0;
  const double s = d == 0 ? 1.0 : std::sin(pi * cutoff * d) / (pi * cutoff * d);
  return cutoff * s * w * w;
}

// An impulse at input frame m gives, at output j, the kernel at the distance
// j * from / to - m, linearly interpolated between the two nearest table
// positions.
TEST(ResampleSinc, ImpulseResponseIsTheFixedKernel) {
  const struct { std::uint32_t from, to; } cases[] = {{44100, 48000}, {48000, 44100}, {44101, 48000}, {44100, 44100}};
  for (const auto& c : cases) {
    const std::int64_t m = 1000;
    std::vector<float> impulse(3000, 0.0F);
    impulse[m] = 1.0F;
    const auto out = run(c.from, c.to, 3000, {impulse}, 3000)[0];
    const double cutoff = 0.95 * std::min(1.0, static_cast<double>(c.to) / c.from);
    int checked = 0;
    for (std::int64_t j = 0; j < static_cast<std::int64_t>(out.size()); ++j) {
      // Table position 256 * (j * from / to - m + 128) as an exact fraction num / to.
      const std::int64_t num = 256 * (j * c.from - (m - 128) * c.to);
      const std::int64_t n = (j * c.from) / c.to;  // the output's input frame
      double expected = 0.0;
      if (m >= n - 127 && m <= n + 128) {
        const std::int64_t lo = num / c.to;
        const double a = static_cast<double>(num % c.to) / c.to;
        expected = (1 - a) * table_value(static_cast<double>(lo), cutoff) +
                   a * table_value(static_cast<double>(lo + 1), cutoff);
        ++checked;
      }
      ASSERT_NEAR(out[static_cast<std::size_t>(j)], expected, 3e-7) << c.from << " -> " << c.to << " output " << j;
    }
    EXPECT_GT(checked, 200);
  }
}

// The streaming two-channel path matches the one-call conversion sample for
// sample, including the frames released by the flush chunk.
TEST(ResampleSinc, StreamingMatchesOneCall) {
  const struct {
    std::size_t frames;
    std::uint32_t from, to;
  } cases[] = {{4096, 44100, 48000}, {10000, 48000, 44100}, {9000, 44100, 48000}, {12288, 22050, 44100}};
  for (const auto& c : cases) {
    const auto l = resample_test::sine(c.frames, 700, c.from, 0.6, 0.2);
    const auto r = resample_test::noise(c.frames, 3);
    std::vector<float> interleaved;
    for (std::size_t i = 0; i < c.frames; ++i) {
      interleaved.push_back(l[i]);
      interleaved.push_back(r[i]);
    }
    const AudioBuffer in{ChannelLayout::stereo(), interleaved, c.from, false};
    const auto whole = resample_core::convert::resample_to_rate(in, c.to);
    ASSERT_TRUE(whole.has_value());
    const std::uint64_t required = (std::uint64_t{c.frames} * c.to + c.from - 1) / c.from;
    std::vector<float> left, right;
    ASSERT_TRUE(resample_core::sinc::resample_frames(in, c.to, required, left, right).has_value());
    ASSERT_EQ(left.size(), required);
    ASSERT_EQ(right.size(), required);
    const std::size_t common = whole->samples.size() / 2;
    ASSERT_LE(common, required);
    for (std::size_t j = 0; j < common; ++j) {
      ASSERT_EQ(left[j], whole->samples[2 * j]) << c.frames << " frame " << j;
      ASSERT_EQ(right[j], whole->samples[2 * j + 1]) << c.frames << " frame " << j;
    }
  }
}

TEST(ResampleSinc, StreamingTonesStayAligned) {
  const std::size_t frames = 2 * 48000;
  const AudioBuffer in{ChannelLayout::mono(), resample_test::sine(frames, 3000, 48000, 0.5, 1.0), 48000, false};
  std::vector<float> left, right;
  ASSERT_TRUE(resample_core::sinc::resample_frames(in, 44100, 88200, left, right).has_value());
  const auto tone = resample_test::measure(left, 1, 0, 22050, 44100, 3000, 44100, 0.5, 1.0);
  EXPECT_NEAR(tone.amplitude, 0.5, 5e-5);
  EXPECT_LT(std::fabs(tone.delay), 1e-3);
  EXPECT_EQ(left, right);
}

// No flush is allowed when ceil(source / output) + 258 exceeds a chunk; what
// the main loop released is then too little.
TEST(ResampleSinc, MissingFramesAreReported) {
  const AudioBuffer in{ChannelLayout::mono(), std::vector<float>(4001, 0.5F), 4000000, false};
  std::vector<float> left, right;
  const auto r = resample_core::sinc::resample_frames(in, 1000, 2, left, right);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "resample failed: resampler produced 1 of 2 required frames");
}

TEST(ResampleSinc, CreationFailureIsAResampleError) {
  const AudioBuffer in{ChannelLayout::mono(), {0.5F}, 44100, false};
  std::vector<float> left, right;
  const auto r = resample_core::sinc::resample_frames(in, 0, 1, left, right);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, resample_core::ResampleError::Kind::ResampleFailed);
}

}  // namespace
