#pragma once
// A shared, one-way cancel flag with callbacks that interrupt blocking work.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace sync_core {

class CancellationRegistration;

// Copies share one state and may be used from any thread. Long loops poll
// is_cancelled(); code blocked in a foreign call registers a callback that
// interrupts it.
class CancellationToken {
 public:
  // Runs on the thread that cancels, one callback at a time: it must be short
  // and must not wait for a thread that may drop its registration.
  using Callback = std::function<void()>;

  CancellationToken();

  // Any thread; never blocks.
  bool is_cancelled() const { return state_->cancelled.load(std::memory_order_acquire); }

  // Any thread. Runs the callback at once, on this thread, when already cancelled.
  [[nodiscard]] CancellationRegistration register_callback(Callback callback) const;

  // Any thread; blocks while it runs the callbacks. True only for the call
  // that cancelled; it runs each callback still registered once.
  bool cancel() const;

 private:
  friend class CancellationRegistration;
  struct State {
    std::atomic<std::uint64_t> next_registration_id{1};
    std::mutex mutex;
    std::map<std::uint64_t, std::shared_ptr<const Callback>> callbacks;
    std::atomic<bool> cancelled{false};
    // The callback cancel() is running (0 for none) and the thread running it.
    std::uint64_t running = 0;
    std::thread::id running_on;
    std::condition_variable finished;
  };
  std::shared_ptr<State> state_;
};

// Unregisters its callback when dropped; does not keep the token alive.
// Dropping it on any thread while another thread runs its callback waits for
// the callback to return, so what the callback uses may be freed right after;
// dropped from inside the callback, it returns at once.
class CancellationRegistration {
 public:
  CancellationRegistration() = default;
  CancellationRegistration(CancellationRegistration&& other) noexcept;
  CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
  CancellationRegistration(const CancellationRegistration&) = delete;
  CancellationRegistration& operator=(const CancellationRegistration&) = delete;
  ~CancellationRegistration();

  // Absent when the callback ran at registration.
  std::optional<std::uint64_t> id() const { return id_; }

 private:
  friend class CancellationToken;
  CancellationRegistration(std::uint64_t id, std::weak_ptr<CancellationToken::State> token)
      : id_(id), token_(std::move(token)) {}
  void release();

  std::optional<std::uint64_t> id_;
  std::weak_ptr<CancellationToken::State> token_;
};

}  // namespace sync_core
