#include "sample_growth.hpp"

#include <sys/mman.h>

#include <algorithm>

#include "base_core/alloc.hpp"

namespace codec_core::growth {
namespace {

// Decoded samples per encoded byte that typical codecs stay under (very
// low-rate Opus reaches about 30; silence in FLAC goes far beyond and simply
// falls back to the doubling growth).
constexpr std::uint64_t kSamplesPerEncodedByte = 64;

// Large buffers are backed by huge pages where the kernel offers them on
// request: faulting in a few hundred megabytes 4 KiB at a time is slow.
void advise_huge_pages(std::vector<float>& v) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
  const std::size_t bytes = v.capacity() * sizeof(float);
  if (bytes < 2 * kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(v.data());
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

bool reserve(std::vector<float>& v, std::uint64_t samples) {
  if (samples <= v.capacity()) return true;
  if (!base_core::alloc::reserve(v, samples)) return false;
  advise_huge_pages(v);
  return true;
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
