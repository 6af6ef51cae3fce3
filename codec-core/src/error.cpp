/*
 * Turns the codec error types into readable text and checks that a set of decode limits is usable.
 * Each error alternative has its own wording, picked by visiting the variant.
 */
#include "codec_core/error.hpp"


#include "base_core/text.hpp"

namespace codec_core {

using base_core::text::fill;

// An explicit message wins; the error code's own text is the fallback.
std::string IoError::text() const { return message.empty() ? code.message() : message; }

std::string CodecError::fmt() const {
  // std::visit needs an overload for each alternative, so a new error kind without one here does
  // not compile.
  struct Visitor {
    std::string operator()(const Io& e) const { return fill("io error: {}", e.error.text()); }
    std::string operator()(const Decode& e) const { return fill("decode failed: {}", e.text); }
    std::string operator()(const Encode& e) const { return fill("encode failed: {}", e.text); }
    std::string operator()(const UnsupportedChannelLayout& e) const {
      return fill("unsupported channel layout: {}", e.text);
    }
    std::string operator()(const InvalidInput& e) const { return fill("invalid input: {}", e.text); }
    std::string operator()(const LimitExceeded& e) const {
      return fill("audio {} exceeds its limit ({} > {})", e.what, to_decimal(e.actual),
                  to_decimal(e.limit));
    }
    std::string operator()(const AllocationFailed& e) const {
      return fill("audio allocation failed for {} ({} bytes requested)", e.what,
                  to_decimal(e.bytes));
    }
    std::string operator()(const BackendUnavailable& e) const {
      return fill("backend unavailable: {}", e.text);
    }
  };
  return std::visit(Visitor{}, value);
}

std::expected<void, CodecError> DecodeLimits::validate() const {
  const bool non_zero = max_encoded_bytes != 0 && max_channels != 0 &&
                        max_duration_seconds != 0 && max_frames != 0 && max_samples != 0;
  // Equal bounds are allowed: 48000 to 48000 passes, 48000 to 44100 does not. A range beyond the
  // supported rates also passes here, and checks::rate applies that bound to the actual rate.
  if (!non_zero || min_sample_rate < 1 || min_sample_rate > max_sample_rate) {
    return std::unexpected(CodecError::invalid_input(
        "audio decode limits must be non-zero and have an ordered sample-rate range"));
  }
  return {};
}

}  // namespace codec_core
