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
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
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

// A leased mailbox: the consumer borrows the newest posted value from a
// shared table and, when done, puts that very value back into the slot it
// claimed, where the posting side collects it. The consumer never
// allocates and never frees.
//
//   auto [producer, consumer] = LeaseTable<Page>::create(4);
//   producer.post(std::make_unique<Page>(...));  // posting thread
//   if (auto lease = consumer.take()) use(lease->value());  // real-time thread; dropping returns it
//   producer.collect([](std::unique_ptr<Page>) {});         // posting thread

template <class T>
class LeaseProducer;
template <class T>
class LeaseConsumer;
template <class T>
class Lease;

template <class T>
class LeaseTable {
 public:
  struct Slot {
    std::atomic<T*> returned{nullptr};
    std::atomic<std::uint64_t> companion{0};  // written with the returned value
    std::uint64_t poster_word = 0;            // the posting side's own
    std::atomic<std::uint8_t> claimed{0};
  };

  static std::pair<LeaseProducer<T>, LeaseConsumer<T>> create(std::size_t slots) {
    auto table = std::make_shared<LeaseTable>(slots);
    return {LeaseProducer<T>(table), LeaseConsumer<T>(table)};
  }

  explicit LeaseTable(std::size_t slots) : slots_(std::make_unique<Slot[]>(slots)), count_(slots) {}
  LeaseTable(const LeaseTable&) = delete;
  LeaseTable& operator=(const LeaseTable&) = delete;
  // Runs when the last reference goes: the pending value and every returned one.
  ~LeaseTable() {
    delete pending_.exchange(nullptr, std::memory_order_acquire);
    for (std::size_t i = 0; i < count_; ++i) delete slots_[i].returned.exchange(nullptr, std::memory_order_acquire);
  }

  std::size_t slot_count() const { return count_; }
  const Slot& slot(std::size_t i) const { return slots_[i]; }
  bool closed() const { return closed_.load(std::memory_order_acquire) != 0; }
  bool has_pending() const { return pending_.load(std::memory_order_acquire) != nullptr; }

 private:
  friend class LeaseProducer<T>;
  friend class LeaseConsumer<T>;
  friend class Lease<T>;
  std::unique_ptr<Slot[]> slots_;
  std::size_t count_;
  std::atomic<T*> pending_{nullptr};
  std::atomic<std::uint8_t> closed_{0};
};

template <class T>
class Lease {
 public:
  Lease() = default;
  Lease(std::shared_ptr<LeaseTable<T>> table, T* value, std::uint64_t index)
      : table_(std::move(table)), value_(value), index_(index), bit_(std::uint64_t{1} << (index % 64)) {}
  Lease(Lease&& other) noexcept
      : table_(std::move(other.table_)),
        value_(std::exchange(other.value_, nullptr)),
        index_(other.index_),
        bit_(other.bit_) {}
  Lease& operator=(Lease&& other) noexcept {
    if (this != &other) {
      release();
      table_ = std::move(other.table_);
      value_ = std::exchange(other.value_, nullptr);
      index_ = other.index_;
      bit_ = other.bit_;
    }
    return *this;
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease() { release(); }

  // A held lease always carries its value.
  T& value() const {
    if (value_ == nullptr) broken("active lease value");
    return *value_;
  }
  bool has_value() const { return value_ != nullptr; }
  std::uint64_t slot_index() const { return index_; }
  std::uint64_t slot_bit() const { return bit_; }

  // The value goes back into the slot it came from; the slot stays claimed
  // until the posting side collects it.
  void release() {
    T* value = std::exchange(value_, nullptr);
    if (value == nullptr) return;
    if (!table_ || index_ >= table_->count_) broken("lease slot within its table");
    auto& slot = table_->slots_[static_cast<std::size_t>(index_)];
    slot.companion.store(bit_, std::memory_order_relaxed);
    slot.returned.store(value, std::memory_order_release);
  }

 private:
  [[noreturn]] static void broken(const char* what) {
    std::fputs(what, stderr);
    std::fputc('\n', stderr);
    std::abort();
  }
  std::shared_ptr<LeaseTable<T>> table_;
  T* value_ = nullptr;
  std::uint64_t index_ = 0;
  std::uint64_t bit_ = 0;
};

template <class T>
class LeaseConsumer {
 public:
  LeaseConsumer() = default;
  explicit LeaseConsumer(std::shared_ptr<LeaseTable<T>> table) : table_(std::move(table)) {}
  LeaseConsumer(LeaseConsumer&&) noexcept = default;
  LeaseConsumer& operator=(LeaseConsumer&& other) noexcept {
    if (this != &other) {
      close();
      table_ = std::move(other.table_);
    }
    return *this;
  }
  ~LeaseConsumer() { close(); }

  // The newest posted value on loan, or none: the table is closed, every
  // slot is claimed, or nothing is pending.
  std::optional<Lease<T>> take() {
    if (!table_ || table_->closed()) return std::nullopt;
    for (std::size_t i = 0; i < table_->count_; ++i) {
      auto& slot = table_->slots_[i];
      std::uint8_t expected = 0;
      if (!slot.claimed.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
        continue;
      T* value = table_->pending_.exchange(nullptr, std::memory_order_acq_rel);
      if (value == nullptr) {
        slot.claimed.store(0, std::memory_order_release);
        return std::nullopt;
      }
      return Lease<T>(table_, value, i);
    }
    return std::nullopt;
  }

  // The posting side learns that nobody takes values any more.
  void close() {
    if (!table_) return;
    table_->closed_.store(1, std::memory_order_release);
    table_.reset();
  }

  const std::shared_ptr<LeaseTable<T>>& table() const { return table_; }

 private:
  std::shared_ptr<LeaseTable<T>> table_;
};

template <class T>
class LeaseProducer {
 public:
  LeaseProducer() = default;
  explicit LeaseProducer(std::shared_ptr<LeaseTable<T>> table) : table_(std::move(table)) {}

  // Publishes a value; one still pending is replaced and freed here.
  void post(std::unique_ptr<T> value) {
    delete table_->pending_.exchange(value.release(), std::memory_order_acq_rel);
  }

  // Hands every returned value to `sink` with its companion word, then
  // clears that slot's claim. Returns how many came back.
  template <class Sink>
  std::size_t collect(Sink&& sink) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < table_->count_; ++i) {
      auto& slot = table_->slots_[i];
      T* value = slot.returned.exchange(nullptr, std::memory_order_acquire);
      if (value == nullptr) continue;
      const std::uint64_t companion = slot.companion.load(std::memory_order_relaxed);
      slot.claimed.store(0, std::memory_order_release);
      sink(std::unique_ptr<T>(value), companion);
      ++n;
    }
    return n;
  }
  std::size_t collect() {
    return collect([](std::unique_ptr<T>, std::uint64_t) {});
  }

  bool closed() const { return table_->closed(); }
  const std::shared_ptr<LeaseTable<T>>& table() const { return table_; }

 private:
  std::shared_ptr<LeaseTable<T>> table_;
};

}  // namespace sync_core::channel::owned::mailbox
