// Loading a packed separation model: unpacking 64 MiB of float weights for
// each plane stride, against hashing the same bytes and a plain copy, so the
// cost of the byte planes shows as a ratio.

#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "onnx_core/identity.hpp"
#include "onnx_core/packed.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kModelBytes = 64u << 20;

// Weights like a trained model's: small floats with noisy low bits.
const Bytes& model() {
  // Built on the first call and shared from then on, so each stride packs the same bytes.
  static const Bytes bytes = [] {
    // The 67108867 bytes leave 1 byte over at stride 2 and 3 at stride 4; stride 1 divides evenly.
    Bytes b(kModelBytes + 3);  // a tail for every stride
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i + 4 <= b.size(); i += 4) {
      // Unsigned arithmetic wraps, so the sequence repeats exactly from run to run. The top 24
      // bits scaled by 1e-9 add at most about 0.017 to a sine of amplitude 0.05.
      noise = noise * 1664525U + 1013904223U;
      const float w = 0.05f * std::sin(static_cast<float>(i) * 1e-3f) +
                      static_cast<float>(noise >> 8) * 1e-9f;
      std::memcpy(&b[i], &w, 4);
    }
    return b;
  }();
  return bytes;
}

// Gathers byte k of every s-byte group into plane k, then compresses the planes behind a header.
// With s = 2, the bytes a b c d e become a c, b d, and the leftover e. The stride must not be
// zero, since it divides the size.
Bytes pack(const Bytes& m, std::uint8_t s) {
  const std::size_t d = m.size() / s;
  Bytes planes;
  planes.reserve(m.size());
  for (std::size_t k = 0; k < s; ++k) {
    for (std::size_t j = 0; j < d; ++j) planes.push_back(m[k + j * s]);
  }
  planes.insert(planes.end(), m.begin() + static_cast<std::ptrdiff_t>(s * d), m.end());
  Bytes out = {'Z', 'R', 'V', 'M', 1, s};
  // The unpacked length goes in as eight bytes, lowest first.
  for (int k = 0; k < 8; ++k) out.push_back(static_cast<std::uint8_t>(std::uint64_t{m.size()} >> (8 * k)));
  // The digest covers the original bytes, not the planes or the compressed data.
  const auto digest = onnx_core::identity::sha256_digest(m);
  out.insert(out.end(), digest.begin(), digest.end());
  const std::size_t at = out.size();
  // Room for the worst case comes first, then the buffer is cut to the size actually written.
  out.resize(at + ZSTD_compressBound(planes.size()));
  const std::size_t n = ZSTD_compress(out.data() + at, out.size() - at, planes.data(), planes.size(), 3);
  out.resize(at + n);
  return out;
}

void BM_Unpack(benchmark::State& state) {
  const Bytes file = pack(model(), static_cast<std::uint8_t>(state.range(0)));
  for (auto _ : state) {
    auto out = onnx_core::packed::unpack(file);
    if (!out) state.SkipWithError(out.error().c_str());
    benchmark::DoNotOptimize(out);
  }
  // Counts unpacked bytes, as the hash and copy benchmarks do, so the three throughputs compare
  // directly.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(model().size()));
  state.counters["packed_ratio"] = static_cast<double>(file.size()) / static_cast<double>(model().size());
}
BENCHMARK(BM_Unpack)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_Sha256(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(onnx_core::identity::sha256_digest(model()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(model().size()));
}
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond);

void BM_Copy(benchmark::State& state) {
  for (auto _ : state) {
    Bytes copy(model());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(model().size()));
}
BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
