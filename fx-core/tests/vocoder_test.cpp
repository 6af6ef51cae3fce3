#include "fx_core/stretch/vocoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

using fx_core::stretch::vocoder::PitchShifter;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<float> sine(double frequency, double rate, std::size_t frames, double amplitude = 0.5) {
  std::vector<float> out(frames);
  for (std::size_t i = 0; i < frames; ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
  return out;
}

std::vector<float> run(PitchShifter& s, const std::vector<float>& in) {
  std::vector<float> out;
  out.reserve(in.size());
  for (float x : in) out.push_back(s.process(x));
  return out;
}

// Frequency from the rising zero crossings between the first and the last one.
double measured_frequency(const std::vector<float>& x, std::size_t from, double rate) {
  double first = -1.0;
  double last = -1.0;
  std::size_t rises = 0;
  for (std::size_t i = from + 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0F && x[i] >= 0.0F) {
      const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0.0) first = at;
      last = at;
      ++rises;
    }
  }
  if (rises < 2) return 0.0;
  return static_cast<double>(rises - 1) * rate / (last - first);
}

double rms(const std::vector<float>& x, std::size_t from) {
  double sum = 0.0;
  for (std::size_t i = from; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(x.size() - from));
}

}  // namespace

TEST(PitchShifter, WindowFollowsTheSampleRate) {
  const struct {
    float rate;
    float used_rate;
    std::uint64_t window;
  } cases[] = {
      {44100.0F, 44100.0F, 2646}, {48000.0F, 48000.0F, 2880},   {96000.0F, 96000.0F, 4096},
      {68300.0F, 68300.0F, 4096}, {8000.0F, 8000.0F, 480},      {1000.0F, 8000.0F, 480},
      {1e6F, 384000.0F, 4096},    {kNaN, 48000.0F, 2880},       {-std::numeric_limits<float>::infinity(), 48000.0F, 2880},
  };
  for (const auto& c : cases) {
    const PitchShifter s = PitchShifter::create(c.rate);
    EXPECT_EQ(s.sample_rate(), c.used_rate) << c.rate;
    EXPECT_EQ(s.window(), c.window) << c.rate;
    EXPECT_EQ(s.length(), 4 * c.window) << c.rate;
    EXPECT_EQ(s.increment(), 0.0F);
    EXPECT_EQ(s.ratio(), 1.0F);
  }
}

TEST(PitchShifter, WithoutShiftPassesClampedInputWithoutDelay) {
  PitchShifter s = PitchShifter::create(48000.0F);
  const float in[] = {0.25F, -0.5F, 1.5F, -3.0F, 1.0F, std::numeric_limits<float>::infinity(), kNaN, 0.0F};
  const float out[] = {0.25F, -0.5F, 1.0F, -1.0F, 1.0F, 1.0F, 0.0F, 0.0F};
  for (std::size_t i = 0; i < std::size(in); ++i) EXPECT_EQ(s.process(in[i]), out[i]) << i;
}

TEST(PitchShifter, SemitoneRequests) {
  // Each request follows 3.0 semitones on a 48 kHz shifter.
  const struct {
    float request;
    float semitones;
    float ratio;
    float increment;
  } cases[] = {
      {12.0F, 12.0F, 2.0F, 1.0F / 2880.0F},
      {30.0F, 24.0F, 4.0F, 3.0F / 2880.0F},
      {-30.0F, -24.0F, 0.25F, 0.75F / 2880.0F},
      {kNaN, 0.0F, 1.0F, 0.0F},
      {std::numeric_limits<float>::infinity(), 0.0F, 1.0F, 0.0F},
      {3.0005F, 3.0F, std::exp2(0.25F), (std::exp2(0.25F) - 1.0F) / 2880.0F},  // inside the dead band
      {3.002F, 3.002F, std::exp2(3.002F / 12.0F), (std::exp2(3.002F / 12.0F) - 1.0F) / 2880.0F},
      {-7.02F, -7.02F, std::exp2(-7.02F / 12.0F), (1.0F - std::exp2(-7.02F / 12.0F)) / 2880.0F},
  };
  for (const auto& c : cases) {
    PitchShifter s = PitchShifter::create(48000.0F);
    s.set_semitones(3.0F);
    s.set_semitones(c.request);
    EXPECT_EQ(s.semitones(), c.semitones) << c.request;
    EXPECT_FLOAT_EQ(s.ratio(), c.ratio) << c.request;
    EXPECT_FLOAT_EQ(s.increment(), c.increment) << c.request;
  }
  // At practice speed 1.5 a tap sweeps the window in about 8640 samples.
  PitchShifter s = PitchShifter::create(48000.0F);
  s.set_semitones(-7.02F);
  EXPECT_NEAR(1.0 / static_cast<double>(s.increment()), 8640.0, 10.0);
}

TEST(PitchShifter, ReturningToNoShiftResetsThePhase) {
  PitchShifter s = PitchShifter::create(48000.0F);
  s.set_semitones(5.0F);
  for (int i = 0; i < 1000; ++i) s.process(0.1F);
  EXPECT_GT(s.phase(), 0.0F);
  s.set_semitones(0.0F);
  EXPECT_EQ(s.phase(), 0.0F);
  EXPECT_EQ(s.increment(), 0.0F);
  // The next shift starts with tap 1 silent: only tap 2, half a window back, is heard.
  for (int i = 0; i < 2000; ++i) s.process(static_cast<float>(i) / 4000.0F);
  s.set_semitones(12.0F);
  const float y = s.process(0.9F);
  // Tap 2 sits 1440 samples behind the newest of 2001 written samples.
  EXPECT_NEAR(y, static_cast<float>(2000 - 1440) / 4000.0F, 1e-6F);
}

TEST(PitchShifter, ShiftsAToneByTheRequestedInterval) {
  constexpr double kRate = 48000.0;
  // The taps jump by one window (2880 samples) once per phase cycle. A tone
  // with a whole number of periods in the window (500 Hz) stays phase-continuous
  // and comes out exact; any other tone is off by at most half a cycle per
  // phase cycle, i.e. within 1 / (2 x cycle length) of the target.
  const struct {
    double tone_hz;
    float semitones;
    double expected_hz;
    double tolerance_hz;
  } cases[] = {
      {440.0, 12.0F, 880.0, 8.4},
      {500.0, 12.0F, 1000.0, 0.5},
      {500.0, -12.0F, 250.0, 0.25},
      {500.0, -7.02F, 500.0 * std::exp2(-7.02 / 12.0), 0.3},
      {500.0, 7.02F, 500.0 * std::exp2(7.02 / 12.0), 0.6},
      {440.0, -7.02F, 440.0 * std::exp2(-7.02 / 12.0), 2.8},
  };
  for (const auto& c : cases) {
    const std::vector<float> in = sine(c.tone_hz, kRate, 96000);
    PitchShifter s = PitchShifter::create(static_cast<float>(kRate));
    s.set_semitones(c.semitones);
    const std::vector<float> out = run(s, in);
    const std::size_t settled = 4 * s.window();
    EXPECT_NEAR(measured_frequency(out, settled, kRate), c.expected_hz, c.tolerance_hz)
        << c.tone_hz << " Hz by " << c.semitones;
    // The crossfade of two taps of one tone costs at most a few dB.
    EXPECT_GT(rms(out, settled), 0.75 * rms(in, 0)) << c.tone_hz << " Hz by " << c.semitones;
    EXPECT_LT(rms(out, settled), 1.05 * rms(in, 0)) << c.tone_hz << " Hz by " << c.semitones;
  }
}

TEST(PitchShifter, LateShiftReadsTheHistoryAtOnceAndStaysInRange) {
  PitchShifter s = PitchShifter::create(44100.0F);
  const std::vector<float> in = sine(300.0, 44100.0, 44100, 2.0);  // clipped on the way in
  std::size_t i = 0;
  for (; i < 20000; ++i) s.process(in[i]);
  s.set_semitones(7.0F);
  float loudest = 0.0F;
  float early = 0.0F;
  for (; i < in.size(); ++i) {
    const float y = s.process(in[i]);
    ASSERT_TRUE(std::isfinite(y));
    loudest = std::max(loudest, std::fabs(y));
    if (i < 20100) early = std::max(early, std::fabs(y));
  }
  EXPECT_LE(loudest, 1.0F);
  EXPECT_GT(early, 0.5F);
}
