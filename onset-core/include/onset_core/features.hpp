#pragma once
// The per-frame measurements that hit detection and classification work on.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "onset_core/error.hpp"

namespace onset_core {

struct FrameFeatures {
  float e_sub = 0, e_low = 0, e_lowmid = 0, e_himid = 0, e_pres = 0, e_air = 0;  // band energies
  float r_lowmid = 0, r_himid = 0, r_pres = 0, r_air = 0;                        // band RMS
  float d_sub = 0, d_low = 0, d_lowmid = 0, d_himid = 0, d_pres = 0, d_air = 0;  // rises of the energies
  float dr_lowmid = 0, dr_himid = 0, dr_air = 0;                                 // rises of the RMS
  float flux_kick = 0, flux_mid = 0, flux_hat = 0;
  float time_rms = 0;
  float centroid_hz = 0;
  float flat_himid = 0, flat_pres = 0;
  float peak_hz = 0, peak_ratio = 0;
  // How evenly the rise from the frame before spreads over the bins of the
  // low (40..340 Hz), middle (340..2800 Hz) and high (2800..11000 Hz) range,
  // 0..1: a stroke rises across a range, a pitched note at its partials;
  // and the summed rise of each range.
  float spread_low = 0, spread_mid = 0, spread_high = 0;
  float rise_low = 0, rise_mid = 0, rise_high = 0;
  bool operator==(const FrameFeatures&) const = default;
};

// A frame's spectrum in 16 bands (magnitudes, log-spaced 40 Hz..16 kHz): what
// a stroke sounds like, to tell the strokes of a song that sound alike.
inline constexpr std::size_t kProfileBands = 16;
using BandProfile = std::array<float, kProfileBands>;

namespace percussion {

// One record per whole 1024-sample frame at a hop of 256; none when the
// signal is shorter than a frame. The rate must not be 0. With `profiles`,
// also each frame's band profile.
std::expected<std::vector<FrameFeatures>, OnsetError> frame_features(std::span<const float> mono,
                                                                     std::uint32_t sample_rate,
                                                                     std::vector<BandProfile>* profiles = nullptr);

}  // namespace percussion
}  // namespace onset_core
