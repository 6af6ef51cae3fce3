#pragma once
// A bounded first-in first-out channel between threads: any number of
// senders, one receiver. It closes for the receiver once every sender is gone
// and the values are drained, and for the senders as soon as the receiver is
// gone (a sender blocked on a full channel wakes then).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace sync_core::channel {

enum class SendStatus : unsigned char { Sent, Full, Closed };

namespace detail {

template <class T>
struct State {
  explicit State(std::size_t cap) : capacity(cap == 0 ? 1 : cap) {}
  std::mutex mutex;
  std::condition_variable readable;
  std::condition_variable writable;
  std::deque<T> values;
  std::size_t capacity;
  std::size_t senders = 1;
  bool receiver = true;
};

}  // namespace detail

template <class T>
class Receiver;

// Copies are further senders of the same channel.
template <class T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  // Waits while the channel is full. Closed: the value is handed back.
  std::optional<T> send(T value) const {
    std::unique_lock lock(state_->mutex);
    state_->writable.wait(lock, [&] { return !state_->receiver || state_->values.size() < state_->capacity; });
    if (!state_->receiver) return std::optional<T>(std::move(value));
    state_->values.push_back(std::move(value));
    lock.unlock();
    state_->readable.notify_one();
    return std::nullopt;
  }

  // Never waits. A refused value stays with the caller, which releases it
  // outside the channel's lock.
  SendStatus try_send(T&& value) const {
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver) return SendStatus::Closed;
    if (state_->values.size() >= state_->capacity) return SendStatus::Full;
    state_->values.push_back(std::move(value));
    lock.unlock();
    state_->readable.notify_one();
    return SendStatus::Sent;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> bounded(std::size_t capacity);
  explicit Sender(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}

  void release() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->readable.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&& other) noexcept = default;
  Receiver& operator=(Receiver other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  ~Receiver() { release(); }

  // Waits for a value; none once every sender is gone and nothing is left.
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->readable.wait(lock, [&] { return !state_->values.empty() || state_->senders == 0; });
    return take(lock);
  }

  // Waits at most `timeout`; none when nothing came.
  template <class Rep, class Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(state_->mutex);
    state_->readable.wait_for(lock, timeout, [&] { return !state_->values.empty() || state_->senders == 0; });
    return take(lock);
  }

  // Never waits.
  std::optional<T> try_recv() {
    std::unique_lock lock(state_->mutex);
    return take(lock);
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> bounded(std::size_t capacity);
  explicit Receiver(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}

  std::optional<T> take(std::unique_lock<std::mutex>& lock) {
    if (state_->values.empty()) return std::nullopt;
    std::optional<T> value(std::move(state_->values.front()));
    state_->values.pop_front();
    lock.unlock();
    state_->writable.notify_one();
    return value;
  }

  // Pending values are released here, outside the lock, and blocked senders woken.
  void release() {
    if (!state_) return;
    std::deque<T> pending;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver = false;
      pending.swap(state_->values);
    }
    state_->writable.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::State<T>> state_;
};

// At most `capacity` values (at least one) wait in the channel.
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
  auto state = std::make_shared<detail::State<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace sync_core::channel
