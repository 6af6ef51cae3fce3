#pragma once
// Hand-built frame feature lists for the detector and classifier tests.

#include <cstddef>
#include <vector>

#include "onset_core/features.hpp"

namespace frames {

using onset_core::FrameFeatures;

inline std::vector<FrameFeatures> blank(std::size_t count) { return std::vector<FrameFeatures>(count); }

// Sets one field over frames first..last.
inline void fill(std::vector<FrameFeatures>& f, float FrameFeatures::*field, std::size_t first, std::size_t last,
                 float value) {
  for (std::size_t k = first; k <= last && k < f.size(); ++k) f[k].*field = value;
}

}  // namespace frames
