/*
 * Checks the per-frame feature records computed from audio, mostly by working out the same numbers
 * a second way. The tests take the spectrum of a frame and of the one before it with the spectrum
 * functions, apply the band measures and compare the results with the record's fields. Fields that
 * describe a rise depend on that earlier frame, and silence takes its place for the first one.
 * Further tests cover the frame count, a constant signal, a low sample rate, and how widely a rise
 * spreads for noise and for tones.
 */
#include "onset_core/features.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <iterator>
#include <utility>
#include <vector>

#include "drum_render.hpp"
#include "onset_core/fft_bands.hpp"

using onset_core::FrameFeatures;
namespace percussion = onset_core::percussion;
namespace spectrum = onset_core::spectrum;

namespace {

// The same seed gives the same samples again, so a test can rebuild a signal it has already
// analysed.
std::vector<float> noise(std::size_t n, double level, std::uint32_t seed = 5) {
  drum_render::Prng g(seed);
  std::vector<float> s(n);
  for (float& x : s) x = static_cast<float>(level * g.uniform());
  return s;
}

// A frame holds 1024 samples and the next starts 256 later, which makes 1 + (n - 1024) / 256
// frames, rounded down. For 44100 samples that is 1 + 168; samples that do not fill another step
// add no frame.
TEST(OnsetFeatures, FrameCount) {
  const struct {
    std::size_t samples;
    std::size_t frames;
  } cases[] = {{1023, 0}, {1024, 1}, {1024 + 255, 1}, {1024 + 256, 2}, {44100, 169}};
  for (const auto& c : cases) {
    const auto f = percussion::frame_features(noise(c.samples, 0.5), 44100);
    // Too short a signal is not a failure: 1023 samples still give a result, an empty list.
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->size(), c.frames) << c.samples;
  }
}

// The first frame rises from the silence before the signal; a silent first
// frame rises from nothing.
TEST(OnsetFeatures, FirstFrameRisesFromSilence) {
  const auto f = percussion::frame_features(noise(1024, 0.8), 44100);
  ASSERT_EQ(f->size(), 1U);
  const FrameFeatures& x = (*f)[0];
  // Pairs each rise with the level it rose to. Nothing is subtracted for the silence before frame
  // 0, so the two must be exactly equal.
  const std::pair<float, float> rises[] = {{x.d_sub, x.e_sub},       {x.d_low, x.e_low},     {x.d_lowmid, x.e_lowmid},
                                           {x.d_himid, x.e_himid},   {x.d_pres, x.e_pres},   {x.d_air, x.e_air},
                                           {x.dr_lowmid, x.r_lowmid}, {x.dr_himid, x.r_himid}, {x.dr_air, x.r_air}};
  for (const auto& [rise, level] : rises) EXPECT_EQ(rise, level);
  EXPECT_GT(x.e_air, 0.0F);

  const auto tables = std::make_unique<spectrum::FftTables>();
  const auto work = std::make_unique<spectrum::FftWork>();
  const auto bins = spectrum::BandBins::for_rate(44100);
  // Repeats the noise given to frame_features above, so cur is the spectrum of that one frame.
  const std::vector<float> s = noise(1024, 0.8);
  spectrum::Spectrum cur{};
  const spectrum::Spectrum silence{};
  spectrum::magnitude_spectrum(*tables, std::span<const float, 1024>(s.data(), 1024), *work, cur);
  // The summed flux is divided by the number of bins, giving a value per bin; an empty band would
  // divide by zero.
  const auto flux = [&](spectrum::Band b, float g) {
    return spectrum::log_flux(cur, silence, bins[b].first, bins[b].last, g) / static_cast<float>(bins[b].count());
  };
  EXPECT_FLOAT_EQ(x.flux_kick, flux(spectrum::B6, 12.0F));
  EXPECT_FLOAT_EQ(x.flux_hat, flux(spectrum::B8, 85.0F));
  EXPECT_FLOAT_EQ(x.flux_mid, 0.65F * flux(spectrum::B7, 18.0F) + 0.35F * flux(spectrum::B3, 16.0F));
  EXPECT_GT(x.flux_kick, 0.0F);
  EXPECT_GT(x.flux_hat, 0.0F);

  // With the noise moved to sample 2048, frame 0 covers only silence, samples 0 to 1023. Its zeros
  // show that being first does not by itself count as a rise.
  std::vector<float> late(4096, 0.0F);
  std::copy(s.begin(), s.end(), late.begin() + 2048);
  const auto g = percussion::frame_features(late, 44100);
  ASSERT_EQ(g->size(), 13U);
  const FrameFeatures& y = (*g)[0];
  for (const float v : {y.d_sub, y.d_low, y.d_lowmid, y.d_himid, y.d_pres, y.d_air, y.dr_lowmid, y.dr_himid, y.dr_air,
                        y.flux_kick, y.flux_mid, y.flux_hat})
    EXPECT_EQ(v, 0.0F);
}

TEST(OnsetFeatures, DcHasNoBandEnergy) {
  const auto f = percussion::frame_features(std::vector<float>(4096, 0.5F), 44100);
  ASSERT_EQ(f->size(), 13U);
  for (const FrameFeatures& x : *f) {
    // A constant 0.5 has a root mean square of 0.5 and shows here, while the spectral fields below
    // must be exactly 0, with no rounding residue.
    EXPECT_EQ(x.time_rms, 0.5F);
    for (const float v : {x.e_sub, x.e_low, x.e_lowmid, x.e_himid, x.e_pres, x.e_air, x.r_air, x.flux_hat,
                          x.centroid_hz, x.flat_himid, x.peak_ratio})
      EXPECT_EQ(v, 0.0F);
  }
}

// The per-frame record against the band measures applied to the spectra of
// the frame and of the one before it.
TEST(OnsetFeatures, MatchesTheBandMeasures) {
  std::vector<float> s = noise(4096, 0.05);
  // The tones set in at sample 1500 over quiet noise. Frame 5 starts at 1280 and is the last to
  // begin before them; frames 6 and 7 hold them throughout.
  for (std::size_t i = 1500; i < s.size(); ++i)
    s[i] += static_cast<float>(0.6 * std::sin(0.02 * static_cast<double>(i)) + 0.3 * std::sin(1.3 * static_cast<double>(i)));
  const auto f = percussion::frame_features(s, 44100);
  ASSERT_EQ(f->size(), 13U);

  const auto tables = std::make_unique<spectrum::FftTables>();
  const auto work = std::make_unique<spectrum::FftWork>();
  const auto bins = spectrum::BandBins::for_rate(44100);
  // Frame i starts at sample 256 * i and needs 1024 samples from there, so i may be at most 12 for
  // these 4096.
  const auto spectrum_at = [&](std::size_t i) {
    spectrum::Spectrum m{};
    spectrum::magnitude_spectrum(*tables, std::span<const float, 1024>(s.data() + 256 * i, 1024), *work, m);
    return m;
  };
  const auto energy = [&](const spectrum::Spectrum& m, spectrum::Band b) {
    return spectrum::band_energy(m, bins[b].first, bins[b].last);
  };
  const auto rms = [&](const spectrum::Spectrum& m, spectrum::Band b) {
    return spectrum::band_rms(m, bins[b].first, bins[b].last);
  };
  const auto flux = [&](const spectrum::Spectrum& c, const spectrum::Spectrum& p, spectrum::Band b, float g) {
    return spectrum::log_flux(c, p, bins[b].first, bins[b].last, g) / static_cast<float>(bins[b].count());
  };
  for (const std::size_t i : {5UL, 6UL, 7UL}) {  // the tone starts in frame 5
    const spectrum::Spectrum cur = spectrum_at(i);
    const spectrum::Spectrum prev = spectrum_at(i - 1);
    const FrameFeatures& x = (*f)[i];
    EXPECT_EQ(x.e_sub, energy(cur, spectrum::B0));
    EXPECT_EQ(x.e_himid, energy(cur, spectrum::B3));
    EXPECT_EQ(x.r_pres, rms(cur, spectrum::B4));
    // A fall in level is cut to zero, so the field records rises only.
    EXPECT_EQ(x.d_lowmid, std::max(energy(cur, spectrum::B2) - energy(prev, spectrum::B2), 0.0F));
    EXPECT_EQ(x.dr_air, std::max(rms(cur, spectrum::B5) - rms(prev, spectrum::B5), 0.0F));
    EXPECT_EQ(x.flux_kick, flux(cur, prev, spectrum::B6, 12.0F));
    // Written out instead of using the flux helper because the comparison is exact: weighting
    // before dividing by the bin count can round differently from dividing first.
    EXPECT_EQ(x.flux_mid, 0.65F * spectrum::log_flux(cur, prev, bins[spectrum::B7].first, bins[spectrum::B7].last, 18.0F) /
                                  static_cast<float>(bins[spectrum::B7].count()) +
                              0.35F * spectrum::log_flux(cur, prev, bins[spectrum::B3].first, bins[spectrum::B3].last, 16.0F) /
                                  static_cast<float>(bins[spectrum::B3].count()));
    EXPECT_EQ(x.flux_hat, flux(cur, prev, spectrum::B8, 85.0F));
    EXPECT_EQ(x.centroid_hz, spectrum::centroid(cur, bins.bin_width));
    EXPECT_EQ(x.flat_pres, spectrum::band_flatness(cur, bins[spectrum::B4].first, bins[spectrum::B4].last));
    const auto [hz, ratio] = spectrum::band_peak(cur, bins[spectrum::B9].first, bins[spectrum::B9].last, bins.bin_width);
    EXPECT_EQ(x.peak_hz, hz);
    EXPECT_EQ(x.peak_ratio, ratio);
    EXPECT_GT(x.flux_kick + x.flux_mid + x.flux_hat, 0.0F) << i;
  }
}

TEST(OnsetFeatures, CollapsedBandsAtEightKilohertz) {
  std::vector<float> s(8192, 0.0F);
  const std::vector<float> burst = noise(4096, 0.7);
  std::copy(burst.begin(), burst.end(), s.begin() + 4096);
  const auto f = percussion::frame_features(s, 8000);
  ASSERT_EQ(f->size(), 29U);
  // Frame 14 covers samples 3584 to 4607, half of them burst; frame 13 ends at 4351 and holds only
  // 256 burst samples, so the level still rises between the two.
  const FrameFeatures& x = (*f)[14];  // frame 14 holds the start of the burst
  EXPECT_GT(x.e_air, 0.0F);
  EXPECT_EQ(x.r_air, x.e_air);  // one bin
  EXPECT_GT(x.flux_hat, 0.0F);
  EXPECT_GT(x.d_air, 0.0F);
}

// A stroke rises across a range, a note at its partials: where each range
// rises most, the spread of its rise tells them apart.
TEST(OnsetFeatures, RiseSpreadsWideForNoiseNarrowForTones) {
  constexpr std::uint32_t kRate = 44100;
  // Without the fade the tones would start with a click, whose energy spreads over the spectrum
  // and would blur the contrast with noise.
  constexpr std::size_t kStart = 8192, kFade = 441;  // a 10 ms fade-in
  const auto starting = [](std::vector<float> sound) {
    for (std::size_t i = 0; i < sound.size(); ++i)
      sound[i] *= i < kStart ? 0.0F : std::min(1.0F, static_cast<float>(i - kStart) / kFade);
    return sound;
  };
  std::vector<float> tones(16384);
  for (std::size_t i = 0; i < tones.size(); ++i)
    for (const double hz : {110.0, 880.0, 4400.0})  // one partial in each range
      tones[i] += static_cast<float>(0.2 * std::sin(2.0 * 3.14159265358979 * hz * static_cast<double>(i) / kRate));
  using Range = std::pair<float FrameFeatures::*, float FrameFeatures::*>;
  // Pairs the spread of a range with its rise as member pointers, so that one helper can serve the
  // three ranges.
  const Range ranges[] = {{&FrameFeatures::spread_low, &FrameFeatures::rise_low},
                          {&FrameFeatures::spread_mid, &FrameFeatures::rise_mid},
                          {&FrameFeatures::spread_high, &FrameFeatures::rise_high}};
  // Returns the spread in the frame where the range rises most, the first such frame on a tie. The
  // list must not be empty; 16384 samples give 61 frames.
  const auto spread_where_most = [](const std::vector<FrameFeatures>& f, const Range& r) {
    std::size_t most = 0;
    for (std::size_t k = 0; k < f.size(); ++k)
      if (f[k].*r.second > f[most].*r.second) most = k;
    return f[most].*r.first;
  };
  const auto wide = percussion::frame_features(starting(noise(16384, 0.5)), kRate);
  const auto narrow = percussion::frame_features(starting(tones), kRate);
  ASSERT_TRUE(wide.has_value() && narrow.has_value());
  for (std::size_t r = 0; r < std::size(ranges); ++r) {
    const float a = spread_where_most(*wide, ranges[r]), b = spread_where_most(*narrow, ranges[r]);
    // The low range holds a few bins, so one partial's main lobe fills a good share of it.
    EXPECT_GT(a, (r == 0 ? 1.5F : 3.0F) * b) << "range " << r;
    EXPECT_LE(a, 1.0F);
    EXPECT_GT(b, 0.0F);
  }
  // Silence rises nowhere.
  const auto quiet = percussion::frame_features(std::vector<float>(4096, 0.0F), kRate);
  for (const FrameFeatures& x : *quiet) EXPECT_EQ(x.spread_mid + x.rise_mid, 0.0F);
}

}  // namespace
