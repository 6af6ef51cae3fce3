#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "sync_core/channel/owned/mailbox/consumer.hpp"

namespace {

using namespace sync_core::channel::owned::mailbox;

// Counts the values alive, so a leak or a double free shows.
struct Counted {
  static inline std::atomic<int> alive{0};
  int id;
  explicit Counted(int i) : id(i) { alive.fetch_add(1); }
  ~Counted() { alive.fetch_sub(1); }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
};

bool any_claimed(const LeaseTable<Counted>& t) {
  for (std::size_t i = 0; i < t.slot_count(); ++i)
    if (t.slot(i).claimed.load() != 0) return true;
  return false;
}

TEST(LeasedMailbox, TakeLendsTheNewestValueOrNothing) {
  {
    auto [producer, consumer] = LeaseTable<Counted>::create(4);
    EXPECT_FALSE(consumer.take().has_value());  // nothing pending
    EXPECT_FALSE(any_claimed(*producer.table()));
    producer.post(std::make_unique<Counted>(1));
    producer.post(std::make_unique<Counted>(2));  // replaces the one never taken
    EXPECT_EQ(Counted::alive.load(), 1);
    auto lease = consumer.take();
    ASSERT_TRUE(lease.has_value());
    EXPECT_EQ(lease->value().id, 2);
    EXPECT_EQ(lease->slot_index(), 0U);
    EXPECT_FALSE(consumer.take().has_value());
  }
  EXPECT_EQ(Counted::alive.load(), 0);  // the table freed what it still held
}

TEST(LeasedMailbox, ReleaseReturnsIntoTheClaimedSlotAndTheProducerCollects) {
  auto [producer, consumer] = LeaseTable<Counted>::create(4);
  std::vector<Lease<Counted>> held;
  for (int i = 0; i < 4; ++i) {
    producer.post(std::make_unique<Counted>(10 + i));
    held.push_back(std::move(*consumer.take()));
  }
  // Every slot claimed: nothing is lent and the value stays pending.
  producer.post(std::make_unique<Counted>(99));
  EXPECT_FALSE(consumer.take().has_value());
  EXPECT_TRUE(producer.table()->has_pending());

  held[3].release();
  EXPECT_FALSE(held[3].has_value());
  const auto& slot = producer.table()->slot(3);
  EXPECT_EQ(slot.companion.load(), 8U);
  EXPECT_EQ(slot.returned.load()->id, 13);
  EXPECT_EQ(slot.claimed.load(), 1U);  // until collected

  std::vector<std::pair<int, std::uint64_t>> back;
  EXPECT_EQ(producer.collect([&](std::unique_ptr<Counted> v, std::uint64_t word) { back.emplace_back(v->id, word); }), 1U);
  EXPECT_EQ(back, (std::vector<std::pair<int, std::uint64_t>>{{13, 8}}));
  EXPECT_EQ(slot.claimed.load(), 0U);
  auto again = consumer.take();  // the freed slot lends the pending value
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->slot_index(), 3U);
  EXPECT_EQ(again->value().id, 99);
}

TEST(LeasedMailbox, AClosedTableLendsNothing) {
  auto [producer, consumer] = LeaseTable<Counted>::create(2);
  producer.post(std::make_unique<Counted>(1));
  consumer.close();
  EXPECT_TRUE(producer.closed());
  EXPECT_FALSE(consumer.take().has_value());
  {
    auto [p2, c2] = LeaseTable<Counted>::create(2);
    p2.post(std::make_unique<Counted>(2));
    auto lease = c2.take();
    { LeaseConsumer<Counted> gone = std::move(c2); }  // dropping the consumer closes the table
    EXPECT_TRUE(p2.closed());
    lease.reset();  // a lease outliving its consumer still returns its value
    EXPECT_EQ(p2.collect(), 1U);
  }
}

}  // namespace
