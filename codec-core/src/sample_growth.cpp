#include "sample_growth.hpp"

#include <algorithm>

#include "base_core/alloc.hpp"

namespace codec_core::growth {
namespace {

// Decoded samples per encoded byte that typical codecs stay under (very
// low-rate Opus reaches about 30; silence in FLAC goes far beyond and simply
// falls back to the doubling growth).
constexpr std::uint64_t kSamplesPerEncodedByte = 64;

}  // namespace

bool reserve(std::vector<float>& v, std::uint64_t samples) {
  if (samples <= v.capacity()) return true;
  return base_core::alloc::reserve_large(v, samples);
}

void reserve_expected(DecodeState& state, std::uint64_t frames, std::uint64_t encoded_bytes) {
  if (!state.channels || !state.sample_rate) return;
  const DecodeLimits& lim = state.limits;
  const u128 c = *state.channels;
  const u128 ceiling = std::min(std::min(u128{*state.sample_rate} * lim.max_duration_seconds, u128{lim.max_frames}) * c,
                                u128{lim.max_samples});
  const u128 with_margin = (u128{frames} + frames / 64 + 65536) * c;
  const u128 wanted = std::min({with_margin, ceiling, u128{encoded_bytes} * kSamplesPerEncodedByte});
  if (wanted > state.samples.max_size()) return;
  reserve(state.samples, static_cast<std::uint64_t>(wanted));
}

}  // namespace codec_core::growth
