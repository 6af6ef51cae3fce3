// The bounded channel under the worker's queue and event channel: order,
// capacity, and what closing either end does to the other.

#include "sync_core/channel/bounded.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "worker_support.hpp"

namespace {

using namespace std::chrono_literals;
using sync_core::channel::bounded;
using sync_core::channel::SendStatus;
using worker_support::kTimeout;

TEST(WorkerChannel, KeepsOrderAndCapacity) {
  auto [tx, rx] = bounded<int>(3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tx.try_send(int{i}), SendStatus::Sent);
  int refused = 9;
  EXPECT_EQ(tx.try_send(std::move(refused)), SendStatus::Full);
  EXPECT_EQ(refused, 9);  // a refused value stays with the caller
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rx.try_recv(), i);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(WorkerChannel, ReceiverSeesTheEndOnceEverySenderIsGone) {
  auto [tx, rx] = bounded<int>(4);
  {
    auto second = tx;
    EXPECT_EQ(second.try_send(1), SendStatus::Sent);
  }
  EXPECT_EQ(rx.try_recv(), 1);
  worker_support::TimedThread last([sender = std::move(tx)]() mutable {
    EXPECT_EQ(sender.send(2), std::nullopt);
    auto gone = std::move(sender);
  });
  EXPECT_EQ(rx.recv_for(kTimeout), 2);
  EXPECT_EQ(rx.recv_for(kTimeout), std::nullopt);  // the end, not a value
  last.join();
}

TEST(WorkerChannel, DroppingTheReceiverWakesABlockedSenderAndReleasesPendingValues) {
  auto [tx, rx] = bounded<std::shared_ptr<int>>(1);
  auto pending = std::make_shared<int>(1);
  ASSERT_EQ(tx.try_send(std::shared_ptr<int>(pending)), SendStatus::Sent);
  std::atomic<bool> returned{false};
  worker_support::TimedThread blocked([&, sender = tx] {
    auto back = sender.send(std::make_shared<int>(2));  // waits: the channel is full
    EXPECT_TRUE(back.has_value());                        // handed back unsent
    returned = true;
  });
  std::this_thread::sleep_for(10ms);  // let it block; the outcome is the same if it has not yet
  EXPECT_FALSE(returned.load());
  {
    auto dropped = std::move(rx);
  }
  blocked.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(pending.use_count(), 1);  // the value in the channel was released with the receiver
  EXPECT_EQ(tx.try_send(std::make_shared<int>(3)), SendStatus::Closed);
}

TEST(WorkerChannel, ManySendersOneReceiver) {
  auto [tx, rx] = bounded<int>(2);
  constexpr int kPerSender = 500;
  std::vector<std::unique_ptr<worker_support::TimedThread>> senders;
  for (int s = 0; s < 4; ++s) {
    senders.push_back(std::make_unique<worker_support::TimedThread>([s, sender = tx] {
      for (int i = 0; i < kPerSender; ++i) EXPECT_EQ(sender.send(s * kPerSender + i), std::nullopt);
    }));
  }
  { auto gone = std::move(tx); }
  std::vector<int> last(4, -1);
  int received = 0;
  while (auto v = rx.recv_for(kTimeout)) {
    const int s = *v / kPerSender;
    EXPECT_GT(*v, last[static_cast<std::size_t>(s)]);  // each sender's values stay in order
    last[static_cast<std::size_t>(s)] = *v;
    ++received;
  }
  for (auto& t : senders) t->join();
  EXPECT_EQ(received, 4 * kPerSender);
}

}  // namespace
