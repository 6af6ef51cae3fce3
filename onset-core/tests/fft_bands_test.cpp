#include "onset_core/fft_bands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <ostream>
#include <vector>

#include "../src/lanes.hpp"
#include "drum_render.hpp"

namespace spectrum = onset_core::spectrum;
using spectrum::BinRange;
using spectrum::Spectrum;

namespace onset_core::spectrum {
void PrintTo(const BinRange& r, std::ostream* os) { *os << r.first << ".." << r.last; }
}  // namespace onset_core::spectrum

namespace {

struct Fixture : ::testing::Test {
  std::unique_ptr<spectrum::FftTables> tables = std::make_unique<spectrum::FftTables>();
  std::unique_ptr<spectrum::FftWork> work = std::make_unique<spectrum::FftWork>();

  Spectrum magnitudes(const std::vector<float>& frame) {
    Spectrum out{};
    spectrum::magnitude_spectrum(*tables, std::span<const float, 1024>(frame.data(), 1024), *work, out);
    return out;
  }
};

using OnsetSpectrum = Fixture;

TEST_F(OnsetSpectrum, Tables) {
  EXPECT_EQ(tables->window[0], 0.0F);
  EXPECT_EQ(tables->window[512], 1.0F);
  EXPECT_FLOAT_EQ(tables->window[256], 0.5F);
  EXPECT_FLOAT_EQ(tables->window[768], 0.5F);  // periodic: not symmetric about 511.5
  EXPECT_EQ(tables->cos[0], 1.0F);
  EXPECT_EQ(tables->sin[0], 0.0F);
  EXPECT_FLOAT_EQ(tables->sin[512], 1.0F);
  EXPECT_EQ(tables->bit_reverse[1], 1024);
  EXPECT_EQ(tables->bit_reverse[2], 512);
  EXPECT_EQ(tables->bit_reverse[2047], 2047);
  EXPECT_EQ(tables->bit_reverse[1024], 1);
}

TEST_F(OnsetSpectrum, MatchesDirectTransform) {
  drum_render::Prng noise(77);
  std::vector<float> frame(1024);
  for (std::size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<float>(0.6 * noise.uniform() + 0.3 * std::sin(0.05 * static_cast<double>(i)) + 0.2);
  const Spectrum m = magnitudes(frame);

  double mean = 0;
  for (const float x : frame) mean += x;
  mean /= 1024;
  double worst = 0;
  for (std::size_t k = 0; k < spectrum::kBinCount; ++k) {
    std::complex<double> sum = 0;
    for (std::size_t i = 0; i < 1024; ++i) {
      const double w = 0.5 * (1 - std::cos(2 * std::numbers::pi * static_cast<double>(i) / 1024));
      sum += (frame[i] - mean) * w * std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k * i) / 2048);
    }
    worst = std::max(worst, std::fabs(std::abs(sum) / 512 - m[k]));
  }
  EXPECT_LT(worst, 2e-6);
}

TEST_F(OnsetSpectrum, SineAndDc) {
  // A bin-centred sine of amplitude 1: the Hann window's gain 512 / 512 / 2.
  std::vector<float> sine(1024);
  for (std::size_t i = 0; i < 1024; ++i)
    sine[i] = static_cast<float>(std::sin(2 * std::numbers::pi * 64 * static_cast<double>(i) / 2048));
  const Spectrum m = magnitudes(sine);
  EXPECT_NEAR(m[64], 0.5F, 1e-4F);
  // One frame-length bin away (two bins of the padded transform): half the peak.
  EXPECT_NEAR(m[62], 0.25F, 1e-4F);
  EXPECT_NEAR(m[66], 0.25F, 1e-4F);
  EXPECT_LT(m[200], 1e-4F);
  // The frame mean is removed before the transform: exactly for a level whose
  // running sum is exact, up to the rounding of that sum otherwise.
  for (const float v : magnitudes(std::vector<float>(1024, 0.5F))) EXPECT_EQ(v, 0.0F);
  for (const float v : magnitudes(std::vector<float>(1024, 0.7F))) EXPECT_LT(v, 2e-5F);
}

TEST(OnsetBandBins, EdgesAtCommonRates) {
  const auto b44 = spectrum::BandBins::for_rate(44100);
  EXPECT_FLOAT_EQ(b44.bin_width, 21.533203F);
  const std::array<BinRange, 10> at44 = {{{2, 4}, {4, 7}, {7, 15}, {53, 167}, {130, 302},
                                          {348, 766}, {2, 5}, {5, 16}, {232, 766}, {2, 15}}};
  EXPECT_EQ(b44.bands, at44);
  // At 8 kHz the top bands collapse onto the last bin.
  const auto b8 = spectrum::BandBins::for_rate(8000);
  EXPECT_EQ(b8[spectrum::B5], (BinRange{1024, 1024}));
  EXPECT_EQ(b8[spectrum::B8], (BinRange{1024, 1024}));
  EXPECT_EQ(b8[spectrum::B4], (BinRange{717, 1024}));
  // At a very low rate every band ends on the last bin, and never starts past it.
  const auto b100 = spectrum::BandBins::for_rate(100);
  for (const BinRange& r : b100.bands) EXPECT_EQ(r.last, 1024U);
  EXPECT_EQ(b100[spectrum::B0], (BinRange{717, 1024}));
  EXPECT_EQ(b100[spectrum::B3], (BinRange{1024, 1024}));
  const auto b1m = spectrum::BandBins::for_rate(1000000);
  EXPECT_EQ(b1m[spectrum::B0], (BinRange{1, 1}));
}

TEST(OnsetBandMeasures, Values) {
  Spectrum m{};
  m[2] = 3.0F;
  m[3] = 4.0F;
  EXPECT_FLOAT_EQ(spectrum::band_energy(m, 2, 3), 5.0F);
  EXPECT_FLOAT_EQ(spectrum::band_rms(m, 2, 5), 2.5F);
  EXPECT_FLOAT_EQ(spectrum::centroid(m, 10.0F), (2 * 10 * 3.0F + 3 * 10 * 4.0F) / 7.0F);
  EXPECT_EQ(spectrum::centroid(Spectrum{}, 10.0F), 0.0F);

  Spectrum prev{};
  prev[2] = 1.0F;
  prev[3] = 5.0F;
  // Only rises count: ln(2 * 3 + 1) - ln(2 * 1 + 1); bin 3 fell.
  EXPECT_FLOAT_EQ(spectrum::log_flux(m, prev, 2, 3, 2.0F), std::log(7.0F) - std::log(3.0F));
  EXPECT_EQ(spectrum::log_flux(prev, prev, 0, 1024, 85.0F), 0.0F);
}

TEST(OnsetBandMeasures, Flatness) {
  Spectrum flat{};
  for (std::size_t k = 10; k <= 20; ++k) flat[k] = 0.25F;
  EXPECT_FLOAT_EQ(spectrum::band_flatness(flat, 10, 20), 1.0F);
  Spectrum two{};
  two[10] = 1.0F;
  two[11] = 4.0F;
  EXPECT_FLOAT_EQ(spectrum::band_flatness(two, 10, 11), 2.0F / 2.5F);
  // Everything at or below 1e-8 is silence, and so is a tiny floored sum.
  Spectrum quiet{};
  quiet[10] = 1e-8F;
  EXPECT_EQ(spectrum::band_flatness(quiet, 10, 20), 0.0F);
  EXPECT_EQ(spectrum::band_flatness(Spectrum{}, 0, 1024), 0.0F);
  Spectrum one{};
  one[10] = 2e-8F;
  EXPECT_GT(spectrum::band_flatness(one, 10, 10), 0.0F);
}

TEST(OnsetBandMeasures, Peak) {
  const float w = 10.0F;
  Spectrum m{};
  m[4] = 1.0F;
  m[5] = 3.0F;
  m[6] = 2.0F;
  // Parabola through 1, 3, 2: vertex at 5 + (1 - 2) / 2 / (1 - 6 + 2) = 5 + 1/6.
  const auto [hz, ratio] = spectrum::band_peak(m, 2, 9, w);
  EXPECT_FLOAT_EQ(hz, w * (5.0F + 1.0F / 6.0F));
  EXPECT_FLOAT_EQ(ratio, 3.0F / (6.0F / 8.0F));
  // A peak on the band edge is not interpolated.
  EXPECT_FLOAT_EQ(spectrum::band_peak(m, 5, 9, w).first, 50.0F);
  // The first of equal maxima wins.
  Spectrum twin{};
  twin[3] = 2.0F;
  twin[7] = 2.0F;
  EXPECT_FLOAT_EQ(spectrum::band_peak(twin, 2, 9, w).first, 30.0F);
  // Nothing positive: the first bin, ratio 0.
  EXPECT_EQ(spectrum::band_peak(Spectrum{}, 2, 15, w), (std::pair<float, float>{20.0F, 0.0F}));
  // A flat top: the first bin of it, moved half a bin toward the rest.
  Spectrum plateau{};
  plateau[3] = plateau[4] = plateau[5] = 1.0F;
  EXPECT_FLOAT_EQ(spectrum::band_peak(plateau, 2, 9, w).first, 30.0F + w * 0.5F);
}

}  // namespace

TEST(OnsetLanes, LogarithmIsWithinAnUlpOfTheLibrarys) {
  drum_render::Prng noise(5);
  double worst = 0;
  for (int i = 0; i < 200000; ++i) {
    const auto x = static_cast<float>(std::exp(80.0 * noise.uniform()));  // e^-80..e^80, all normal
    const float want = std::log(x);
    const double ulp = std::nextafter(want, INFINITY) - want;
    worst = std::max(worst, std::fabs(static_cast<double>(onset_core::lanes::log_normal(x)) - std::log(double{x})) / ulp);
  }
  EXPECT_LT(worst, 1.5);
  EXPECT_EQ(onset_core::lanes::log_normal(1.0F), 0.0F);
  EXPECT_EQ(onset_core::lanes::log_normal(INFINITY), INFINITY);
  EXPECT_TRUE(std::isnan(onset_core::lanes::log_normal(NAN)));
}
