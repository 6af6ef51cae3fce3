// libFuzzer entry: arbitrary bytes through the in-memory decoding path, held
// to limits that keep every run small.
#include <cstddef>
#include <cstdint>
#include <span>

#include "codec_core/decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  codec_core::DecodeLimits limits = codec_core::DecodeLimits::unlimited();
  limits.max_encoded_bytes = 1 << 20;
  limits.max_channels = 8;
  limits.max_duration_seconds = 10;
  limits.max_sample_rate = 384000;
  auto result = codec_core::decode::decode_snapshot(std::span(data, size), limits);
  if (result) {
    // A decoded buffer always holds whole frames at a real rate.
    if (result->sample_rate == 0 || result->channels() == 0 || result->samples.size() % result->channels() != 0) {
      __builtin_trap();
    }
  } else if (result.error().fmt().empty()) {
    __builtin_trap();
  }
  return 0;
}
