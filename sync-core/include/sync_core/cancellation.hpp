#pragma once
// A shared, one-way cancel flag with callbacks that interrupt blocking work.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace sync_core {

class CancellationRegistration;

// Copies share one state and may be used from any thread. Long loops poll
// is_cancelled(); code blocked in a foreign call registers a callback that
// interrupts it.
class CancellationToken {
 public:
  // Runs on the thread that cancels (or registers, once cancelled): it must be
  // short and must not wait for another thread.
  using Callback = std::function<void()>;

  CancellationToken();

  // Any thread; never blocks.
  bool is_cancelled() const { return state_->cancelled.load(std::memory_order_acquire); }

  // Any thread. Runs the callback at once, on this thread, when already cancelled.
  [[nodiscard]] CancellationRegistration register_callback(Callback callback) const;

  // Any thread; blocks while it runs the callbacks. True only for the call
  // that cancelled; it runs every waiting callback once.
  bool cancel() const;

 private:
  friend class CancellationRegistration;
  struct State {
    std::atomic<std::uint64_t> next_registration_id{1};
    std::mutex mutex;
    std::map<std::uint64_t, std::shared_ptr<const Callback>> callbacks;
    std::atomic<bool> cancelled{false};
  };
  std::shared_ptr<State> state_;
};

// Unregisters its callback when dropped; does not keep the token alive.
// Dropping does not wait for a callback that cancel() already took: it may
// still be running on the cancelling thread, or about to run. A callback must
// therefore own (or hold weakly) whatever it touches, never borrow it from the
// registering scope.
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
