#pragma once
// A single-slot mailbox into a real-time thread (the newest posted value
// wins) with a return ring that carries every retired box back, so that the
// consumer never allocates and never frees.
//
//   auto [producer, consumer] = ReturnMailbox<Settings>::create();
//   producer.post(settings);                      // posting thread
//   if (Settings* s = consumer.take()) {          // real-time thread
//     use(*s);
//     consumer.give_back(s);
//   }

#include <atomic>
#include <memory>
#include <utility>

#include "sync_core/channel/spsc/ring.hpp"

namespace sync_core::channel::owned::mailbox {

template <class T>
class MailboxProducer;
template <class T>
class MailboxConsumer;

template <class T>
class ReturnMailbox {
 public:
  static constexpr std::uint64_t kReturnCapacity = 8;

  static std::pair<MailboxProducer<T>, MailboxConsumer<T>> create() {
    auto shared = std::make_shared<ReturnMailbox>();
    return {MailboxProducer<T>(shared), MailboxConsumer<T>(shared)};
  }

  ReturnMailbox() : ring_(kReturnCapacity) {}
  ReturnMailbox(const ReturnMailbox&) = delete;
  ReturnMailbox& operator=(const ReturnMailbox&) = delete;
  // Runs when both ends are gone: whatever is still in the slot or the ring.
  ~ReturnMailbox() {
    delete slot_.exchange(nullptr, std::memory_order_acquire);
    while (T* box = ring_.pop_one()) delete box;
  }

 private:
  friend class MailboxProducer<T>;
  friend class MailboxConsumer<T>;
  spsc::SpscRing<T> ring_;
  std::atomic<T*> slot_{nullptr};
};

template <class T>
class MailboxProducer {
 public:
  explicit MailboxProducer(std::shared_ptr<ReturnMailbox<T>> shared) : shared_(std::move(shared)) {}

  // Boxes the value, frees the boxes that came back, then publishes; a box the
  // consumer never took is freed here.
  void post(T value) {
    auto box = std::make_unique<T>(std::move(value));
    reclaim();
    T* older = shared_->slot_.exchange(box.release(), std::memory_order_seq_cst);
    delete older;
  }

  // Frees every box the consumer has handed back.
  void reclaim() {
    while (T* box = shared_->ring_.pop_one()) delete box;
  }

 private:
  std::shared_ptr<ReturnMailbox<T>> shared_;
};

template <class T>
class MailboxConsumer {
 public:
  explicit MailboxConsumer(std::shared_ptr<ReturnMailbox<T>> shared) : shared_(std::move(shared)) {}
  MailboxConsumer(MailboxConsumer&& other) noexcept
      : shared_(std::move(other.shared_)), held_(std::exchange(other.held_, nullptr)) {}
  MailboxConsumer& operator=(MailboxConsumer&& other) noexcept {
    if (this != &other) {
      release();
      shared_ = std::move(other.shared_);
      held_ = std::exchange(other.held_, nullptr);
    }
    return *this;
  }
  MailboxConsumer(const MailboxConsumer&) = delete;
  MailboxConsumer& operator=(const MailboxConsumer&) = delete;
  // Not on the real-time thread: a held box that the ring refuses is freed here.
  ~MailboxConsumer() { release(); }

  // The newest box, or null. While a retired box cannot go back (the ring is
  // full), nothing new is taken, so nothing is ever dropped or freed here.
  T* take() {
    if (held_ != nullptr) {
      if (!shared_->ring_.push_one(held_)) return nullptr;
      held_ = nullptr;
    }
    return shared_->slot_.exchange(nullptr, std::memory_order_seq_cst);
  }

  // Hands a taken box back; kept for the next take when the ring is full.
  void give_back(T* box) {
    if (box == nullptr) return;
    if (!shared_->ring_.push_one(box)) held_ = box;
  }

  bool holds_box() const { return held_ != nullptr; }

 private:
  void release() {
    if (held_ != nullptr && shared_ && !shared_->ring_.push_one(held_)) delete held_;
    held_ = nullptr;
    shared_.reset();
  }
  std::shared_ptr<ReturnMailbox<T>> shared_;
  T* held_ = nullptr;
};

}  // namespace sync_core::channel::owned::mailbox
