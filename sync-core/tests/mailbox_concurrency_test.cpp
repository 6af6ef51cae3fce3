// Two threads hammer the ring and the mailbox; run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "sync_core/channel/owned/mailbox/consumer.hpp"
#include "sync_core/channel/spsc/ring.hpp"

using sync_core::channel::owned::mailbox::ReturnMailbox;
using sync_core::channel::spsc::SpscRing;

namespace {

// Batches of up to three go in and up to five come out of a ring of eight, so pushes and pops
// cross the end of the slots at changing offsets.
TEST(SyncSpscRingConcurrency, EveryItemArrivesOnceInOrder) {
  constexpr std::uint64_t kItems = 200000;
  std::vector<std::uint64_t> values(kItems);
  for (std::uint64_t i = 0; i < kItems; ++i) values[i] = i;
  SpscRing<std::uint64_t> ring(8);

  std::thread producer([&] {
    std::uint64_t next = 0;
    while (next < kItems) {
      std::uint64_t* batch[3];
      std::uint64_t n = 0;
      for (; n < 3 && next + n < kItems; ++n) batch[n] = &values[next + n];
      // Advances only by the count the ring accepted: if two of three fit, the next batch starts
      // at the third, and a full ring means another try.
      next += ring.push(batch, n);
    }
  });
  std::uint64_t expected = 0;
  bool in_order = true;
  while (expected < kItems) {
    std::uint64_t* out[5];
    const std::uint64_t k = ring.pop(out, 5);
    for (std::uint64_t i = 0; i < k; ++i) in_order = in_order && *out[i] == expected++;
  }
  producer.join();
  EXPECT_TRUE(in_order);
  std::uint64_t* rest = nullptr;
  EXPECT_EQ(ring.pop(&rest, 1), 0U);
}

// A record with an inner allocation, like the mix settings: a torn or freed
// box shows up as a mismatch or as a sanitizer report.
struct Settings {
  std::uint64_t serial = 0;
  std::vector<std::uint64_t> copies;
  static inline std::atomic<std::int64_t> alive{0};
  explicit Settings(std::uint64_t s) : serial(s), copies(4, s) { alive.fetch_add(1, std::memory_order_relaxed); }
  // Counts the new object without uncounting the source, whose own destructor still runs.
  Settings(Settings&& o) noexcept : serial(o.serial), copies(std::move(o.copies)) {
    alive.fetch_add(1, std::memory_order_relaxed);
  }
  ~Settings() { alive.fetch_sub(1, std::memory_order_relaxed); }
};

TEST(SyncReturnMailboxConcurrency, ConsumerSeesNewerValuesAndNothingLeaks) {
  constexpr std::uint64_t kPosts = 100000;
  {
    auto [producer, consumer] = ReturnMailbox<Settings>::create();
    std::atomic<bool> done{false};
    std::thread poster([&, p = std::move(producer)]() mutable {
      for (std::uint64_t i = 1; i <= kPosts; ++i) p.post(Settings(i));
      done.store(true, std::memory_order_release);
    });
    std::uint64_t last = 0;
    bool newer = true, intact = true;
    for (;;) {
      // Read before take(): checked after an empty take, the flag could hide a final post that
      // landed in between, and the loop would end without it.
      const bool finished = done.load(std::memory_order_acquire);
      if (Settings* s = consumer.take()) {
        // Serials may skip, as 5 then 9, because a post replaces an untaken value, but must never
        // repeat or go back.
        newer = newer && s->serial > last;
        for (auto c : s->copies) intact = intact && c == s->serial;
        last = s->serial;
        consumer.give_back(s);
      } else if (finished && !consumer.holds_box()) {
        // While a box is held, take() returns null even if a value waits, so null alone does not
        // prove the mailbox empty.
        break;
      }
    }
    poster.join();
    EXPECT_TRUE(newer);
    EXPECT_TRUE(intact);
    EXPECT_EQ(last, kPosts);  // the final value always arrives
  }
  // Checked outside the block, once both handles are gone.
  EXPECT_EQ(Settings::alive.load(), 0);
}

}  // namespace
