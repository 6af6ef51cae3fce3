#pragma once
// The audio output layer as the device layer sees it: devices, their formats
// and output streams that run a data callback on their own thread. ALSA
// implements it for the program, a fake for the tests.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device_core/sample_format.hpp"

namespace device_core {

// Monotonic time as the streams of one backend see it. Tests replace it so
// that pace decisions do not depend on the machine's load.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::nanoseconds now() const noexcept = 0;
};

// The process's monotonic clock.
const Clock& steady_clock();

struct OutputDevice {
  std::string name;
};

// Either bound may be the larger one; a device reports them as it likes.
struct BufferSizeRange {
  std::uint32_t min_frames = 0;
  std::uint32_t max_frames = 0;
};

struct OutputFormat {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  OutputSampleFormat sample_format = OutputSampleFormat::f32;
  std::optional<BufferSizeRange> buffer_size;  // absent: not reported by the device
};

struct OutputConfigRange {
  std::uint16_t channels = 0;
  std::uint32_t min_sample_rate = 0;
  std::uint32_t max_sample_rate = 0;
  std::optional<BufferSizeRange> buffer_size;
  OutputSampleFormat sample_format = OutputSampleFormat::f32;
};

struct StreamRequest {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::optional<std::uint32_t> fixed_buffer_frames;  // absent: the device's default
};

// Interleaved samples of the stream's own format, frames x channels long.
struct DeviceBuffer {
  OutputSampleFormat format = OutputSampleFormat::f32;
  void* data = nullptr;
  std::size_t samples = 0;

  template <OutputSampleFormat F>
  std::span<sample_t<F>> as() const noexcept {
    return {static_cast<sample_t<F>*>(data), samples};
  }
};

enum class StreamErrorKind : std::uint8_t { device_not_available, backend_specific };

struct StreamError {
  StreamErrorKind kind = StreamErrorKind::backend_specific;
  std::string_view text;  // static or stream-owned; valid during the call only
};

// A failure of the layer when it reads a format or builds a stream: its
// text, and whether the device is held by another stream (ALSA's EBUSY), so
// that an owner can act on that without reading the text.
struct BackendError {
  std::string text;
  bool busy = false;

  // From any text, so that a layer's plain failures need no wrapping.
  BackendError(std::string t, bool held = false) : text(std::move(t)), busy(held) {}
  BackendError(const char* t) : text(t) {}
  bool operator==(const BackendError&) const = default;
};

// Both run on the stream's thread. They must not block, allocate or throw.
class StreamCallbacks {
 public:
  virtual ~StreamCallbacks() = default;
  virtual void on_data(const DeviceBuffer& buffer) noexcept = 0;
  virtual void on_error(const StreamError& error) noexcept = 0;
};

// Dropping a stream stops its thread after the callback in progress; the
// callbacks are released after their last call, never during one.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual std::expected<void, std::string> play() = 0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;

  // The devices that can play, in the layer's own order.
  virtual std::expected<std::vector<OutputDevice>, std::string> output_devices() = 0;
  virtual std::optional<OutputDevice> default_output_device() = 0;
  virtual std::expected<OutputFormat, BackendError> default_output_config(const OutputDevice& device) = 0;
  virtual std::expected<std::vector<OutputConfigRange>, std::string> supported_output_configs(
      const OutputDevice& device) = 0;
  virtual std::expected<std::unique_ptr<OutputStream>, BackendError> build_output_stream(
      const OutputDevice& device, const StreamRequest& request, OutputSampleFormat format,
      std::shared_ptr<StreamCallbacks> callbacks, std::optional<std::chrono::milliseconds> timeout) = 0;

  virtual const Clock& clock() const { return steady_clock(); }
};

}  // namespace device_core
