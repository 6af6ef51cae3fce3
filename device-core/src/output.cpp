/*
 * Carries an output's errors and status message, its stop signal and the owner's handle. The
 * control channel counts stops under one mutex, and each end marks itself gone when released, so
 * the other can find out. OutputHandle::stop sends the signal and then joins the worker, so it
 * returns only when that thread has ended.
 */
#include "device_core/output.hpp"

#include <condition_variable>
#include <utility>

namespace device_core {

std::string OutputError::to_string() const {
  switch (kind) {
    case Kind::Device:
      return "audio device error: " + detail;
    case Kind::Stream:
      return "audio stream error: " + detail;
    case Kind::StartTimedOut:
      return "audio stream start timed out after " + std::to_string(timeout_ms) + " ms";
  }
  return "audio stream error: " + detail;
}

void StreamStatus::set_message(std::string text) {
  const std::lock_guard lock(mutex_);
  message_ = std::move(text);
}

std::optional<std::string> StreamStatus::message() const {
  const std::lock_guard lock(mutex_);
  return message_;
}

namespace control {

struct Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::uint64_t stops = 0;
  bool sender_alive = true;
  bool receiver_alive = true;
};

std::pair<Sender, Receiver> channel() {
  auto shared = std::make_shared<Shared>();
  return {Sender(shared), Receiver(shared)};
}

void Sender::release() {
  if (!shared_) return;
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->sender_alive = false;
  }
  shared_->wake.notify_all();
  shared_.reset();
}

Sender& Sender::operator=(Sender&& other) noexcept {
  if (this != &other) {
    release();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

Sender::~Sender() { release(); }

bool Sender::send_stop() {
  if (!shared_) return false;
  {
    const std::lock_guard lock(shared_->mutex);
    if (!shared_->receiver_alive) return false;
    ++shared_->stops;
  }
  shared_->wake.notify_all();
  return true;
}

// No wakeup here, unlike in Sender::release: a sender never waits, it just checks receiver_alive
// on its next send.
void Receiver::release() {
  if (!shared_) return;
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->receiver_alive = false;
  }
  shared_.reset();
}

Receiver& Receiver::operator=(Receiver&& other) noexcept {
  if (this != &other) {
    release();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

Receiver::~Receiver() { release(); }

Received Receiver::try_receive() { return receive_for(std::chrono::nanoseconds::zero()); }

// A pending stop comes before a disconnect: a sender that sends once and goes away yields stop,
// then disconnected. With a zero timeout the call looks once and does not wait.
Received Receiver::receive_for(std::chrono::nanoseconds timeout) {
  if (!shared_) return Received::disconnected;
  std::unique_lock lock(shared_->mutex);
  const auto ready = [&] { return shared_->stops > 0 || !shared_->sender_alive; };
  if (!ready() && timeout > std::chrono::nanoseconds::zero()) shared_->wake.wait_for(lock, timeout, ready);
  if (shared_->stops > 0) {
    --shared_->stops;
    return Received::stop;
  }
  return shared_->sender_alive ? Received::timeout : Received::disconnected;
}

}  // namespace control

OutputHandle::OutputHandle(control::Sender control, OutputSpec spec, std::shared_ptr<StreamStatus> status,
                           std::thread worker)
    : control_(std::move(control)), spec_(std::move(spec)), status_(std::move(status)) {
  if (worker.joinable()) worker_.emplace(std::move(worker));
}

OutputHandle& OutputHandle::operator=(OutputHandle&& other) noexcept {
  if (this != &other) {
    // The old worker must end first, because assigning over a joinable std::thread calls
    // std::terminate.
    stop();
    control_ = std::move(other.control_);
    spec_ = std::move(other.spec_);
    status_ = std::move(other.status_);
    worker_ = std::move(other.worker_);
    // A moved-from optional still holds a value, so both are emptied by hand; otherwise other
    // would still appear to have a channel and a worker.
    other.control_.reset();
    other.worker_.reset();
  }
  return *this;
}

// A second call finds both optionals empty and does nothing.
void OutputHandle::stop() {
  // A worker that has already ended cannot take the signal; that is fine.
  if (control_) (void)control_->send_stop();
  if (worker_) {
    if (worker_->joinable()) worker_->join();
    worker_.reset();
  }
  control_.reset();
}

}  // namespace device_core
