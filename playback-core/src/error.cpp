/*
 * Turns the errors of the device and resampling layers into PlaybackError and words them for
 * display. Both from overloads switch on the source's kind and hand its payload to the matching
 * factory; to_string then reads whichever of detail, number and what that kind uses. A new kind
 * needs a case in each switch that can meet it, or it takes the fallback below the switch.
 */
#include "playback_core/error.hpp"

#include <limits>

namespace playback_core {

PlaybackError PlaybackError::from(const device_core::OutputError& error) {
  using K = device_core::OutputError::Kind;
  switch (error.kind) {
    case K::Device:
      return device(error.detail, error.busy);
    case K::Stream:
      return stream(error.detail, error.busy);
    case K::StartTimedOut:
      return start_timed_out(error.timeout_ms);
  }
  // Reached only when kind holds a value outside the cases above; its detail is still kept.
  return stream(error.detail);
}

PlaybackError PlaybackError::from(const resample_core::ResampleError& error) {
  using K = resample_core::ResampleError::Kind;
  switch (error.kind) {
    case K::UnsupportedSampleRate:
      return unsupported_sample_rate(error.rate);
    case K::UnsupportedChannelLayout:
      return unsupported_channel_layout(error.detail);
    case K::ResampleFailed:
      return resample(error.detail);
    // A plain cast keeps only the low 64 bits, so 2^64 + 5 bytes would be reported as 5.
    case K::AllocationFailed: {
      // A request beyond 64 bits cannot be met either; report the largest count.
      const auto bytes = error.bytes > std::numeric_limits<std::uint64_t>::max()
                             ? std::numeric_limits<std::uint64_t>::max()
                             : static_cast<std::uint64_t>(error.bytes);
      return allocation(error.what, bytes);
    }
    case K::BackendUnavailable:
      return backend_unavailable(error.detail);
  }
  return resample(error.detail);
}

// number has no unit of its own: it is printed as milliseconds, a sample rate or bytes, depending
// on kind.
std::string PlaybackError::to_string() const {
  switch (kind) {
    case Kind::Device:
      return "audio device error: " + detail;
    case Kind::Stream:
      return "audio stream error: " + detail;
    case Kind::StartTimedOut:
      return "audio stream start timed out after " + std::to_string(number) + " ms";
    case Kind::InvalidInput:
      return "invalid input: " + detail;
    case Kind::Io:
      return "io error: " + detail;
    case Kind::UnsupportedChannelLayout:
      return "unsupported channel layout: " + detail;
    case Kind::UnsupportedSampleRate:
      return "unsupported sample rate: " + std::to_string(number);
    case Kind::Resample:
      return "resample failed: " + detail;
    case Kind::Allocation:
      return "audio allocation failed for " + std::string(what) + " (" + std::to_string(number) + " bytes requested)";
    case Kind::BackendUnavailable:
      return "backend unavailable: " + detail;
  }
  return "invalid input: " + detail;
}

// Fields a kind does not use are compared too, so they must be equal as well.
bool PlaybackError::operator==(const PlaybackError& other) const {
  return kind == other.kind && detail == other.detail && number == other.number &&
         what == other.what;
}

}  // namespace playback_core
