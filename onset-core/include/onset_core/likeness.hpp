#pragma once
// The strokes of one song that sound alike: a kit plays each of its pieces
// (and each combination of them) the same way again and again, so strokes
// whose attack and ring match are named alike. Each stroke's decisions are
// averaged with those of its nearest likes in the song, which mends the
// stray errors of deciding every stroke on its own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "onset_core/candidate.hpp"
#include "onset_core/features.hpp"

namespace onset_core::likeness {

// How a stroke sounds: its attack (the rise of each profile band over the
// frames before it) and its ring 40..95 ms on, both relative to its loudness,
// as logarithms.
inline constexpr std::size_t kDescriptorSize = 2 * kProfileBands;
using Descriptor = std::array<float, kDescriptorSize>;

Descriptor describe(std::span<const BandProfile> profiles, std::size_t n, std::uint32_t sample_rate);

// Each stroke's probabilities averaged with those of its five likest strokes
// within 20 s (itself among them), weighted by exp(-distance / 0.1), the
// distance being the mean squared difference of their descriptors. `frames` are the strokes' frames
// in order, `probabilities` theirs.
std::vector<candidate::Probabilities> smoothed(std::span<const candidate::Probabilities> probabilities,
                                               std::span<const Descriptor> descriptors,
                                               std::span<const std::uint64_t> frames, std::uint32_t sample_rate);

}  // namespace onset_core::likeness
