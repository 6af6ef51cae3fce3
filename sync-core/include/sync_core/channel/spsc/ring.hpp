#pragma once
// A bounded ring of pointers between one producer thread and one consumer
// thread. Neither side locks, allocates or waits.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace sync_core::channel::spsc {

template <class T>
class SpscRing {
 public:
  // The capacity is raised to a power of two (at least 1).
  explicit SpscRing(std::uint64_t capacity)
      : capacity_(std::bit_ceil(capacity < 1 ? std::uint64_t{1} : capacity)),
        mask_(capacity_ - 1),
        slots_(std::make_unique<T*[]>(static_cast<std::size_t>(capacity_))) {}
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  std::uint64_t capacity() const { return capacity_; }

  // Stores up to n items in order; returns how many were taken. A second
  // concurrent pusher gets 0 and touches nothing.
  std::uint64_t push(T* const* items, std::uint64_t n) {
    if (push_busy_.exchange(true, std::memory_order_acquire)) return 0;
    const std::uint64_t write = write_.load(std::memory_order_relaxed);
    // Acquire: the consumer's reads of the slots it freed happen before we reuse them.
    const std::uint64_t read = read_.load(std::memory_order_acquire);
    const std::uint64_t free = read + capacity_ - write;
    const std::uint64_t k = n < free ? n : free;
    for (std::uint64_t i = 0; i < k; ++i) slots_[static_cast<std::size_t>((write + i) & mask_)] = items[i];
    write_.store(write + k, std::memory_order_release);
    push_busy_.store(false, std::memory_order_release);
    return k;
  }

  // Copies up to n of the oldest items out; returns how many.
  std::uint64_t pop(T** out, std::uint64_t n) {
    if (pop_busy_.exchange(true, std::memory_order_acquire)) return 0;
    const std::uint64_t read = read_.load(std::memory_order_relaxed);
    const std::uint64_t write = write_.load(std::memory_order_acquire);
    const std::uint64_t available = write - read;
    const std::uint64_t k = n < available ? n : available;
    for (std::uint64_t i = 0; i < k; ++i) out[i] = slots_[static_cast<std::size_t>((read + i) & mask_)];
    // Release: our reads of the slots happen before the producer overwrites them.
    read_.store(read + k, std::memory_order_release);
    pop_busy_.store(false, std::memory_order_release);
    return k;
  }

  bool push_one(T* item) { return push(&item, 1) == 1; }
  T* pop_one() {
    T* item = nullptr;
    return pop(&item, 1) == 1 ? item : nullptr;
  }

 private:
  const std::uint64_t capacity_;
  const std::uint64_t mask_;
  std::unique_ptr<T*[]> slots_;
  // Counters on their own cache lines so the two sides do not share one.
  alignas(64) std::atomic<std::uint64_t> write_{0};
  alignas(64) std::atomic<std::uint64_t> read_{0};
  alignas(64) std::atomic<bool> push_busy_{false};
  alignas(64) std::atomic<bool> pop_busy_{false};
};

}  // namespace sync_core::channel::spsc
