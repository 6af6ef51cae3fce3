#pragma once
// Spectrum of one analysis frame and the band measures taken from it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace onset_core::spectrum {

inline constexpr std::size_t kFrameLength = 1024;
inline constexpr std::size_t kHop = 256;
inline constexpr std::size_t kFftSize = 2048;
inline constexpr std::size_t kBinCount = kFftSize / 2 + 1;  // bins 0..1024

// Hann window, twiddles and bit reversal of the 2048-point transform.
struct FftTables {
  FftTables();

  std::array<float, kFrameLength> window;
  std::array<float, kFftSize / 2> cos;  // cos(2 pi i / 2048)
  std::array<float, kFftSize / 2> sin;  // sin(2 pi i / 2048)
  std::array<std::uint16_t, kFftSize> bit_reverse;
  // The twiddles e^(-2 pi i k / 2048) laid out stage by stage, so that every
  // butterfly loop reads them contiguously: stage of half-span h at offset h - 1.
  std::array<float, kFftSize - 1> stage_re;
  std::array<float, kFftSize - 1> stage_im;
};

// Reused between frames so that nothing is allocated per frame.
struct FftWork {
  std::array<float, kFftSize> re;
  std::array<float, kFftSize> im;
};

using Spectrum = std::array<float, kBinCount>;

// Mean removed, windowed, zero-padded to 2048; |X[k]| / 512 for k = 0..1024.
void magnitude_spectrum(const FftTables& tables, std::span<const float, kFrameLength> frame, FftWork& work,
                        Spectrum& out);

struct BinRange {
  std::size_t first = 1;
  std::size_t last = 1;  // inclusive
  std::size_t count() const { return last - first + 1; }
  bool operator==(const BinRange&) const = default;
};

// Indices into BandBins::bands.
enum Band : std::uint8_t { B0, B1, B2, B3, B4, B5, B6, B7, B8, B9 };
inline constexpr std::size_t kBandCount = 10;

struct BandBins {
  std::array<BinRange, kBandCount> bands{};
  float bin_width = 0.0F;  // Hz

  static BandBins for_rate(std::uint32_t sample_rate);
  const BinRange& operator[](Band b) const { return bands[b]; }
};

// The bins of the 16 profile bands (log-spaced 40 Hz..16 kHz): band k holds
// bins edges[k] .. edges[k + 1] - 1, within 1..1024; at low rates the top
// bands hold no bin.
std::array<std::size_t, 17> profile_edges(std::uint32_t sample_rate);

float band_energy(std::span<const float> m, std::size_t first, std::size_t last);
float band_rms(std::span<const float> m, std::size_t first, std::size_t last);
float log_flux(std::span<const float> cur, std::span<const float> prev, std::size_t first, std::size_t last, float gain);
float band_flatness(std::span<const float> m, std::size_t first, std::size_t last);
float centroid(std::span<const float> m, float bin_width);
// (peak frequency in Hz, peak-to-mean ratio).
std::pair<float, float> band_peak(std::span<const float> m, std::size_t first, std::size_t last, float bin_width);

}  // namespace onset_core::spectrum
