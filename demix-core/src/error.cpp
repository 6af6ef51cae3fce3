/*
 * Builds the display text of an error by visiting the variant with one overload per reason. The
 * text is put together on each call from the stored fields, so it follows any change to the value.
 */
#include "demix_core/error.hpp"

#include "base_core/text.hpp"
#include "support.hpp"

namespace demix_core {

std::string SeparationError::fmt() const {
  using base_core::text::fill;
  // There is no catch-all overload, so an alternative added to the variant without its text here
  // stops the build at std::visit.
  struct Show {
    std::string operator()(const Cancelled&) const { return "operation cancelled"; }
    // The message comes from the error code's own category, so its wording can differ between
    // platforms.
    std::string operator()(const Io& e) const { return fill("io error: {}", e.code.message()); }
    std::string operator()(const Decode& e) const { return fill("decode failed: {}", e.text); }
    std::string operator()(const Encode& e) const { return fill("encode failed: {}", e.text); }
    std::string operator()(const UnsupportedFormat& e) const { return fill("unsupported format: {}", e.text); }
    std::string operator()(const UnsupportedSampleRate& e) const {
      // A rate of 48000 gives "unsupported sample rate: 48000".
      return fill("unsupported sample rate: {}", e.rate);
    }
    std::string operator()(const UnsupportedChannelLayout& e) const {
      return fill("unsupported channel layout: {}", e.text);
    }
    std::string operator()(const InvalidInput& e) const { return fill("invalid input: {}", e.text); }
    std::string operator()(const ResampleFailed& e) const { return fill("resample failed: {}", e.text); }
    std::string operator()(const AllocationFailed& e) const {
      return fill("audio allocation failed for {} ({} bytes requested)", e.what, e.bytes);
    }
    std::string operator()(const InsufficientScratch& e) const {
      return fill("insufficient scratch storage at {}: {} bytes required, {} available", e.at, e.required,
                  e.available);
    }
    std::string operator()(const ModelNotFound& e) const { return fill("model not found: {}", e.text); }
    std::string operator()(const IntegrityCheckFailed& e) const {
      // Both digests are strings, so swapping the arguments would still compile; expected goes
      // first to match the wording.
      return fill("model integrity check failed, expected {}, actual {}", e.expected, e.actual);
    }
    std::string operator()(const BackendUnavailable& e) const { return fill("backend unavailable: {}", e.text); }
    std::string operator()(const InferenceFailed& e) const { return fill("inference failed: {}", e.text); }
    std::string operator()(const StemNotFound& e) const { return fill("stem not found: {}", e.text); }
  };
  return std::visit(Show{}, value);
}

}  // namespace demix_core
