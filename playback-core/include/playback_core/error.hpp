#pragma once
// The one error of starting an output session or preparing its tracks.

#include <cstdint>
#include <string>
#include <string_view>

#include "device_core/output.hpp"
#include "resample_core/error.hpp"

namespace playback_core {

struct PlaybackError {
  enum class Kind : std::uint8_t {
    Device,
    Stream,
    StartTimedOut,
    InvalidInput,
    Io,
    UnsupportedChannelLayout,
    UnsupportedSampleRate,
    Resample,
    Allocation,
    BackendUnavailable,
  };

  Kind kind = Kind::InvalidInput;
  std::string detail;           // the text payloads; Io: the system's own text
  std::uint64_t number = 0;     // StartTimedOut: ms; UnsupportedSampleRate: Hz; Allocation: bytes
  std::string_view what;        // Allocation: the buffer asked for, a fixed text
  bool busy = false;            // Device, Stream: the device is held by another stream

  static PlaybackError device(std::string text, bool busy = false) { return {Kind::Device, std::move(text), 0, "", busy}; }
  static PlaybackError stream(std::string text, bool busy = false) { return {Kind::Stream, std::move(text), 0, "", busy}; }
  static PlaybackError start_timed_out(std::uint64_t ms) { return {Kind::StartTimedOut, {}, ms, ""}; }
  static PlaybackError invalid_input(std::string text) { return {Kind::InvalidInput, std::move(text), 0, ""}; }
  static PlaybackError io(std::string system_text) { return {Kind::Io, std::move(system_text), 0, ""}; }
  static PlaybackError unsupported_channel_layout(std::string text) {
    return {Kind::UnsupportedChannelLayout, std::move(text), 0, ""};
  }
  static PlaybackError unsupported_sample_rate(std::uint32_t rate) {
    return {Kind::UnsupportedSampleRate, {}, rate, ""};
  }
  static PlaybackError resample(std::string text) { return {Kind::Resample, std::move(text), 0, ""}; }
  static PlaybackError allocation(std::string_view what, std::uint64_t bytes) { return {Kind::Allocation, {}, bytes, what}; }
  static PlaybackError backend_unavailable(std::string text) {
    return {Kind::BackendUnavailable, std::move(text), 0, ""};
  }

  static PlaybackError from(const device_core::OutputError& error);
  static PlaybackError from(const resample_core::ResampleError& error);

  std::string to_string() const;

  bool operator==(const PlaybackError& other) const;
};

}  // namespace playback_core
