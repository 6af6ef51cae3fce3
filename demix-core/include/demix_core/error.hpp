/*
 * Carries a failure as one value that callers can compare, branch on and show as text. Each reason
 * is a small struct with just the details it needs, and a std::variant holds one of them at a
 * time. Static functions build some reasons directly; the others go through the explicit
 * constructor. kind() derives its tag from the variant's index instead of storing it, so tag and
 * payload agree as long as the enum and the variant list their entries in the same order.
 */
#pragma once
// The one error type of stem separation.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

namespace demix_core {

class SeparationError {
 public:
  // Has no fields, so the defaulted comparison makes two cancelled errors equal.
  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };
  // Keeps the std::error_code rather than text, so a caller can still test the code; fmt() asks it
  // for its message.
  struct Io {
    std::error_code code;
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
  struct UnsupportedFormat {
    std::string text;
    bool operator==(const UnsupportedFormat&) const = default;
  };
  struct UnsupportedSampleRate {
    std::uint32_t rate = 0;
    bool operator==(const UnsupportedSampleRate&) const = default;
  };
  struct UnsupportedChannelLayout {
    std::string text;
    bool operator==(const UnsupportedChannelLayout&) const = default;
  };
  struct InvalidInput {
    std::string text;
    bool operator==(const InvalidInput&) const = default;
  };
  struct ResampleFailed {
    std::string text;
    bool operator==(const ResampleFailed&) const = default;
  };
  // The name is a view, so its characters must outlive every copy of the error. Comparison goes by
  // characters, not by address.
  struct AllocationFailed {
    std::string_view what;  // a static name of the buffer
    std::uint64_t bytes = 0;
    bool operator==(const AllocationFailed&) const = default;
  };
  struct InsufficientScratch {
    std::string_view at;  // a static name of the place
    std::uint64_t required = 0;
    std::uint64_t available = 0;
    bool operator==(const InsufficientScratch&) const = default;
  };
  struct ModelNotFound {
    std::string text;
    bool operator==(const ModelNotFound&) const = default;
  };
  struct IntegrityCheckFailed {
    std::string expected;
    std::string actual;
    bool operator==(const IntegrityCheckFailed&) const = default;
  };
  struct BackendUnavailable {
    std::string text;
    bool operator==(const BackendUnavailable&) const = default;
  };
  struct InferenceFailed {
    std::string text;
    bool operator==(const InferenceFailed&) const = default;
  };
  struct StemNotFound {
    std::string text;
    bool operator==(const StemNotFound&) const = default;
  };

  // Same order as the alternatives of `value`.
  enum class Kind : std::uint8_t {
    // Numbering starts at 0 to match the variant's index. A new reason must take the same position
    // in both lists, or kind() names the wrong one from there on.
    Cancelled,
    Io,
    Decode,
    Encode,
    UnsupportedFormat,
    UnsupportedSampleRate,
    UnsupportedChannelLayout,
    InvalidInput,
    ResampleFailed,
    AllocationFailed,
    InsufficientScratch,
    ModelNotFound,
    IntegrityCheckFailed,
    BackendUnavailable,
    InferenceFailed,
    StemNotFound,
  };

  using Value = std::variant<Cancelled, Io, Decode, Encode, UnsupportedFormat, UnsupportedSampleRate,
                             UnsupportedChannelLayout, InvalidInput, ResampleFailed, AllocationFailed,
                             InsufficientScratch, ModelNotFound, IntegrityCheckFailed, BackendUnavailable,
                             InferenceFailed, StemNotFound>;

  explicit SeparationError(Value v) : value(std::move(v)) {}

  static SeparationError cancelled() { return SeparationError(Cancelled{}); }
  static SeparationError io(std::error_code code) { return SeparationError(Io{code}); }
  static SeparationError unsupported_sample_rate(std::uint32_t rate) {
    return SeparationError(UnsupportedSampleRate{rate});
  }
  static SeparationError unsupported_channel_layout(std::string text) {
    return SeparationError(UnsupportedChannelLayout{std::move(text)});
  }
  static SeparationError invalid_input(std::string text) { return SeparationError(InvalidInput{std::move(text)}); }
  // Stores the view without copying the characters, so pass a string literal or another name that
  // lives as long as the program.
  static SeparationError allocation_failed(std::string_view what, std::uint64_t bytes) {
    return SeparationError(AllocationFailed{what, bytes});
  }
  static SeparationError model_not_found(std::string text) { return SeparationError(ModelNotFound{std::move(text)}); }
  static SeparationError inference_failed(std::string text) {
    return SeparationError(InferenceFailed{std::move(text)});
  }

  // AllocationFailed is the tenth alternative, index 9, and the tenth enumerator also has the
  // value 9.
  Kind kind() const { return static_cast<Kind>(value.index()); }
  // The shown text, e.g. "operation cancelled" or "inference failed: ...".
  std::string fmt() const;
  // Compares the held alternative first, then its fields, so errors of different kinds are unequal
  // even with the same text.
  bool operator==(const SeparationError&) const = default;

  Value value;
};

}  // namespace demix_core
