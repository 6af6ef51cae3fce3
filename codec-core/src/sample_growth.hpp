#pragma once
// Reservation of the decoded sample vector.

#include <cstdint>
#include <vector>

#include "codec_core/decode.hpp"

namespace codec_core::growth {

// Reserves room for `samples` floats; false when the allocation fails.
bool reserve(std::vector<float>& v, std::uint64_t samples);

// Reserves up front for the frame count a track is expected to hold, so that
// a long file is not copied at every doubling. Only a hint: the size gets a
// small margin (durations are often a packet short), is bounded by the limits
// and by what the encoded bytes can plausibly hold, and a failed reservation
// is ignored (the doubling growth still applies).
void reserve_expected(DecodeState& state, std::uint64_t frames, std::uint64_t encoded_bytes);

}  // namespace codec_core::growth
