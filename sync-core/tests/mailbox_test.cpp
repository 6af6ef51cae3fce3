#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "sync_core/channel/owned/mailbox/consumer.hpp"
#include "sync_core/channel/spsc/ring.hpp"

using sync_core::channel::owned::mailbox::ReturnMailbox;
using sync_core::channel::spsc::SpscRing;

namespace {

TEST(SyncSpscRing, KeepsOrderAndRespectsCapacity) {
  SpscRing<int> ring(4);
  std::array<int, 6> values{1, 2, 3, 4, 5, 6};
  std::array<int*, 6> items{};
  for (std::size_t i = 0; i < values.size(); ++i) items[i] = &values[i];

  EXPECT_EQ(ring.push(items.data(), 6), 4U);  // full after four
  EXPECT_EQ(ring.push(items.data(), 1), 0U);
  std::array<int*, 6> out{};
  EXPECT_EQ(ring.pop(out.data(), 3), 3U);
  EXPECT_EQ(*out[0], 1);
  EXPECT_EQ(*out[2], 3);
  // Wraps around the end of the slots.
  EXPECT_EQ(ring.push(items.data() + 4, 2), 2U);
  EXPECT_EQ(ring.pop(out.data(), 6), 3U);
  EXPECT_EQ(*out[0], 4);
  EXPECT_EQ(*out[1], 5);
  EXPECT_EQ(*out[2], 6);
  EXPECT_EQ(ring.pop(out.data(), 1), 0U);
}

TEST(SyncSpscRing, CapacityIsAPowerOfTwo) {
  EXPECT_EQ(SpscRing<int>(0).capacity(), 1U);
  EXPECT_EQ(SpscRing<int>(5).capacity(), 8U);
  EXPECT_EQ(SpscRing<int>(8).capacity(), 8U);
}

// A value that counts how many of its kind are alive, so frees are visible.
struct Counted {
  static inline int alive = 0;
  int value = 0;
  explicit Counted(int v) : value(v) { ++alive; }
  Counted(const Counted& o) : value(o.value) { ++alive; }
  Counted(Counted&& o) noexcept : value(o.value) { ++alive; }
  ~Counted() { --alive; }
};

class SyncReturnMailbox : public ::testing::Test {
 protected:
  void SetUp() override { Counted::alive = 0; }
  void TearDown() override { EXPECT_EQ(Counted::alive, 0); }
};

TEST_F(SyncReturnMailbox, LatestPostWinsAndOlderBoxesAreFreedByTheProducer) {
  auto [producer, consumer] = ReturnMailbox<Counted>::create();
  EXPECT_EQ(consumer.take(), nullptr);  // nothing posted
  producer.post(Counted(1));
  producer.post(Counted(2));
  EXPECT_EQ(Counted::alive, 1);
  producer.post(Counted(3));
  EXPECT_EQ(Counted::alive, 1);
  Counted* box = consumer.take();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->value, 3);
  EXPECT_EQ(consumer.take(), nullptr);
  consumer.give_back(box);
  EXPECT_EQ(Counted::alive, 1);  // returned, not yet freed
  producer.post(Counted(4));     // the post reclaims it
  EXPECT_EQ(Counted::alive, 1);
  box = consumer.take();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->value, 4);
  consumer.give_back(box);
}

TEST_F(SyncReturnMailbox, AFullReturnRingKeepsTheBoxAndStopsTaking) {
  auto [producer, consumer] = ReturnMailbox<Counted>::create();
  producer.post(Counted(42));
  // Eight retired boxes that the producer has not reclaimed yet fill the ring.
  for (int i = 0; i < 8; ++i) consumer.give_back(new Counted(i));
  EXPECT_FALSE(consumer.holds_box());
  consumer.give_back(new Counted(8));
  EXPECT_TRUE(consumer.holds_box());
  EXPECT_EQ(consumer.take(), nullptr);  // the retry fails; the new value waits
  EXPECT_EQ(consumer.take(), nullptr);
  EXPECT_EQ(Counted::alive, 10);  // nothing dropped, nothing freed

  producer.reclaim();
  EXPECT_EQ(Counted::alive, 2);
  Counted* box = consumer.take();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->value, 42);
  EXPECT_FALSE(consumer.holds_box());
  consumer.give_back(box);
}

TEST_F(SyncReturnMailbox, EverythingLeftIsFreedWithTheLastHandle) {
  {
    auto [producer, consumer] = ReturnMailbox<Counted>::create();
    producer.post(Counted(1));
    Counted* box = consumer.take();
    consumer.give_back(box);
    producer.post(Counted(2));  // in the slot; box 1 was reclaimed
    for (int i = 0; i < 9; ++i) consumer.give_back(new Counted(i));
    EXPECT_TRUE(consumer.holds_box());  // the ring took 8, the last one is held
  }
  // TearDown checks that every box was freed.
}

}  // namespace
