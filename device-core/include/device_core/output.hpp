#pragma once
// What an owner asks of an audio output, what was negotiated, how an output
// fails, the state a running stream records and the owner's handle to it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

namespace device_core {

struct OutputConfig {
  std::optional<std::string> device_name;            // none: the default output device
  std::optional<std::uint32_t> preferred_sample_rate;  // none: the device's default rate
  std::uint32_t buffer_frames = 0;                    // 0 asks for 512
  bool realtime = false;                              // real-time scheduling of the callback thread
};

struct OutputSpec {
  std::string device_name;
  std::uint32_t sample_rate = 0;
  std::uint32_t buffer_frames = 0;
  std::uint16_t channels = 1;
  bool operator==(const OutputSpec&) const = default;
};

struct OutputError {
  enum class Kind : std::uint8_t { Device, Stream, StartTimedOut };

  Kind kind = Kind::Stream;
  std::string detail;            // Device, Stream
  std::uint64_t timeout_ms = 0;  // StartTimedOut
  bool busy = false;             // the device is held by another stream

  static OutputError device(std::string detail, bool busy = false) { return {Kind::Device, std::move(detail), 0, busy}; }
  static OutputError stream(std::string detail, bool busy = false) { return {Kind::Stream, std::move(detail), 0, busy}; }
  static OutputError start_timed_out(std::uint64_t ms) { return {Kind::StartTimedOut, {}, ms, false}; }

  // "audio device error: {}", "audio stream error: {}",
  // "audio stream start timed out after {} ms".
  std::string to_string() const;
  bool operator==(const OutputError&) const = default;
};

// Shared between the owner's handle, the output worker and the stream's error
// callback. The state is one byte so the error callback can store it without
// taking a lock.
class StreamStatus {
 public:
  enum State : std::uint8_t {
    running = 0,
    device_lost = 1,
    stream_failed = 2,
    not_realtime = 3,
    realtime_pending = 4,
  };

  explicit StreamStatus(bool realtime_requested)
      : state_(realtime_requested ? realtime_pending : running) {}

  State state() const { return static_cast<State>(state_.load(std::memory_order_acquire)); }
  void store(State s) { state_.store(s, std::memory_order_release); }
  // Moves from `expected` to `desired` only when nothing else changed the state.
  bool transition(State expected, State desired) {
    std::uint8_t e = expected;
    return state_.compare_exchange_strong(e, desired, std::memory_order_acq_rel, std::memory_order_acquire);
  }

  // The latest real-time scheduling warning replaces the one before.
  void set_message(std::string text);
  std::optional<std::string> message() const;

 private:
  std::atomic<std::uint8_t> state_;
  mutable std::mutex mutex_;
  std::optional<std::string> message_;
};

// The control channel between an owner and its output worker: unbounded, its
// only message is "stop", so sending never blocks.
namespace control {

struct Shared;

enum class Received : std::uint8_t { stop, disconnected, timeout };

class Sender {
 public:
  explicit Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&&) noexcept;
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender();

  // False when the receiving end is gone (the worker already ended).
  bool send_stop();

 private:
  void release();
  std::shared_ptr<Shared> shared_;
};

class Receiver {
 public:
  explicit Receiver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver();

  // One pending stop is consumed per call; `disconnected` once the sender is
  // gone and no stop is left.
  Received try_receive();
  Received receive_for(std::chrono::nanoseconds timeout);

 private:
  void release();
  std::shared_ptr<Shared> shared_;
};

std::pair<Sender, Receiver> channel();

}  // namespace control

// Returned to the owner once an output has started. Stopping (or dropping)
// sends the stop signal and waits for the worker thread to end.
class OutputHandle {
 public:
  OutputHandle(control::Sender control, OutputSpec spec, std::shared_ptr<StreamStatus> status, std::thread worker);
  OutputHandle(OutputHandle&&) noexcept = default;
  OutputHandle& operator=(OutputHandle&& other) noexcept;
  OutputHandle(const OutputHandle&) = delete;
  OutputHandle& operator=(const OutputHandle&) = delete;
  ~OutputHandle() { stop(); }

  const OutputSpec& spec() const { return spec_; }
  const std::shared_ptr<StreamStatus>& status() const { return status_; }

  // Harmless when the worker already ended or the handle was stopped before.
  void stop();

 private:
  std::optional<control::Sender> control_;
  OutputSpec spec_;
  std::shared_ptr<StreamStatus> status_;
  std::optional<std::thread> worker_;
};

// The two progress notices a renderer factory gives while it prepares its
// material, so that the starter suspends its start-up budget meanwhile.
enum class StartupNotice : std::uint8_t { preparing, prepared };

// The output worker's end of the start-up hand-over, lent to a renderer factory.
class StartupSender {
 public:
  virtual ~StartupSender() = default;
  // Stream "output startup is no longer being awaited" when the starter has gone.
  virtual std::expected<void, OutputError> announce(StartupNotice notice) = 0;
};

}  // namespace device_core
