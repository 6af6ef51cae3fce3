#pragma once
// The one error type of the drum onset analysis.

#include <cstdint>
#include <string>
#include <string_view>

namespace onset_core {

struct OnsetError {
  enum class Kind : std::uint8_t { InvalidInput, AllocationFailed };

  Kind kind = Kind::InvalidInput;
  std::string text;            // InvalidInput
  std::string_view what;       // AllocationFailed: a string literal naming the buffer
  std::uint64_t bytes = 0;     // AllocationFailed: the size asked for

  static OnsetError invalid_input(std::string text);
  static OnsetError allocation_failed(std::string_view what, std::uint64_t bytes);

  // "invalid input: {}" or "audio allocation failed for {} ({} bytes requested)".
  std::string to_string() const;
  bool operator==(const OnsetError&) const = default;
};

}  // namespace onset_core
