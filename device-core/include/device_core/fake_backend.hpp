#pragma once
// An output layer for tests: virtual devices with forced failures, streams
// driven in real time, much faster than real time, not at all, or by hand,
// injected device loss, and a clock the test moves.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device_core/backend.hpp"

namespace device_core {

// True on a fake driver's thread while it is inside a stream callback, so
// that a test can catch the callback path allocating.
inline thread_local bool in_fake_audio_callback = false;

// Moves only when told to; a paced driver on it advances it instead of sleeping.
class ManualClock final : public Clock {
 public:
  std::chrono::nanoseconds now() const noexcept override {
    return std::chrono::nanoseconds(ns_.load(std::memory_order_acquire));
  }
  void advance(std::chrono::nanoseconds d) noexcept { ns_.fetch_add(d.count(), std::memory_order_acq_rel); }

 private:
  std::atomic<std::int64_t> ns_{1'000'000'000};
};

enum class FakeDriver : std::uint8_t {
  paced,    // one buffer per buffer duration
  unpaced,  // ten buffers per buffer duration
  stalled,  // no callback ever
  manual,   // the test calls FakeStreamControl::pump
};

struct FakeDevice {
  std::string name;
  std::expected<OutputFormat, std::string> default_format =
      OutputFormat{2, 48000, OutputSampleFormat::f32, BufferSizeRange{16, 16384}};
  std::expected<std::vector<OutputConfigRange>, std::string> ranges = std::vector<OutputConfigRange>{};
  FakeDriver driver = FakeDriver::paced;
  std::uint32_t default_buffer_frames = 1024;
  std::optional<std::string> fixed_buffer_error;    // refuses streams with a fixed buffer
  std::optional<std::string> default_buffer_error;  // refuses streams with the default buffer
  std::optional<std::string> play_error;
  bool hang_on_build = false;  // building blocks until release_hangs()
  // Opened once at a time: while a stream of it is open, reading its format
  // and building fail as busy, as ALSA's hw devices do, with this text (the
  // system's, in whatever language it speaks).
  bool exclusive = false;
  std::string busy_text = "Device or resource busy";
};

// The test's view of one stream; shared with the stream and its driver.
class FakeStreamControl {
 public:
  StreamRequest request;
  OutputSampleFormat format = OutputSampleFormat::f32;
  std::uint32_t period_frames = 0;

  // Manual driver only: one callback of this many frames on the caller's
  // thread. The written samples are returned and recorded.
  std::vector<std::byte> pump(std::size_t frames);
  // The device goes away: the error callback hears it, no more data callbacks.
  void lose_device();
  // Any other stream error, heard on the caller's thread. Not while the
  // stream is being dropped.
  void fail_stream();

  std::uint64_t callbacks() const { return callbacks_.load(std::memory_order_acquire); }
  bool playing() const { return playing_.load(std::memory_order_acquire); }
  bool closed() const { return closed_.load(std::memory_order_acquire); }
  // Every byte the data callbacks wrote, in order (up to 16 MiB).
  std::vector<std::byte> written() const;

  bool wait_for_callbacks(std::uint64_t n, std::chrono::milliseconds timeout) const;
  bool wait_closed(std::chrono::milliseconds timeout) const;

 private:
  friend class FakeBackend;
  friend class FakeStream;
  void deliver(std::vector<std::byte>& scratch, std::size_t frames);
  void mark(std::atomic<bool>& flag);

  std::shared_ptr<StreamCallbacks> callbacks_owner_;
  std::string device_name_;
  // A manual stream may be closed by its worker while the test pumps it.
  std::mutex pump_mutex_;
  std::atomic<std::uint64_t> callbacks_{0};
  std::atomic<bool> playing_{false};
  std::atomic<bool> closed_{false};
  std::atomic<bool> lost_{false};
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::byte> written_;
};

class FakeBackend final : public AudioBackend {
 public:
  // Streams run by the given clock; the steady clock when none is given.
  explicit FakeBackend(std::shared_ptr<ManualClock> clock = nullptr);
  ~FakeBackend() override;
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  void add_device(FakeDevice device);
  // The default device by name; absent: no default device.
  void set_default_device(std::optional<std::string> name);
  void fail_listing(std::string text);
  void release_hangs();

  std::vector<std::shared_ptr<FakeStreamControl>> streams() const;  // in build order
  std::shared_ptr<FakeStreamControl> wait_for_stream(std::size_t index, std::chrono::milliseconds timeout) const;
  std::size_t build_attempts() const;

  std::expected<std::vector<OutputDevice>, std::string> output_devices() override;
  std::optional<OutputDevice> default_output_device() override;
  std::expected<OutputFormat, BackendError> default_output_config(const OutputDevice& device) override;
  std::expected<std::vector<OutputConfigRange>, std::string> supported_output_configs(
      const OutputDevice& device) override;
  std::expected<std::unique_ptr<OutputStream>, BackendError> build_output_stream(
      const OutputDevice& device, const StreamRequest& request, OutputSampleFormat format,
      std::shared_ptr<StreamCallbacks> callbacks, std::optional<std::chrono::milliseconds> timeout) override;
  const Clock& clock() const override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace device_core
