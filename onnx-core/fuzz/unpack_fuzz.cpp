// libFuzzer entry: arbitrary bytes as a whole packed file, and as a payload
// behind a valid header, so the decoder and the length cap are reached.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "onnx_core/identity.hpp"
#include "onnx_core/packed.hpp"

namespace {

void check(std::span<const std::uint8_t> file) {
  auto result = onnx_core::packed::unpack(file);
  if (!result) {
    if (result.error().empty()) __builtin_trap();
    return;
  }
  // Success only with the declared length and digest.
  const auto header = onnx_core::packed::read_header(file);
  if (!header || result->size() != header->decoded_len ||
      onnx_core::identity::sha256_digest(*result) != header->sha256) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  check(input);
  if (size < 2) return 0;
  // First byte: stride choice; second: declared length (up to 253 bytes, the
  // largest a model may have, or one past it).
  static constexpr std::uint8_t strides[] = {1, 2, 4, 3};
  std::vector<std::uint8_t> file = {'Z', 'R', 'V', 'M', 1, strides[data[0] & 3]};
  const std::uint64_t most = onnx_core::packed::max_model_bytes();
  const std::uint64_t length = data[1] == 255 ? most + 1 : data[1] == 254 ? most : data[1];
  for (int k = 0; k < 8; ++k) file.push_back(static_cast<std::uint8_t>(length >> (8 * k)));
  file.resize(file.size() + 32, 0);
  file.insert(file.end(), data + 2, data + size);
  check(file);
  return 0;
}
