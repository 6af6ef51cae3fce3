/*
 * Checks the track strip (three-band equaliser, compressor, smoothed bypass), its compressor and
 * limiter on their own, and the master dynamics that combine those two. Track settings are
 * validated as a whole and rejected with the name of the first bad one, while Compressor and
 * PeakLimiter clamp or default what they are given. Gain curves are checked by running a constant
 * level until the envelope settles, then comparing with hand-worked decibels. Other tests run two
 * units on the same signal and require equal output. Smoothers and envelopes carry over a settings
 * change; reset and clear_envelopes settle them at once.
 */
#include "fx_core/strip.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using fx_core::strip::Compressor;
using fx_core::strip::CompressorSettings;
using fx_core::strip::EffectsError;
using fx_core::strip::EffectsState;
using fx_core::strip::MasterDynamics;
using fx_core::strip::MasterDynamicsSettings;
using fx_core::strip::MasterState;
using fx_core::strip::PeakLimiter;
using fx_core::strip::StereoFrame;
using fx_core::strip::TrackEffects;
using fx_core::strip::TrackEffectsSettings;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kRate = 48000.0F;

// Compares the stored bits, because == would call NaN different from itself and -0 equal to +0.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Amplitude decibels: -20 dB is a factor of 0.1.
float db_to_linear(float db) { return std::pow(10.0F, db / 20.0F); }

// The defaults have bypass on, so clearing it is enough to make a unit active while its three
// bands stay at 0 dB.
TrackEffectsSettings active_flat() {
  TrackEffectsSettings s;
  s.bypass = false;
  return s;
}

TrackEffects make(const TrackEffectsSettings& s, float rate = kRate) {
  auto t = TrackEffects::create(s, rate);
  EXPECT_TRUE(t.has_value());
  return *t;
}

// A deterministic test signal, a little below full scale.
float noise(std::uint32_t& state) {
  // The multiplication wraps modulo 2^32, which is well defined for unsigned values. The caller
  // owns the state, so the same seed repeats the same signal.
  state = state * 1664525U + 1013904223U;
  return static_cast<float>(state >> 8) / static_cast<float>(1 << 23) * 0.8F - 0.4F;
}

}  // namespace

TEST(TrackEffectsSettings, ValidationNamesTheFirstBadSetting) {
  const struct {
    const char* what;
    // A plain function pointer is enough, since none of the lambdas captures anything; each edits
    // a fresh set of defaults.
    void (*edit)(TrackEffectsSettings&);
    const char* rejected;  // nullptr: accepted
  } cases[] = {
      {"defaults", [](TrackEffectsSettings&) {}, nullptr},
      {"schema 2 before a bad gain",
       [](TrackEffectsSettings& s) {
         // Both settings are bad here, so the expected name pins the order of the checks: the
         // schema version comes first.
         s.schema_version = 2;
         s.low_shelf_gain_db = 99.0F;
       },
       "schema version"},
      {"low shelf 12.5", [](TrackEffectsSettings& s) { s.low_shelf_gain_db = 12.5F; }, "low shelf gain"},
      {"low shelf -12", [](TrackEffectsSettings& s) { s.low_shelf_gain_db = -12.0F; }, nullptr},
      {"middle NaN", [](TrackEffectsSettings& s) { s.middle_gain_db = kNaN; }, "middle gain"},
      {"high shelf inf before threshold",
       [](TrackEffectsSettings& s) {
         s.high_shelf_gain_db = kInf;
         s.compressor.threshold_db = 5.0F;
       },
       "high shelf gain"},
      {"threshold +1", [](TrackEffectsSettings& s) { s.compressor.threshold_db = 1.0F; }, "compressor threshold"},
      {"threshold -0", [](TrackEffectsSettings& s) { s.compressor.threshold_db = -0.0F; }, nullptr},
      {"threshold -60.5", [](TrackEffectsSettings& s) { s.compressor.threshold_db = -60.5F; }, "compressor threshold"},
      {"ratio 0.9", [](TrackEffectsSettings& s) { s.compressor.ratio = 0.9F; }, "compressor ratio"},
      {"ratio 20", [](TrackEffectsSettings& s) { s.compressor.ratio = 20.0F; }, nullptr},
      {"attack 0.05", [](TrackEffectsSettings& s) { s.compressor.attack_ms = 0.05F; }, "compressor attack"},
      {"release 2001", [](TrackEffectsSettings& s) { s.compressor.release_ms = 2001.0F; }, "compressor release"},
      {"knee -0", [](TrackEffectsSettings& s) { s.compressor.knee_db = -0.0F; }, nullptr},
      {"knee -1", [](TrackEffectsSettings& s) { s.compressor.knee_db = -1.0F; }, "compressor knee"},
      {"makeup NaN", [](TrackEffectsSettings& s) { s.compressor.makeup_gain_db = kNaN; }, "compressor makeup gain"},
  };
  for (const auto& c : cases) {
    TrackEffectsSettings s;
    c.edit(s);
    const auto r = fx_core::strip::validate_track_effects_settings(s);
    if (c.rejected == nullptr) {
      EXPECT_TRUE(r.has_value()) << c.what;
    } else {
      // ASSERT stops the test here, because error() may only be read when there is no value.
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error(), EffectsError::invalid_setting(c.rejected)) << c.what;
      EXPECT_EQ(r.error().to_string(), c.rejected) << c.what;
      // create has to run the same validation, so settings refused here can never reach a unit.
      EXPECT_FALSE(TrackEffects::create(s, kRate).has_value()) << c.what;
    }
  }
}

TEST(TrackEffects, SampleRateRange) {
  const struct {
    // Both limits are inclusive. Unlike Compressor, which moves a bad rate into range, the track
    // strip refuses it.
    float rate;
    bool accepted;
  } cases[] = {{7999.0F, false}, {8000.0F, true}, {384000.0F, true}, {384001.0F, false}, {kNaN, false},
               {kInf, false}};
  for (const auto& c : cases) {
    const auto t = TrackEffects::create({}, c.rate);
    EXPECT_EQ(t.has_value(), c.accepted) << c.rate;
    if (!t) {
      EXPECT_EQ(t.error().to_string(), "sample rate");
    }
  }
}

TEST(ParamSmoother, CoefficientsOfTheTimeConstants) {
  // The coefficient is 1 - exp(-1 / (seconds x rate)): 12 ms at 48 kHz is 576 samples, giving
  // about 0.00173 per frame. A time that is zero, NaN or far below one sample gives 1, so the
  // value jumps straight to its target.
  const struct {
    float seconds;
    float rate;
    double expected;
  } cases[] = {
      {0.012F, 48000.0F, 1.0 - std::exp(-1.0 / (0.012 * 48000.0))},
      {0.008F, 48000.0F, 1.0 - std::exp(-1.0 / (0.008 * 48000.0))},
      {0.012F, 44100.0F, 1.0 - std::exp(-1.0 / (0.012 * 44100.0))},
      {0.015F, 96000.0F, 1.0 - std::exp(-1.0 / (0.015 * 96000.0))},
      {0.012F, 0.0F, 1.0 - std::exp(-1.0 / 0.012)},  // the rate counts as at least 1
      {1e-9F, 48000.0F, 1.0},
      {0.0F, 48000.0F, 1.0},
      {kNaN, 48000.0F, 1.0},
  };
  // The tolerance is relative to the expected value. Subtracting a 32-bit exp from 1 would miss
  // it: floats just below 1 are about 6e-8 apart, which is some 3e-5 of a coefficient of 0.0017.
  for (const auto& c : cases)
    EXPECT_NEAR(fx_core::strip::smoothing_coefficient(c.seconds, c.rate), c.expected, 1e-7 * c.expected)
        << c.seconds << " s at " << c.rate;
}

TEST(TrackEffects, UnitsUseTwelveAndEightMillisecondSmoothing) {
  TrackEffects t = make(active_flat(), 44100.0F);
  EXPECT_FLOAT_EQ(t.band_gain(1).coefficient, static_cast<float>(1.0 - std::exp(-1.0 / (0.012 * 44100.0))));
  EXPECT_FLOAT_EQ(t.effect_mix().coefficient, static_cast<float>(1.0 - std::exp(-1.0 / (0.008 * 44100.0))));
  EXPECT_FLOAT_EQ(t.compressor_mix().coefficient, t.effect_mix().coefficient);
}

TEST(TrackEffects, DefaultUnitIsIdleAndReturnsEveryFrameUnchanged) {
  TrackEffects t = make({});
  EXPECT_EQ(t.state(), EffectsState::idle);
  // Values that arithmetic would alter or spread (NaN, infinities, -0) show that an idle unit
  // hands back the frame itself instead of processing it with neutral settings.
  const StereoFrame frames[] = {{0.5F, -0.25F}, {kNaN, 1.0F}, {kInf, -kInf}, {3.0F, -7.0F}, {0.0F, -0.0F}};
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& f : frames) {
      const StereoFrame out = t.process(f.left, f.right);
      EXPECT_TRUE(same_bits(out.left, f.left) && same_bits(out.right, f.right)) << f.left << ", " << f.right;
    }
    // The second pass checks that reset does not wake an idle unit.
    t.reset();
  }
}

TEST(TrackEffects, StateAfterSettingsChange) {
  // An idle unit stays idle only while it has nothing to do; an active unit
  // never becomes idle again.
  TrackEffectsSettings idle_other_threshold;
  // With the compressor off a new threshold has no effect on the sound, so the unit may stay idle.
  idle_other_threshold.compressor.threshold_db = -30.0F;
  TrackEffectsSettings bypassed_compressor;
  // Enabling the compressor makes the unit active even under bypass; so does a band gain.
  bypassed_compressor.compressor.enabled = true;
  TrackEffectsSettings bypassed_gain;
  bypassed_gain.middle_gain_db = 3.0F;
  const struct {
    const char* what;
    TrackEffectsSettings start;
    TrackEffectsSettings next;
    EffectsState state;
  } cases[] = {
      {"idle, other threshold", {}, idle_other_threshold, EffectsState::idle},
      {"idle, compressor on under bypass", {}, bypassed_compressor, EffectsState::active},
      {"idle, gain under bypass", {}, bypassed_gain, EffectsState::active},
      {"idle, bypass off", {}, active_flat(), EffectsState::active},
      {"active, back to the defaults", active_flat(), {}, EffectsState::active},
      {"active compressor, back to the defaults", bypassed_compressor, {}, EffectsState::active},
  };
  for (const auto& c : cases) {
    TrackEffects t = make(c.start);
    ASSERT_TRUE(t.apply_settings(c.next).has_value()) << c.what;
    EXPECT_EQ(t.state(), c.state) << c.what;
    EXPECT_EQ(t.applied(), c.next) << c.what;
  }
}

TEST(TrackEffects, RejectedSettingsChangeNothing) {
  TrackEffectsSettings s = active_flat();
  s.middle_gain_db = 4.0F;
  TrackEffects t = make(s);
  TrackEffectsSettings bad = s;
  // This value is valid and differs from the current 4 dB, so applying settings one by one until
  // the bad release turned up would be noticed.
  bad.middle_gain_db = -2.0F;
  bad.compressor.release_ms = 0.5F;
  const auto r = t.apply_settings(bad);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "compressor release");
  EXPECT_EQ(t.applied(), s);
  // The smoother's target is checked as well as the stored settings, since it is what later frames
  // follow.
  EXPECT_EQ(t.band_gain(1).target, 4.0F);
}

TEST(TrackEffects, BandGainFollowsItsSmootherEverySixteenFrames) {
  TrackEffects t = make(active_flat());
  TrackEffectsSettings s = active_flat();
  s.middle_gain_db = 6.0F;
  ASSERT_TRUE(t.apply_settings(s).has_value());
  // One update covers sixteen frames, so the remaining distance shrinks by (1 - c)^16. At 48 kHz
  // that is about 0.9726, and the first update moves the gain from 0 to about 0.164 dB on its way
  // to 6.
  const double decay = std::pow(1.0 - static_cast<double>(t.band_gain(1).coefficient), 16.0);
  double expected = 0.0;
  for (int frame = 0; frame < 160; ++frame) {
    // Copied before the frame is processed, so the comparison below shows whether this very frame
    // redesigned the band.
    const auto before = t.band(1).coefficients();
    t.process(0.1F, 0.1F);
    // The update falls on the first frame of each block of sixteen (0, 16, 32 and so on), so a new
    // gain starts to act at once.
    if (frame % 16 == 0) {
      expected = 6.0 + (expected - 6.0) * decay;
      EXPECT_NE(t.band(1).coefficients(), before) << frame;
    } else {
      EXPECT_EQ(t.band(1).coefficients(), before) << frame;
    }
    EXPECT_NEAR(t.band(1).params().gain_db, expected, 1e-4) << frame;
  }
  // The other bands never move.
  EXPECT_EQ(t.band(0).params().gain_db, 0.0);
  EXPECT_EQ(t.band(2).params().gain_db, 0.0);
}

TEST(TrackEffects, BypassFadesToTheExactInput) {
  TrackEffectsSettings s = active_flat();
  s.middle_gain_db = 6.0F;
  TrackEffects t = make(s);
  std::uint32_t state = 7;
  for (int i = 0; i < 4800; ++i) t.process(noise(state), noise(state));
  s.bypass = true;
  ASSERT_TRUE(t.apply_settings(s).has_value());
  // About 14 time constants of 8 ms (384 frames) bring the mix within 1e-6 of zero;
  // from then on the input frame itself comes back.
  int last_processed = -1;
  for (int i = 0; i < 9600; ++i) {
    const float l = noise(state);
    const float r = noise(state);
    const StereoFrame out = t.process(l, r);
    // Remembers the last frame that differed from its input in either channel; after it the output
    // is the exact input.
    if (!same_bits(out.left, l) || !same_bits(out.right, r)) last_processed = i;
  }
  // The lower bound shows a gradual fade and not a cut. Reaching 1e-6 takes ln(1e6) = 13.8 time
  // constants, about 5300 frames, between the limits of 4608 and 5760.
  EXPECT_GT(last_processed, 12 * 384);
  EXPECT_LT(last_processed, 15 * 384);
  // Exactly zero, not merely small: the mix is set to its target once it is close enough.
  EXPECT_EQ(t.effect_mix().current, 0.0F);
  EXPECT_EQ(t.state(), EffectsState::active);
  // Bypassed, even a NaN comes back as it went in.
  EXPECT_TRUE(std::isnan(t.process(kNaN, 0.0F).left));
}

TEST(TrackEffects, NonFiniteInputIsSilenceForTheFilters) {
  TrackEffectsSettings s = active_flat();
  s.low_shelf_gain_db = 6.0F;
  s.high_shelf_gain_db = -4.0F;
  s.compressor.enabled = true;
  s.compressor.threshold_db = -30.0F;
  TrackEffects with_nan = make(s);
  TrackEffects with_zero = make(s);
  std::uint32_t state = 3;
  for (int i = 0; i < 2000; ++i) {
    float l = noise(state);
    float r = noise(state);
    float bad_l = l;
    float bad_r = r;
    // Both channels go bad in the same frame; the reference unit gets plain zeros there and the
    // two must agree exactly, also in the frames that follow, where filter and compressor memory
    // would give a difference away.
    if (i % 97 == 5) {
      bad_l = kNaN;
      bad_r = -kInf;
      l = 0.0F;
      r = 0.0F;
    }
    const StereoFrame a = with_nan.process(bad_l, bad_r);
    const StereoFrame b = with_zero.process(l, r);
    ASSERT_TRUE(std::isfinite(a.left) && std::isfinite(a.right)) << i;
    ASSERT_EQ(a, b) << i;
  }
}

TEST(TrackEffects, ResetMatchesAFreshUnit) {
  TrackEffectsSettings s = active_flat();
  s.middle_gain_db = -5.0F;
  s.compressor.enabled = true;
  s.compressor.threshold_db = -24.0F;
  s.compressor.ratio = 6.0F;
  // Starts flat and receives the real settings later, so that its smoothers are still under way
  // when reset is called.
  TrackEffects t = make(active_flat());
  std::uint32_t state = 11;
  for (int i = 0; i < 300; ++i) t.process(noise(state), noise(state));
  ASSERT_TRUE(t.apply_settings(s).has_value());
  for (int i = 0; i < 100; ++i) t.process(noise(state), noise(state));  // mid-way through the smoothing
  // Reset must put the smoothers on their targets, not back at their old start, and clear filter
  // history and envelope; otherwise the output would part from that of a unit created with these
  // settings.
  t.reset();
  TrackEffects fresh = make(s);
  for (int i = 0; i < 2000; ++i) {
    const float l = noise(state);
    const float r = noise(state);
    ASSERT_EQ(t.process(l, r), fresh.process(l, r)) << i;
  }
}

TEST(TrackEffects, CompressesASteadyLevel) {
  TrackEffectsSettings s = active_flat();
  s.compressor.enabled = true;
  s.compressor.threshold_db = -20.0F;
  s.compressor.ratio = 4.0F;
  s.compressor.knee_db = 6.0F;
  s.compressor.makeup_gain_db = 2.0F;
  TrackEffects t = make(s);
  // A steady -10 dB level (DC passes the flat equaliser) is reduced by 7.5 dB, then made up by 2.
  const float in = db_to_linear(-10.0F);
  StereoFrame out;
  // The channels have opposite signs but the same magnitude, so they must receive the same gain.
  for (int i = 0; i < 48000; ++i) out = t.process(in, -in);
  // The level is 10 dB over the threshold, beyond the knee's 3 dB half width, so the reduction is
  // 10 x (1 - 1/4) = 7.5 dB.
  EXPECT_NEAR(20.0F * std::log10(out.left / in), -5.5F, 0.01F);
  EXPECT_NEAR(out.right, -out.left, 1e-6F);
}

TEST(Compressor, GainCurveAtSteadyLevels) {
  CompressorSettings values;
  values.threshold_db = -20.0F;
  values.ratio = 4.0F;
  values.knee_db = 6.0F;
  const struct {
    float level_db;
    float reduction_db;
  } cases[] = {
      {-20.0F, -0.5625F},  // -0.75 x 9 / 12
      {-10.0F, -7.5F},     {-30.0F, 0.0F}, {-23.0F, 0.0F},  // the knee's lower edge
      {-19.0F, -1.0F},     {-17.0F, -2.25F}, {0.0F, -15.0F},
  };
  for (const auto& c : cases) {
    Compressor comp = Compressor::create(kRate, values);
    float g = 0.0F;
    for (int i = 0; i < 48000; ++i) g = comp.gain(db_to_linear(c.level_db));
    // A 32-bit envelope settles to within about 1e-4 dB of its target.
    EXPECT_NEAR(comp.gain_db, c.reduction_db, 3e-4F) << c.level_db;
    EXPECT_NEAR(g, db_to_linear(c.reduction_db), 3e-5F) << c.level_db;
  }
  // No detector level at all counts as -120 dB.
  Compressor comp = Compressor::create(kRate, values);
  // A NaN level must not enter the envelope: the gain stays at unity and the reduction at 0 dB.
  EXPECT_EQ(comp.gain(kNaN), 1.0F);
  EXPECT_EQ(comp.gain_db, 0.0F);
}

TEST(Compressor, ParametersAreClampedOrDefaulted) {
  // Finite values move to the nearest limit, non-finite ones take the default: the ratio becomes 4
  // and the knee 6 dB, although infinity lies above any upper limit.
  CompressorSettings wild;
  wild.threshold_db = 5.0F;
  wild.ratio = kNaN;
  wild.attack_ms = 0.0F;
  wild.release_ms = 1e6F;
  wild.knee_db = kInf;
  wild.makeup_gain_db = 60.0F;
  const Compressor c = Compressor::create(kNaN, wild);
  EXPECT_EQ(c.sample_rate, 48000.0F);
  EXPECT_EQ(c.threshold_db, 0.0F);
  EXPECT_EQ(c.ratio, 4.0F);
  EXPECT_EQ(c.attack_ms, 0.01F);
  EXPECT_EQ(c.release_ms, 5000.0F);
  EXPECT_EQ(c.knee_db, 6.0F);
  EXPECT_EQ(c.makeup_gain_db, 48.0F);
  EXPECT_FLOAT_EQ(c.makeup, db_to_linear(48.0F));
  // 0.01 ms is 0.48 samples at 48 kHz, which gives a coefficient of about 0.875.
  EXPECT_FLOAT_EQ(c.attack_coefficient, static_cast<float>(1.0 - std::exp(-1.0 / (0.00001 * 48000.0))));
  // The slow release is four times the normal one: 5000 ms becomes 20 s.
  EXPECT_FLOAT_EQ(c.slow_release_coefficient, static_cast<float>(1.0 - std::exp(-1.0 / (20.0 * 48000.0))));
  EXPECT_EQ(Compressor::create(200.0F, {}).sample_rate, 1000.0F);
}

TEST(Compressor, RangeAndHold) {
  CompressorSettings values;
  values.threshold_db = -20.0F;
  values.knee_db = 0.0F;
  values.attack_ms = 0.01F;  // settles within a frame or two
  Compressor c = Compressor::create(kRate, values);
  // Without the cap the reduction would be 10 x 0.75 = 7.5 dB.
  c.range_db = 3.0F;
  for (int i = 0; i < 100; ++i) c.gain(db_to_linear(-10.0F));
  EXPECT_NEAR(c.gain_db, -3.0F, 1e-4F);

  // A range of 0 means no cap, not a cap of 0 dB: the last check needs a held reduction below zero
  // to rise from.
  c.range_db = 0.0F;
  c.hold_samples = 50;
  for (int i = 0; i < 100; ++i) c.gain(db_to_linear(-10.0F));
  const float held = c.gain_db;
  // Exactly 50 silent frames leave the envelope untouched; the next one begins the release.
  for (int i = 0; i < 50; ++i) c.gain(0.0F);
  EXPECT_EQ(c.gain_db, held);
  c.gain(0.0F);
  EXPECT_GT(c.gain_db, held);
}

TEST(Compressor, ReleasedEnvelopeReturnsToExactlyZero) {
  CompressorSettings values;
  values.threshold_db = -30.0F;
  Compressor c = Compressor::create(8000.0F, values);
  c.program_dependence = 0.5F;
  for (int i = 0; i < 800; ++i) c.gain(0.9F);
  // Both envelopes must have built up first, or finding them at zero later would prove nothing.
  ASSERT_LT(c.gain_db, -10.0F);
  ASSERT_GT(c.program_amount, 0.0F);
  // 120 ms release at 8 kHz: 40 s is far beyond the last audible step.
  for (int i = 0; i < 8000 * 40; ++i) c.gain(0.0F);
  EXPECT_EQ(c.gain_db, 0.0F);
  EXPECT_EQ(c.program_amount, 0.0F);
}

TEST(PeakLimiter, CatchesAPeakAtOnceAndRecovers) {
  PeakLimiter l = PeakLimiter::create(kRate);
  l.configure(0.95F, 60.0F);
  const StereoFrame hit = l.process(2.0F, -0.5F);
  // One gain serves both channels: 0.95 / 2.0 = 0.475, so the right channel falls from -0.5 to
  // -0.2375 although it was under the ceiling.
  EXPECT_FLOAT_EQ(static_cast<float>(l.gain), 0.475F);
  EXPECT_FLOAT_EQ(hit.left, 0.95F);
  EXPECT_FLOAT_EQ(hit.right, -0.2375F);
  double previous = l.gain;
  for (int i = 0; i < 48000; ++i) {
    // A peak every 1000 frames interrupts the recovery, so the limiter has to catch it from a
    // partly recovered gain.
    const float in = i % 1000 == 999 ? 1.5F : 0.3F;
    const StereoFrame out = l.process(in, -in);
    ASSERT_LE(std::fabs(out.left), 0.95F) << i;
    // The gain may never exceed what the current frame allows: 0.95 / 1.5 = 0.633 on a peak and 1
    // on the quiet frames.
    ASSERT_LE(l.gain, 0.95 / std::max(0.95, static_cast<double>(in))) << i;
    // Between peaks the gain may only rise. Peak frames are left out because there it has to drop.
    if (in < 1.0F && previous < 1.0) {
      ASSERT_GE(l.gain, previous) << i;
    }
    previous = l.gain;
  }
  // Infinity is treated as silence like NaN, not limited to the ceiling.
  EXPECT_EQ(l.process(kNaN, kInf), (StereoFrame{0.0F, 0.0F}));
}

TEST(PeakLimiter, RecoversToUnityGain) {
  // Long releases take steps far below a 32-bit float's resolution near 1.
  for (float release_ms : {60.0F, 2000.0F}) {
    PeakLimiter l = PeakLimiter::create(kRate);
    l.configure(0.95F, release_ms);
    l.process(2.0F, 2.0F);
    // Twenty release times at 48 frames per millisecond: 57600 frames for 60 ms and 1920000 for
    // 2000 ms.
    const auto frames = static_cast<int>(20.0F * release_ms * 48.0F);
    for (int i = 0; i < frames; ++i) l.process(0.5F, 0.5F);
    // The gain must arrive at exactly 1, since only then do quiet frames pass through unchanged.
    EXPECT_EQ(l.gain, 1.0) << release_ms;
    EXPECT_EQ(l.process(0.5F, -0.5F), (StereoFrame{0.5F, -0.5F})) << release_ms;
  }
}

TEST(PeakLimiter, ConfigureRanges) {
  const struct {
    float ceiling;
    float release_ms;
    float kept_ceiling;
    double kept_release_ms;
  } cases[] = {
      {0.95F, 60.0F, 0.95F, 60.0}, {kNaN, kNaN, 0.95F, 60.0}, {5.0F, 0.1F, 1.0F, 1.0},
      {0.0F, 1e9F, 0.01F, 5000.0},
  };
  for (const auto& c : cases) {
    PeakLimiter l = PeakLimiter::create(kRate);
    l.configure(c.ceiling, c.release_ms);
    // Milliseconds times rate, so 1000 / r is the inverse of the release in samples: 60 ms gives 1
    // / 2880. The limiter's slow release is six times the normal one, not four as in the
    // compressor.
    const double r = c.kept_release_ms * 48000.0;
    EXPECT_EQ(l.ceiling, c.kept_ceiling);
    EXPECT_FLOAT_EQ(l.release_coefficient, static_cast<float>(1.0 - std::exp(-1000.0 / r)));
    EXPECT_FLOAT_EQ(l.slow_release_coefficient, static_cast<float>(1.0 - std::exp(-1000.0 / (6.0 * r))));
  }
}

TEST(MasterDynamics, SwitchesTheCompressorAndAlwaysLimits) {
  MasterDynamics m = MasterDynamics::create(kRate);
  EXPECT_EQ(m.state(), MasterState::off);
  // Off: only the limiter, at its default ceiling.
  EXPECT_EQ(m.process(2.0F, 0.0F).left, 0.95F);

  MasterDynamicsSettings s;
  s.enabled = true;
  s.threshold_db = -20.0F;
  s.knee_db = 0.0F;
  // With the ceiling at full scale the limiter leaves this steady signal alone, and the measured
  // reduction is the compressor's only.
  s.limiter_ceiling = 1.0F;
  m.apply_settings(s);
  EXPECT_EQ(m.state(), MasterState::on);
  // Drops the gain reduction that the 2.0 frame above left in the limiter.
  m.clear_envelopes();
  const float in = db_to_linear(-10.0F);
  StereoFrame out;
  for (int i = 0; i < 48000; ++i) out = m.process(in, in);
  EXPECT_NEAR(20.0F * std::log10(out.left / in), -7.5F, 0.01F);
  // A NaN sample becomes zero in its own channel before it can reach the output.
  EXPECT_EQ(m.process(kNaN, in).left, 0.0F);

  // New settings while on: the envelope continues.
  s.ratio = 2.0F;
  m.apply_settings(s);
  // A ratio of 2 would settle at -5 dB; still reading -7.5 shows that the settings changed but the
  // envelope was not restarted.
  EXPECT_NEAR(m.compressor().gain_db, -7.5F, 0.01F);
  EXPECT_EQ(m.compressor().ratio, 2.0F);

  m.clear_envelopes();
  EXPECT_EQ(m.compressor().gain_db, 0.0F);
  EXPECT_EQ(m.limiter().gain, 1.0);

  s.enabled = false;
  s.limiter_ceiling = 0.5F;
  m.apply_settings(s);
  EXPECT_EQ(m.state(), MasterState::off);
  // About 0.316 lies above the compressor's threshold but below the 0.5 ceiling, so coming back
  // exactly shows that the compressor is out of the path.
  EXPECT_EQ(m.process(in, in).left, in);
  // The limiter still works when the compressor is off, and with the new ceiling.
  EXPECT_EQ(m.process(0.8F, 0.0F).left, 0.5F);
}
