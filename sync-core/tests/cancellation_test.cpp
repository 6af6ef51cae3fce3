/*
 * Checks the token's promises from registration to cancel: callbacks run once, late ones run on
 * the registering thread, dropped ones not at all. Most tests stay on one thread and count calls
 * in plain variables captured by reference, which works because cancel() runs callbacks before it
 * returns. One test races registering threads against two cancelling calls.
 */
#include "sync_core/cancellation.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using sync_core::CancellationRegistration;
using sync_core::CancellationToken;

namespace {

TEST(SyncCancellation, CancelRunsEachCallbackOnce) {
  CancellationToken token;
  int calls = 0;
  auto a = token.register_callback([&] { ++calls; });
  auto b = token.register_callback([&] { ++calls; });
  EXPECT_FALSE(token.is_cancelled());
  EXPECT_TRUE(token.cancel());
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(token.cancel());
  EXPECT_EQ(calls, 2);
  CancellationToken copy = token;
  EXPECT_TRUE(copy.is_cancelled());
}

TEST(SyncCancellation, RegisteringOnACancelledTokenRunsAtOnce) {
  CancellationToken token;
  token.cancel();
  const auto caller = std::this_thread::get_id();
  std::thread::id ran_on;
  {
    auto r = token.register_callback([&] { ran_on = std::this_thread::get_id(); });
    EXPECT_EQ(ran_on, caller);
    EXPECT_FALSE(r.id().has_value());
  }  // dropping it does nothing
  EXPECT_EQ(ran_on, caller);
}

TEST(SyncCancellation, IdsCountEveryRegistration) {
  CancellationToken token;
  auto first = token.register_callback([] {});
  { auto dropped = token.register_callback([] {}); }
  auto third = token.register_callback([] {});
  EXPECT_EQ(first.id(), 1U);
  // The three registrations draw 1, 2 and 3; dropping the second erases its map entry but leaves
  // the counter alone.
  EXPECT_EQ(third.id(), 3U);  // a dropped registration's id is not reused
  CancellationRegistration moved = std::move(third);
  EXPECT_EQ(moved.id(), 3U);
  EXPECT_FALSE(third.id().has_value());
}

TEST(SyncCancellation, DroppedRegistrationIsNeverCalled) {
  CancellationToken token;
  bool called = false;
  { auto r = token.register_callback([&] { called = true; }); }
  token.cancel();
  EXPECT_FALSE(called);
}

TEST(SyncCancellation, LastHandleReleasesCallbacksUnrun) {
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  bool called = false;
  // Declared outside the block so that it outlives the token; it holds the state only weakly and
  // cannot keep the callback alive.
  CancellationRegistration r;
  {
    CancellationToken token;
    r = token.register_callback([held = std::move(alive), &called] { called = true; });
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());  // the callback (and what it held) went with the state
  EXPECT_FALSE(called);
  r = CancellationRegistration();  // dropping it afterwards removes nothing
  EXPECT_FALSE(called);
}

TEST(SyncCancellation, RacingRegistrationsAreNeitherMissedNorRunTwice) {
  for (int round = 0; round < 50; ++round) {
    CancellationToken token;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::atomic<int> calls{0};
    // Keeps each registration alive, since dropping one before the cancel would unregister its
    // callback and lower the count. Each thread appends only to its own inner vector, so no lock
    // is needed.
    std::vector<std::vector<CancellationRegistration>> kept(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) kept[static_cast<std::size_t>(t)].push_back(token.register_callback([&] { ++calls; }));
      });
    }
    std::atomic<int> cancelled_by{0};
    std::thread canceller([&] {
      if (token.cancel()) ++cancelled_by;
    });
    if (token.cancel()) ++cancelled_by;
    // Both joins must come before the count is read: late registrations run their callbacks on
    // these threads, and the canceller may still be running the ones it took. Each round then
    // expects 4 * 200 = 800 calls, however the two paths shared them.
    for (auto& th : threads) th.join();
    canceller.join();
    EXPECT_EQ(cancelled_by.load(), 1);
    EXPECT_EQ(calls.load(), kThreads * kPerThread);
  }
}

TEST(SyncCancellation, AThrowingCallbackDoesNotStopTheOthers) {
  CancellationToken token;
  int calls = 0;
  // Registered first, so it has the lower id and runs before the counting callback; the count of 1
  // shows that the loop went on after the throw.
  auto a = token.register_callback([] { throw 1; });
  auto b = token.register_callback([&] { ++calls; });
  EXPECT_TRUE(token.cancel());
  EXPECT_EQ(calls, 1);
}

}  // namespace
