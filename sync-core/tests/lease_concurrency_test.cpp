// A posting thread and a consuming thread share a leased mailbox: every value
// lent is intact, goes back to the slot it came from, and nothing leaks.
// Run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sync_core/channel/owned/mailbox/consumer.hpp"

namespace {

using namespace sync_core::channel::owned::mailbox;

struct Payload {
  static inline std::atomic<int> alive{0};
  std::uint64_t id;
  std::uint64_t words[8];
  explicit Payload(std::uint64_t i) : id(i) {
    for (auto& w : words) w = i * 31 + 7;
    alive.fetch_add(1, std::memory_order_relaxed);
  }
  ~Payload() { alive.fetch_sub(1, std::memory_order_relaxed); }
  bool intact() const {
    for (auto w : words)
      if (w != id * 31 + 7) return false;
    return true;
  }
};

TEST(LeasedMailboxConcurrency, ClaimAndReturnUnderTwoThreads) {
  constexpr std::uint64_t kPosts = 20000;
  {
    auto [producer, consumer] = LeaseTable<Payload>::create(3);
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> taken{0};
    bool intact = true;
    bool newer = true;  // each lease is newer than the one before
    std::thread audio([&, c = std::move(consumer)]() mutable {
      std::optional<Lease<Payload>> kept[2];
      std::uint64_t last = 0, round = 0;
      while (!done.load(std::memory_order_acquire)) {
        if (auto lease = c.take()) {
          intact = intact && lease->value().intact();
          newer = newer && lease->value().id > last;
          last = lease->value().id;
          taken.fetch_add(1, std::memory_order_relaxed);
          // Keep some on loan for a while so that slots fill up.
          auto& k = kept[round++ % 2];
          k = std::move(lease);
        } else {
          kept[round++ % 2].reset();
        }
      }
    });
    std::size_t returned = 0;
    bool returned_intact = true;  // the posting thread's own flag
    for (std::uint64_t i = 1; i <= kPosts; ++i) {
      producer.post(std::make_unique<Payload>(i));
      returned += producer.collect([&](std::unique_ptr<Payload> p, std::uint64_t word) {
        returned_intact = returned_intact && p->intact() && word != 0;
      });
      if (i % 64 == 0) std::this_thread::yield();
    }
    // Let the consumer take at least once more, with a bound on the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::uint64_t before = taken.load();
    producer.post(std::make_unique<Payload>(kPosts + 1));
    while (taken.load() == before && std::chrono::steady_clock::now() < deadline) {
      returned += producer.collect();  // frees the claims of returned values
      std::this_thread::yield();
    }
    done.store(true, std::memory_order_release);
    audio.join();
    returned += producer.collect();
    EXPECT_TRUE(producer.closed());  // the consumer went with its thread
    EXPECT_TRUE(intact);
    EXPECT_TRUE(returned_intact);
    EXPECT_TRUE(newer);
    EXPECT_GT(taken.load(), 0U);
    EXPECT_GT(returned, 0U);
  }
  EXPECT_EQ(Payload::alive.load(), 0);
}

}  // namespace
