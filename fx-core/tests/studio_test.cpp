/*
 * Exercises the per-track strip, the stereo bus and the mixer that joins them, mostly by running
 * generated tones through live objects and measuring the output. Expected figures come from closed
 * formulas, from a second object with the stage under test switched off, or from strips and a bus
 * driven by hand. Strips add into a main and a send frame, and the bus turns that pair into one
 * output frame, the send feeding its reverb. Filters, meters, compressor, limiter and reverb carry
 * state between frames, so settings are applied before audio runs, and comparisons need equal
 * histories on both sides.
 */
#include "fx_core/studio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

using fx_core::studio::ExternalProcessor;
using fx_core::studio::StereoFrame;
using fx_core::studio::StripSettings;
using fx_core::studio::StudioBus;
using fx_core::studio::StudioBusSettings;
using fx_core::studio::StudioMixer;
using fx_core::studio::TrackStrip;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kRate = 48000.0F;

// The phase is computed in double from the sample index rather than accumulated, so two calls with
// the same arguments give the same bits. The mixer test relies on this when it generates its input
// twice and compares outputs exactly.
float sine(double hz, std::size_t i, float amplitude = 0.5F, double rate = 48000.0) {
  return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
}

StudioBus make_bus(float rate = kRate) {
  auto b = StudioBus::create(rate);
  EXPECT_TRUE(b.has_value());
  return std::move(*b);
}

// The chain with every optional stage off: only the fixed filter and the
// limiter stay.
StudioBusSettings plain() {
  StudioBusSettings s;
  s.reverb_return = 0.0F;
  s.bus_compressor_enabled = false;
  // 0.99 is the highest ceiling that normalisation lets through (1.0 becomes 0.99), so a test that
  // keeps its signal below that never sees the limiter act.
  s.ceiling = 0.99F;
  return s;
}

struct Peaks {
  float left = 0.0F;
  float right = 0.0F;
};

// Peaks of the last half of `frames` frames of a tone through the bus.
Peaks tone_through(StudioBus& bus, double hz, std::size_t frames, float left_gain = 1.0F, float right_gain = 1.0F) {
  Peaks p;
  for (std::size_t i = 0; i < frames; ++i) {
    const float x = sine(hz, i);
    const StereoFrame y = bus.process({x * left_gain, x * right_gain}, {});
    // The first half is left out so that filter transients and the compressor's attack have
    // settled: with 24000 frames only frames 12000 to 23999 count. The bus is not reset here, so
    // whatever state the caller left in it carries into the tone.
    if (i >= frames / 2) {
      p.left = std::max(p.left, std::fabs(y.left));
      p.right = std::max(p.right, std::fabs(y.right));
    }
  }
  return p;
}

}  // namespace

TEST(StripSettings, Normalised) {
  // Finite values are clamped, pan to -1..1, the cutoff to at most 260 Hz and the send to 0..1,
  // but a cutoff below 20 Hz becomes 0 instead of being raised to 20. Non-finite values become 0
  // and are not clamped, so an infinite pan ends in the centre and not hard right.
  const struct {
    StripSettings given;
    StripSettings expected;
  } cases[] = {
      {{0.5F, 100.0F, 0.3F}, {0.5F, 100.0F, 0.3F}},
      {{2.0F, 15.0F, 1.5F}, {1.0F, 0.0F, 1.0F}},   // 15 Hz is off
      {{-3.0F, 300.0F, -1.0F}, {-1.0F, 260.0F, 0.0F}},
      {{kNaN, kNaN, kNaN}, {0.0F, 0.0F, 0.0F}},
      {{kInf, kInf, kInf}, {0.0F, 0.0F, 0.0F}},
      {{0.0F, 20.0F, 0.0F}, {0.0F, 20.0F, 0.0F}},
      {{0.0F, 19.99F, 0.0F}, {0.0F, 0.0F, 0.0F}},
  };
  for (const auto& c : cases) {
    const StripSettings n = fx_core::studio::normalise_strip_settings(c.given);
    EXPECT_EQ(n, c.expected) << c.given.pan << " " << c.given.high_pass_hz << " " << c.given.reverb_send;
  }
}

TEST(TrackStrip, PanLaw) {
  // The uncapped gains are sqrt(2) cos(t) on the left and sqrt(2) sin(t) on the right with t =
  // (pan + 1) pi / 4. For pan 0.2, t is 54 degrees, giving 1.4142 x 0.5878 = 0.8313 and 1.4142 x
  // 0.8090 = 1.1441. The cap only touches the louder side, so at pan 0.5 the left keeps its
  // 0.5412.
  const struct {
    float pan;
    float left;
    float right;
  } cases[] = {
      {0.0F, 1.0F, 1.0F},
      {0.5F, 0.5412F, 1.18F},  // sqrt(2) sin(3 pi / 8) = 1.307 is capped
      {-0.5F, 1.18F, 0.5412F},
      {-1.0F, 1.18F, 0.0F},
      {1.0F, 0.0F, 1.18F},
      {0.2F, 0.8313F, 1.1441F},
  };
  for (const auto& c : cases) {
    TrackStrip s = TrackStrip::create(kRate);
    s.apply_settings({c.pan, 0.0F, 0.0F});
    EXPECT_NEAR(s.gain_left(), c.left, 1e-4F) << c.pan;
    EXPECT_NEAR(s.gain_right(), c.right, 1e-4F) << c.pan;
    // The tolerance above would accept a gain slightly over the cap, so the cap is checked again
    // without one.
    EXPECT_LE(s.gain_left(), 1.18F);
    EXPECT_LE(s.gain_right(), 1.18F);
  }
  TrackStrip centre = TrackStrip::create(kRate);
  EXPECT_EQ(centre.gain_left(), 1.0F);  // exactly, so a centred track passes unchanged
  EXPECT_EQ(centre.gain_right(), 1.0F);
}

TEST(TrackStrip, AddsThePannedFrameToTheMainAndSendBuses) {
  TrackStrip s = TrackStrip::create(kRate);
  s.apply_settings({0.5F, 0.0F, 0.25F});
  // The main frame starts non-zero to tell adding from overwriting. With a left gain of about
  // 0.5412, the sample 0.5 adds 0.5412 to main after the track gain of 2, and a quarter of that,
  // about 0.1353, to the send. The meter reads about 0.2706.
  StereoFrame main{0.1F, 0.2F};
  StereoFrame send{0.0F, 0.0F};
  s.process(0.5F, kNaN, 2.0F, main, send);  // a NaN sample is silence
  EXPECT_FLOAT_EQ(main.left, 0.1F + 0.5F * s.gain_left() * 2.0F);
  EXPECT_FLOAT_EQ(main.right, 0.2F);
  EXPECT_FLOAT_EQ(send.left, 0.5F * s.gain_left() * 0.25F * 2.0F);
  EXPECT_EQ(send.right, 0.0F);
  EXPECT_FLOAT_EQ(s.meters().peak_left, 0.5F * s.gain_left());  // meters before the track gain
  EXPECT_EQ(s.meters().peak_right, 0.0F);
}

TEST(TrackStrip, HighPassDesignAndResponse) {
  TrackStrip s = TrackStrip::create(kRate);
  EXPECT_EQ(s.designed_hz(), 0.0F);
  s.apply_settings({0.0F, 100.0F, 0.0F});
  EXPECT_EQ(s.designed_hz(), 100.0F);
  // Held as a copy, so the later comparisons are against the 100 Hz design and not against
  // whatever the strip holds by then.
  const auto designed = s.high_pass();
  s.apply_settings({0.0F, 100.2F, 0.0F});  // within a quarter hertz: kept
  EXPECT_EQ(s.designed_hz(), 100.0F);
  EXPECT_EQ(s.high_pass(), designed);
  s.apply_settings({0.0F, 0.0F, 0.0F});  // off keeps the design for later
  EXPECT_EQ(s.high_pass(), designed);
  s.apply_settings({0.0F, 200.0F, 0.0F});
  EXPECT_EQ(s.designed_hz(), 200.0F);
  EXPECT_NE(s.high_pass(), designed);

  // Measures the steady peak at one frequency with the 200 Hz design in place. The reset removes
  // the previous tone's filter history but must leave the settings, and the first half second is
  // skipped while the filter settles.
  const auto peak_out = [&](double hz) {
    s.reset();
    float peak = 0.0F;
    for (std::size_t i = 0; i < 48000; ++i) {
      StereoFrame main{};
      StereoFrame send{};
      s.process(sine(hz, i), sine(hz, i), 1.0F, main, send);
      if (i >= 24000) peak = std::max(peak, std::fabs(main.left));
    }
    return peak;
  };
  // A second-order high-pass falls by 12 dB an octave: 30 Hz is 6.67 times below the cutoff, which
  // leaves about 1/44 of the amplitude, well inside the limit of 1/20. At the cutoff itself the
  // level is 3 dB down, so 0.5 becomes about 0.354.
  EXPECT_LT(peak_out(30.0), 0.5F * 0.05F);  // more than 26 dB down, two octaves and more below
  EXPECT_NEAR(peak_out(200.0), 0.5F * 0.7071F, 0.01F);
  EXPECT_NEAR(peak_out(2000.0), 0.5F, 0.01F);

  // At a low rate the cutoff stays below 0.44 of it.
  TrackStrip low = TrackStrip::create(400.0F);  // runs at 8000 Hz
  // 0.44 of 8000 Hz is 3520 Hz, so 260 Hz is kept. Had the strip really run at 400 Hz, the limit
  // would have been 176 Hz.
  low.apply_settings({0.0F, 260.0F, 0.0F});
  EXPECT_EQ(low.designed_hz(), 260.0F);
  EXPECT_EQ(low.sample_rate(), 8000.0F);
}

TEST(TrackStrip, OverflowingFilterClearsItsChannelOnly) {
  TrackStrip s = TrackStrip::create(kRate);
  s.apply_settings({0.0F, 120.0F, 0.0F});
  StereoFrame main{};
  StereoFrame send{};
  // The left channel is driven past the float range: the jump from -3.0e38 to 3.0e38 is 6.0e38,
  // while the largest float is about 3.4e38. The right channel gets an ordinary steady signal, and
  // its history has to survive the clearing of the left one. The main frame is not zeroed between
  // calls, so a non-finite output from any of the three would still show at the end.
  s.process(0.3F, 0.3F, 1.0F, main, send);
  s.process(-3.0e38F, 0.3F, 1.0F, main, send);
  s.process(3.0e38F, 0.3F, 1.0F, main, send);
  EXPECT_EQ(s.history(0), fx_core::studio::BiquadHistory32{});
  EXPECT_NE(s.history(1), fx_core::studio::BiquadHistory32{});
  EXPECT_TRUE(std::isfinite(main.left));
  EXPECT_TRUE(std::isfinite(main.right));
}

TEST(StudioBusSettings, Normalised) {
  // Starts from the default settings and changes one field through the given edit, so each check
  // below depends on that field alone.
  const auto n = [](void (*edit)(StudioBusSettings&)) {
    StudioBusSettings s;
    edit(s);
    return fx_core::studio::normalise_bus_settings(s);
  };
  const StudioBusSettings d;
  EXPECT_EQ(n([](StudioBusSettings&) {}), d);
  // Bass mono has a gap in its range: 20 Hz and below means off, and anything above that is
  // clamped to 60..220 Hz. Hence 20.5 jumps up to 60 while 20 drops to 0.
  EXPECT_EQ(n([](StudioBusSettings& s) { s.bass_mono_hz = 30.0F; }).bass_mono_hz, 60.0F);
  EXPECT_EQ(n([](StudioBusSettings& s) { s.bass_mono_hz = 20.0F; }).bass_mono_hz, 0.0F);
  EXPECT_EQ(n([](StudioBusSettings& s) { s.bass_mono_hz = 20.5F; }).bass_mono_hz, 60.0F);
  EXPECT_EQ(n([](StudioBusSettings& s) { s.bass_mono_hz = 500.0F; }).bass_mono_hz, 220.0F);
  EXPECT_EQ(n([](StudioBusSettings& s) { s.bass_mono_hz = kNaN; }).bass_mono_hz, 0.0F);
  EXPECT_EQ(n([](StudioBusSettings& s) { s.width = kNaN; }).width, 1.0F);
  EXPECT_EQ(n([](StudioBusSettings& s) { s.width = 9.0F; }).width, 1.6F);
  // A non-finite value gets a fixed replacement for its field, not the nearest end of the range:
  // infinity gives 0.16 here, whereas the finite 0.9 gives the upper limit of 0.6. The same holds
  // for the low gain below, where minus infinity gives 0 dB.
  EXPECT_EQ(n([](StudioBusSettings& s) { s.reverb_return = kInf; }).reverb_return, 0.16F);
  EXPECT_EQ(n([](StudioBusSettings& s) { s.reverb_return = 0.9F; }).reverb_return, 0.6F);
  EXPECT_EQ(n([](StudioBusSettings& s) { s.reverb_decay = 1.0F; }).reverb_decay, 0.92F);
  EXPECT_EQ(n([](StudioBusSettings& s) { s.reverb_damping = 0.0F; }).reverb_damping, 0.1F);
  EXPECT_EQ(n([](StudioBusSettings& s) { s.mid_gain_db = 6.0F; }).mid_gain_db, 4.0F);
  EXPECT_EQ(n([](StudioBusSettings& s) { s.low_gain_db = -kInf; }).low_gain_db, 0.0F);
  EXPECT_EQ(n([](StudioBusSettings& s) { s.drive = -1.0F; }).drive, 0.0F);
  EXPECT_EQ(n([](StudioBusSettings& s) { s.bus_threshold_db = 0.0F; }).bus_threshold_db, -4.0F);
  EXPECT_EQ(n([](StudioBusSettings& s) { s.bus_ratio = kNaN; }).bus_ratio, 2.2F);
  EXPECT_EQ(n([](StudioBusSettings& s) { s.bus_makeup_db = -10.0F; }).bus_makeup_db, -3.0F);
  EXPECT_EQ(n([](StudioBusSettings& s) { s.ceiling = 1.0F; }).ceiling, 0.99F);
}

TEST(StudioBus, DisabledChainIsAPlainClamp) {
  StudioBus bus = make_bus();
  StudioBusSettings s;
  s.bus_enabled = false;
  // Full drive and the loud sends below are there to be ignored. If saturation still ran, the 0.3
  // and -0.7 of the second frame would come out changed.
  s.drive = 1.0F;
  bus.apply_settings(s);
  EXPECT_EQ(bus.process({1.5F, -3.0F}, {1.0F, 1.0F}), (StereoFrame{1.0F, -1.0F}));
  EXPECT_EQ(bus.process({0.3F, -0.7F}, {1.0F, 1.0F}), (StereoFrame{0.3F, -0.7F}));
  // Infinity is replaced by zero before the clamp, since clamping it would have produced 1.
  EXPECT_EQ(bus.process({kNaN, kInf}, {}), (StereoFrame{0.0F, 0.0F}));
  EXPECT_FALSE(bus.reverb().active());
  EXPECT_GT(bus.meters().peak_left, 0.99F);  // the clamped output is metered
}

TEST(StudioBus, ToneBandsBoostAndCutTheirRegions) {
  // Expected ratios are the decibel gains as amplitudes: 10^(6/20) = 1.995 and 10^(-6/20) = 0.501.
  // Dividing by the flat chain's peak cancels what the fixed filter does to both buses, which
  // matters at 30 Hz, close to its 20 Hz cutoff.
  const struct {
    const char* what;
    void (*edit)(StudioBusSettings&);
    double hz;
    float gain;  // expected peak ratio against the flat chain
  } cases[] = {
      {"low shelf +6 at 30 Hz", [](StudioBusSettings& s) { s.low_gain_db = 6.0F; }, 30.0, 1.995F},
      {"low shelf +6 at 3 kHz", [](StudioBusSettings& s) { s.low_gain_db = 6.0F; }, 3000.0, 1.0F},
      {"peak -6 at 320 Hz", [](StudioBusSettings& s) { s.mid_gain_db = -6.0F; }, 320.0, 0.501F},
      {"high shelf +6 at 18 kHz", [](StudioBusSettings& s) { s.high_gain_db = 6.0F; }, 18000.0, 1.995F},
      {"high shelf -6 at 18 kHz", [](StudioBusSettings& s) { s.high_gain_db = -6.0F; }, 18000.0, 0.501F},
  };
  for (const auto& c : cases) {
    StudioBus flat = make_bus();
    flat.apply_settings(plain());
    StudioBus toned = make_bus();
    StudioBusSettings s = plain();
    c.edit(s);
    toned.apply_settings(s);
    // Quiet enough that the limiter never acts.
    const Peaks a = tone_through(flat, c.hz, 24000, 0.4F, 0.4F);
    // The tone peaks at 0.5 x 0.4 = 0.2, so even the 6 dB boost only reaches about 0.4, far below
    // the 0.99 ceiling.
    const Peaks b = tone_through(toned, c.hz, 24000, 0.4F, 0.4F);
    EXPECT_NEAR(b.left / a.left, c.gain, 0.06F) << c.what;
  }
}

TEST(StudioBus, GainsWithinATwentiethOfADecibelSkipTheirBand) {
  StudioBus flat = make_bus();
  flat.apply_settings(plain());
  StudioBus nearly = make_bus();
  StudioBusSettings s = plain();
  // Exactly 0.05 dB, of either sign, still counts as flat. The comparison below is exact because a
  // band that ran with so small a gain would still alter the low bits of the samples.
  s.low_gain_db = 0.05F;
  s.mid_gain_db = -0.05F;
  s.high_gain_db = 0.04F;
  s.width = 1.003F;  // and a width this close to 1 skips the width step
  nearly.apply_settings(s);
  for (std::size_t i = 0; i < 4800; ++i) {
    const StereoFrame x{sine(100.0, i), sine(7000.0, i, 0.3F)};
    ASSERT_EQ(flat.process(x, {}), nearly.process(x, {})) << i;
  }
}

// Left and right are built as mid plus side and mid minus side, so half their sum and half their
// difference give the two parts back. Even at width 1.6 the side peaks at 0.24 and the mid at 0.2,
// which keeps the limiter idle.
TEST(StudioBus, WidthScalesTheSideAndBassMonoRemovesLowSide) {
  const struct {
    float width;
    float bass_mono_hz;
    double hz;
    float side_ratio;  // side of the output against the flat chain's
  } cases[] = {
      {1.6F, 0.0F, 1000.0, 1.6F},
      {0.5F, 0.0F, 1000.0, 0.5F},
      {1.0F, 220.0F, 30.0, 0.02F},  // bass mono: low side nearly gone
      {1.0F, 220.0F, 3000.0, 1.0F},
      {1.4F, 60.0F, 3000.0, 1.4F},
  };
  for (const auto& c : cases) {
    StudioBus flat = make_bus();
    flat.apply_settings(plain());
    StudioBus wide = make_bus();
    StudioBusSettings s = plain();
    s.width = c.width;
    s.bass_mono_hz = c.bass_mono_hz;
    wide.apply_settings(s);
    float side_flat = 0.0F;
    float side_wide = 0.0F;
    float mid_flat = 0.0F;
    float mid_wide = 0.0F;
    for (std::size_t i = 0; i < 48000; ++i) {
      // Mid at 500 Hz, side at the case's frequency; well below the ceiling.
      const float m = sine(500.0, i, 0.2F);
      const float d = sine(c.hz, i, 0.15F);
      const StereoFrame a = flat.process({m + d, m - d}, {});
      const StereoFrame b = wide.process({m + d, m - d}, {});
      // The first half second is dropped so that the filters' start-up does not end up in the
      // maxima.
      if (i < 24000) continue;
      side_flat = std::max(side_flat, std::fabs(a.left - a.right) * 0.5F);
      side_wide = std::max(side_wide, std::fabs(b.left - b.right) * 0.5F);
      mid_flat = std::max(mid_flat, std::fabs(a.left + a.right) * 0.5F);
      mid_wide = std::max(mid_wide, std::fabs(b.left + b.right) * 0.5F);
    }
    EXPECT_NEAR(side_wide / side_flat, c.side_ratio, 0.03F) << c.width << " " << c.bass_mono_hz << " " << c.hz;
    // Neither the width nor the bass mono step may touch the mid, hence a tolerance much tighter
    // than the one for the side.
    EXPECT_NEAR(mid_wide / mid_flat, 1.0F, 0.001F) << c.width;
  }
}

TEST(StudioBus, SaturationKeepsFullScaleAndLiftsLowerLevels) {
  StudioBus clean = make_bus();
  clean.apply_settings(plain());
  StudioBus driven = make_bus();
  StudioBusSettings s = plain();
  s.drive = 1.0F;
  driven.apply_settings(s);
  // k = 2.15, a = 0.55: x (1 - a) + tanh(k x) / tanh(k) x a, which maps 1 to 1.
  const auto curve = [](float x) { return x * 0.45F + std::tanh(2.15F * x) / std::tanh(2.15F) * 0.55F; };
  EXPECT_NEAR(curve(1.0F), 1.0F, 1e-6F);
  // The curve is applied to the clean bus's output because the fixed filter runs before the
  // saturation. Neither bus may limit for this to hold: 0.9 maps to about 0.947, still under 0.99.
  // Lower levels rise more, for example 0.5 to about 0.67. The right channel is inverted to check
  // that the curve is odd.
  for (std::size_t i = 0; i < 4800; ++i) {
    const float x = sine(300.0, i, 0.9F);
    const StereoFrame a = clean.process({x, -x}, {});
    const StereoFrame b = driven.process({x, -x}, {});
    ASSERT_NEAR(b.left, curve(a.left), 1e-5F) << i;
    ASSERT_NEAR(b.right, curve(a.right), 1e-5F) << i;
  }
  s.drive = 0.005F;  // at most 0.005 is off
  driven.apply_settings(s);
  // Both buses are cleared so that the exact comparison starts from equal state. The reset keeps
  // the settings just applied.
  clean.reset();
  driven.reset();
  for (std::size_t i = 0; i < 480; ++i) {
    const StereoFrame x{sine(300.0, i), sine(300.0, i)};
    ASSERT_EQ(clean.process(x, {}), driven.process(x, {})) << i;
  }
}

TEST(StudioBus, CompressorPullsASteadyLoudToneDown) {
  StudioBus off = make_bus();
  StudioBusSettings s = plain();
  off.apply_settings(s);
  StudioBus on = make_bus();
  s.bus_compressor_enabled = true;  // threshold -15.5 dB, ratio 2.2, makeup 1.2 dB
  on.apply_settings(s);
  const Peaks a = tone_through(off, 1000.0, 48000, 0.8F, 0.8F);  // 0.4: -8 dB
  const Peaks b = tone_through(on, 1000.0, 48000, 0.8F, 0.8F);
  // 7.5 dB over with a ratio of 2.2 is about 4.1 dB of reduction, less the makeup.
  const float change_db = 20.0F * std::log10(b.left / a.left);
  // About 4.1 dB of reduction with 1.2 dB of makeup leaves a change near -2.9 dB, and the bounds
  // allow roughly 1 dB on either side of it.
  EXPECT_LT(change_db, -1.9F);
  EXPECT_GT(change_db, -4.0F);
  EXPECT_EQ(on.compressor().attack_ms, 14.0F);
  EXPECT_EQ(on.compressor().release_ms, 110.0F);
  EXPECT_EQ(on.compressor().knee_db, 5.0F);
}

TEST(StudioBus, CeilingLimiterCatchesAPeakAtOnceAndRecoversToUnity) {
  StudioBus bus = make_bus();
  StudioBusSettings s = plain();
  s.ceiling = 0.94F;
  bus.apply_settings(s);
  // From a clear history the fixed filter's first output is b0 x.
  const auto b0 = static_cast<float>(fx_core::filter::biquad::high_pass_coefficients(20.0, 48000.0, 0.707).b0);
  // The gain drops within the very frame that exceeds the ceiling. The filter's b0 is just under
  // 1, so the left sample arrives slightly below 1.88 and the gain lands slightly above 0.5.
  const StereoFrame y = bus.process({1.88F, 0.5F}, {});
  EXPECT_NEAR(bus.limiter_gain(), 0.94 / (1.88 * static_cast<double>(b0)), 1e-6);
  EXPECT_NEAR(bus.limiter_gain(), 0.5, 0.001);
  EXPECT_LE(std::fabs(y.left), 0.94F);
  EXPECT_NEAR(y.left, 0.94F, 1e-6F);
  // One gain serves both channels, so the right sample, though itself below the ceiling, is halved
  // along with the left. Separate gains would shift the stereo image at each peak.
  EXPECT_NEAR(y.right, 0.5F * b0 * static_cast<float>(bus.limiter_gain()), 1e-6F);

  // Silent frames let the gain recover, with two seconds at 48 kHz as the bound so that a gain
  // that never reached 1 would fail the check instead of looping forever.
  for (int i = 0; i < 96000 && bus.limiter_gain() < 1.0; ++i) bus.process({0.0F, 0.0F}, {});
  EXPECT_EQ(bus.limiter_gain(), 1.0);  // all the way back, no stall just below 1
}

TEST(StudioBus, ReverbReturnAtOrBelowAThousandthLeavesTheReverbAlone) {
  StudioBus bus = make_bus();
  StudioBusSettings s = plain();
  s.reverb_return = 0.3F;
  bus.apply_settings(s);
  float wet = 0.0F;
  for (std::size_t i = 0; i < 9600; ++i) {
    // Send only: whatever reaches the output came from the reverb.
    const StereoFrame y = bus.process({}, {sine(700.0, i), sine(900.0, i)});
    wet = std::max(wet, std::fabs(y.left));
  }
  EXPECT_GT(wet, 0.01F);
  ASSERT_TRUE(bus.reverb().active());
  // Two witnesses that the delay line is frozen: an unchanged write index shows that it was not
  // stepped, and an unchanged count of non-zero samples shows that its content was left alone. The
  // loud sends below would disturb them if the reverb still ran.
  const auto written = bus.reverb().tank_line(1).write_index();
  const auto count = bus.reverb().tank_line(1).non_zero_count();

  // The threshold itself counts as off. Switching off this way stops the reverb without clearing
  // it, which is left to the reset further down.
  s.reverb_return = 0.001F;
  bus.apply_settings(s);
  for (std::size_t i = 0; i < 4800; ++i) bus.process({}, {0.5F, 0.5F});
  EXPECT_EQ(bus.reverb().tank_line(1).write_index(), written);
  EXPECT_EQ(bus.reverb().tank_line(1).non_zero_count(), count);

  bus.reset();
  EXPECT_FALSE(bus.reverb().active());
  EXPECT_TRUE(bus.reverb().silent());
}

TEST(StudioBus, NonFiniteInputIsSilenceAndLeavesTheChainWorking) {
  StudioBus bus = make_bus();
  StudioBusSettings s;  // the whole chain, reverb and compressor included
  s.drive = 0.5F;
  s.low_gain_db = 3.0F;
  s.bass_mono_hz = 100.0F;
  s.width = 1.3F;
  bus.apply_settings(s);
  for (std::size_t i = 0; i < 4800; ++i) {
    // Cycles through NaN, plus infinity and minus infinity on the left input and on both sends,
    // while the right input stays a valid tone.
    const float bad = i % 3 == 0 ? kNaN : (i % 3 == 1 ? kInf : -kInf);
    const StereoFrame y = bus.process({bad, sine(200.0, i)}, {bad, bad});
    ASSERT_TRUE(std::isfinite(y.left) && std::isfinite(y.right)) << i;
  }
  // The bus is not reset first, so a non-finite value lodged in a filter, the compressor, the
  // limiter or the reverb would spoil this tone. The lower bound also rules out a chain that has
  // fallen silent for good.
  const Peaks p = tone_through(bus, 1000.0, 9600);
  EXPECT_GT(p.left, 0.1F);
  EXPECT_LE(p.left, 0.94F);
}

TEST(StudioBus, ResetClearsStateAndMetersDecayToExactZero) {
  // The low rate keeps the long decay below affordable: 40 seconds take 320000 frames here and
  // would take 1.92 million at 48 kHz.
  StudioBus bus = make_bus(8000.0F);
  StudioBusSettings s;
  // Full-scale tones against a ceiling of 0.5 keep limiter, compressor and reverb busy, so there
  // is state in them to clear.
  s.ceiling = 0.5F;
  bus.apply_settings(s);
  for (std::size_t i = 0; i < 8000; ++i)
    bus.process({sine(100.0, i, 1.0F, 8000.0), sine(150.0, i, 1.0F, 8000.0)}, {0.5F, 0.2F});
  EXPECT_GT(bus.meters().peak_left, 0.4F);
  EXPECT_LT(bus.limiter_gain(), 1.0);
  EXPECT_LT(bus.compressor().gain_db, 0.0F);

  // Only the copy is reset. The original has to keep its envelopes and reverb tail, because the
  // rest of the test watches them die away by themselves.
  StudioBus copy = bus;
  copy.reset();
  EXPECT_EQ(copy.limiter_gain(), 1.0);
  EXPECT_EQ(copy.meters(), fx_core::studio::Meters{});
  EXPECT_EQ(copy.compressor().gain_db, 0.0F);
  EXPECT_TRUE(copy.reverb().silent());

  // Silence for long enough that every envelope and tail has died away.
  const auto normal_or_zero = [](float v) { return v == 0.0F || std::fabs(v) >= std::numeric_limits<float>::min(); };
  // On the way down, an output sample must be either exactly zero or at least the smallest normal
  // float, about 1.18e-38. Subnormal values are refused, as arithmetic on them can be very slow on
  // common processors.
  for (std::size_t i = 0; i < 8000 * 40; ++i) {
    const StereoFrame y = bus.process({}, {});
    ASSERT_TRUE(normal_or_zero(y.left) && normal_or_zero(y.right)) << i;
  }
  // These compare with exact rest values, so an envelope that only creeps towards its target
  // without being snapped to it would fail.
  EXPECT_EQ(bus.meters(), fx_core::studio::Meters{});
  EXPECT_TRUE(bus.reverb().silent());
  EXPECT_EQ(bus.compressor().gain_db, 0.0F);
  EXPECT_EQ(bus.limiter_gain(), 1.0);
}

namespace {

// Doubles what it is given and counts how often it was reset.
class Doubler final : public ExternalProcessor {
 public:
  // A gain of 2 makes the processor's place in the chain visible in the output, and being a power
  // of two it adds no rounding error that could upset the exact comparisons.
  void process(std::span<float> left, std::span<float> right) override {
    for (float& v : left) v *= 2.0F;
    for (float& v : right) v *= 2.0F;
    frames += left.size();
  }
  void reset() override { ++resets; }

  std::size_t frames = 0;
  int resets = 0;
};

StudioMixer make_mixer(std::size_t tracks) {
  auto m = StudioMixer::create(tracks, kRate);
  EXPECT_TRUE(m.has_value());
  return std::move(*m);
}

}  // namespace

// The mixer's wiring against strips and a bus driven by hand: track
// processors before the strips, per-frame track and master gains, the
// send bus, the bus processor after the strips.
TEST(StudioMixer, MixesStripsIntoTheBusChain) {
  StudioMixer mixer = make_mixer(2);
  const StripSettings strips[2] = {{-0.6F, 80.0F, 0.4F}, {0.3F, 0.0F, 0.0F}};
  StudioBusSettings bus_settings;
  bus_settings.drive = 0.3F;
  bus_settings.reverb_return = 0.25F;
  for (std::size_t k = 0; k < 2; ++k) mixer.apply_strip_settings(k, strips[k]);
  mixer.apply_bus_settings(bus_settings);
  Doubler first_track;
  Doubler bus_doubler;
  // Exchanging returns the pointer that was installed before, null for a slot still empty. The
  // processors remain local objects of the test.
  EXPECT_EQ(mixer.exchange_track_processor(0, &first_track), nullptr);
  EXPECT_EQ(mixer.exchange_bus_processor(&bus_doubler), nullptr);

  TrackStrip ref_strips[2] = {TrackStrip::create(kRate), TrackStrip::create(kRate)};
  for (std::size_t k = 0; k < 2; ++k) ref_strips[k].apply_settings(strips[k]);
  StudioBus ref_bus = make_bus();
  ref_bus.apply_settings(bus_settings);

  std::vector<float> left(StudioMixer::kBlockFrames);
  std::vector<float> right(StudioMixer::kBlockFrames);
  // Running frame index across the mix calls, so the tones continue without a break. Strip and bus
  // state must therefore carry over from one call to the next.
  std::size_t at = 0;
  // Long, partial and single-frame blocks follow each other, then a long one again, to show that
  // the result does not depend on how the audio is cut up.
  for (const std::size_t n : {std::size_t{512}, std::size_t{100}, std::size_t{1}, std::size_t{512}}) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = 0; k < 2; ++k) {
        const auto block = mixer.track_block(k);
        block.left[i] = sine(220.0 * static_cast<double>(k + 1), at + i, 0.3F);
        block.right[i] = sine(330.0 * static_cast<double>(k + 1), at + i, 0.2F);
        // The gain changes with each frame, from 0.5 up to 0.799 and then over again, so applying
        // one gain to a whole block would fail.
        block.gain[i] = 0.5F + 0.001F * static_cast<float>(i % 300);
      }
      mixer.master_block()[i] = 0.9F;
    }
    mixer.mix(n, left, right);
    for (std::size_t i = 0; i < n; ++i) {
      StereoFrame main{};
      StereoFrame send{};
      for (std::size_t k = 0; k < 2; ++k) {
        // Stands in for the processor on track 0, which doubles the samples before they enter the
        // strip. Track 1 has none.
        const float scale = k == 0 ? 2.0F : 1.0F;
        ref_strips[k].process(sine(220.0 * static_cast<double>(k + 1), at + i, 0.3F) * scale,
                              sine(330.0 * static_cast<double>(k + 1), at + i, 0.2F) * scale,
                              0.5F + 0.001F * static_cast<float>(i % 300), main, send);
      }
      // The bus processor acts on the main signal only, while the master gain scales both: main is
      // multiplied by 2 x 0.9 = 1.8 and the send by 0.9 alone.
      const StereoFrame expected =
          ref_bus.process({main.left * 2.0F * 0.9F, main.right * 2.0F * 0.9F}, {send.left * 0.9F, send.right * 0.9F});
      // Exact equality needs the mixer to do the same float arithmetic as this reference, so a
      // reordering that changes the rounding, such as folding the master gain into the track gain,
      // could fail here.
      ASSERT_EQ(left[i], expected.left) << at + i;
      ASSERT_EQ(right[i], expected.right) << at + i;
    }
    at += n;
  }
  // The four calls add up to 512 + 100 + 1 + 512 = 1125 frames, which each processor must have
  // been given in total.
  EXPECT_EQ(first_track.frames, at);
  EXPECT_EQ(bus_doubler.frames, at);

  // The reset reaches the installed processors as well as the mixer's own strips and bus, and
  // leaves them installed, as the first exchange below shows.
  mixer.reset();
  EXPECT_EQ(first_track.resets, 1);
  EXPECT_EQ(bus_doubler.resets, 1);
  EXPECT_EQ(mixer.strip(0).meters(), fx_core::studio::Meters{});
  EXPECT_EQ(mixer.strip(0).history(0), fx_core::studio::BiquadHistory32{});
  EXPECT_EQ(mixer.bus().limiter_gain(), 1.0);
  EXPECT_TRUE(mixer.bus().reverb().silent());
  EXPECT_EQ(mixer.exchange_track_processor(0, nullptr), &first_track);
  EXPECT_EQ(mixer.exchange_track_processor(7, &first_track), &first_track);  // no such track: handed back
}

TEST(StudioMixer, BoundsOfTheBlocks) {
  // A mixer without tracks is valid, and asking for a track that does not exist gives empty spans.
  StudioMixer none = make_mixer(0);
  EXPECT_EQ(none.track_count(), 0U);
  EXPECT_TRUE(none.track_block(0).left.empty());
  // The value 7 marks samples that were not written. With no tracks the mix is silence, so index
  // 299 turns to 0 as the last frame of the shorter output, and index 300 keeps its mark.
  std::vector<float> left(600, 7.0F);
  std::vector<float> right(300, 7.0F);
  std::fill(none.master_block().begin(), none.master_block().end(), 1.0F);
  none.mix(600, left, right);  // limited to the shorter output
  EXPECT_EQ(left[299], 0.0F);
  EXPECT_EQ(left[300], 7.0F);
  EXPECT_EQ(none.master_block().size(), StudioMixer::kBlockFrames);

  // With 2^60 tracks, even four float samples for each would take 2^64 bytes, more than a 64-bit
  // size can express. Creation has to report this as an error value that names what could not be
  // allocated.
  const auto huge = StudioMixer::create(std::size_t{1} << 60, kRate);
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().what, "studio mixer blocks");
}
