#pragma once
// Errors of decoding and WAV writing, and the limits every decode is held to.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "base_core/num.hpp"

namespace codec_core {

using base_core::num::to_decimal;
using base_core::num::u128;

// An operating-system I/O failure; `message` replaces the code's own text
// when set (for example the snapshot's seek refusal).
struct IoError {
  std::error_code code;
  std::string message;

  std::string text() const;
  bool operator==(const IoError&) const = default;
};

class CodecError {
 public:
  struct Io {
    IoError error;
    bool operator==(const Io&) const = default;
  };
  struct Decode {
    std::string text;
    bool operator==(const Decode&) const = default;
  };
  struct Encode {
    std::string text;
    bool operator==(const Encode&) const = default;
  };
  struct UnsupportedChannelLayout {
    std::string text;
    bool operator==(const UnsupportedChannelLayout&) const = default;
  };
  struct InvalidInput {
    std::string text;
    bool operator==(const InvalidInput&) const = default;
  };
  struct LimitExceeded {
    std::string_view what;  // always a string literal
    u128 actual = 0;
    u128 limit = 0;
    bool operator==(const LimitExceeded&) const = default;
  };
  struct AllocationFailed {
    std::string_view what;  // always a string literal
    u128 bytes = 0;
    bool operator==(const AllocationFailed&) const = default;
  };
  struct BackendUnavailable {
    std::string text;
    bool operator==(const BackendUnavailable&) const = default;
  };

  // Same order as the alternatives of `value`.
  enum class Kind : std::uint8_t {
    Io,
    Decode,
    Encode,
    UnsupportedChannelLayout,
    InvalidInput,
    LimitExceeded,
    AllocationFailed,
    BackendUnavailable,
  };

  using Value = std::variant<Io, Decode, Encode, UnsupportedChannelLayout, InvalidInput,
                             LimitExceeded, AllocationFailed, BackendUnavailable>;

  explicit CodecError(Value v) : value(std::move(v)) {}

  static CodecError io(IoError e) { return CodecError(Io{std::move(e)}); }
  static CodecError decode(std::string text) { return CodecError(Decode{std::move(text)}); }
  static CodecError encode(std::string text) { return CodecError(Encode{std::move(text)}); }
  static CodecError unsupported_channel_layout(std::string text) {
    return CodecError(UnsupportedChannelLayout{std::move(text)});
  }
  static CodecError invalid_input(std::string text) { return CodecError(InvalidInput{std::move(text)}); }
  static CodecError limit_exceeded(std::string_view what, u128 actual, u128 limit) {
    return CodecError(LimitExceeded{what, actual, limit});
  }
  static CodecError allocation_failed(std::string_view what, u128 bytes) {
    return CodecError(AllocationFailed{what, bytes});
  }
  static CodecError backend_unavailable(std::string text) {
    return CodecError(BackendUnavailable{std::move(text)});
  }

  Kind kind() const { return static_cast<Kind>(value.index()); }
  // Display text, e.g. "decode failed: No default track".
  std::string fmt() const;
  bool operator==(const CodecError&) const = default;

  Value value;
};

// Sample rates a decoded file may have, whatever its limits say.
inline constexpr std::uint32_t kMinSupportedSampleRate = 8'000;
inline constexpr std::uint32_t kMaxSupportedSampleRate = 768'000;

struct DecodeLimits {
  std::uint64_t max_encoded_bytes = UINT64_MAX;
  std::uint64_t max_channels = UINT64_MAX;
  std::uint64_t max_duration_seconds = UINT64_MAX;  // enforced as rate x seconds frames
  std::uint64_t max_frames = UINT64_MAX;
  std::uint64_t max_samples = UINT64_MAX;  // frames x channels
  std::uint32_t min_sample_rate = 1;
  std::uint32_t max_sample_rate = UINT32_MAX;

  // The limits every caller passes: only zero rates, missing channels,
  // overflow, format changes and failed allocations are refused.
  static constexpr DecodeLimits unlimited() { return {}; }

  std::expected<void, CodecError> validate() const;
  bool operator==(const DecodeLimits&) const = default;
};

}  // namespace codec_core
