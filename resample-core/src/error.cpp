/*
 * Builds the error values of the resampling code, renders them as text and compares them. Each
 * factory sets the kind and only the fields that belong to it: a rate, a detail text, or a buffer
 * name with a byte count. to_string and operator== switch on the kind and read just those fields,
 * so a new kind needs its case in both.
 */
#include "resample_core/error.hpp"

#include <cstring>
#include <utility>

namespace resample_core {
namespace {

ResampleError with_detail(ResampleError::Kind kind, std::string detail) {
  ResampleError e;
  e.kind = kind;
  e.detail = std::move(detail);
  return e;
}

}  // namespace

ResampleError ResampleError::unsupported_sample_rate(std::uint32_t rate) {
  ResampleError e;
  e.kind = Kind::UnsupportedSampleRate;
  e.rate = rate;
  return e;
}

ResampleError ResampleError::unsupported_channel_layout(std::string detail) {
  return with_detail(Kind::UnsupportedChannelLayout, std::move(detail));
}

ResampleError ResampleError::resample_failed(std::string detail) {
  return with_detail(Kind::ResampleFailed, std::move(detail));
}

// Keeps the pointer, not a copy of the text, so what must outlive the error; a string literal
// does.
ResampleError ResampleError::allocation_failed(const char* what, u128 bytes) {
  ResampleError e;
  e.kind = Kind::AllocationFailed;
  e.what = what;
  e.bytes = bytes;
  return e;
}

ResampleError ResampleError::backend_unavailable(std::string detail) {
  return with_detail(Kind::BackendUnavailable, std::move(detail));
}

std::string ResampleError::to_string() const {
  switch (kind) {
    case Kind::UnsupportedSampleRate:
      return "unsupported sample rate: " + std::to_string(rate);
    case Kind::UnsupportedChannelLayout:
      return "unsupported channel layout: " + detail;
    case Kind::ResampleFailed:
      return "resample failed: " + detail;
    case Kind::AllocationFailed:
      // A refused request for 1000 floats named "resampled audio" reads "audio allocation failed
      // for resampled audio (4000 bytes requested)".
      return std::string("audio allocation failed for ") + what + " (" + base_core::num::to_decimal(bytes) + " bytes requested)";
    case Kind::BackendUnavailable:
      return "backend unavailable: " + detail;
  }
  return {};
}

bool ResampleError::operator==(const ResampleError& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case Kind::UnsupportedSampleRate:
      return rate == other.rate;
    case Kind::AllocationFailed:
      // Compares the names by content, because equal literals may have different addresses.
      return bytes == other.bytes && std::strcmp(what, other.what) == 0;
    default:
      return detail == other.detail;
  }
}

}  // namespace resample_core
