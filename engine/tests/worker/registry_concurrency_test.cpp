// A token that a job makes for itself while shutdown begins must not be
// missed: registered before the shutdown takes the entries, it is cancelled
// with them; registered after, it is cancelled at once.

#include <gtest/gtest.h>

#include "../../src/worker/jobs.hpp"

namespace {

using namespace engine::worker;

TEST(WorkerRegistry, TokensAJobRegistersAreCancelledByShutdownWhicheverComesFirst) {
  auto [events, receiver] = sync_core::channel::bounded<WorkerEvent>(kEventChannelCapacity);
  const RepaintCallback repaint;
  WorkerShared shared;
  JobContext context{events, repaint, shared, 4, 1, 1};

  const sync_core::CancellationToken before;
  context.register_token(before);
  EXPECT_FALSE(before.is_cancelled());
  shared.shutdown.store(true);
  shared.registry.cancel_all();  // what dropping the handle does
  EXPECT_TRUE(before.is_cancelled());

  const sync_core::CancellationToken after;
  context.register_token(after);
  EXPECT_TRUE(after.is_cancelled());

  unregister(shared.registry, 4);
  EXPECT_TRUE(shared.registry.entries.empty());
}

TEST(WorkerRegistry, UnregisterRemovesOnlyTheJobsEntries) {
  RunningJobRegistry registry;
  for (std::uint64_t id : {1U, 2U, 1U, 3U}) registry.add(id, sync_core::CancellationToken());
  unregister(registry, 1);
  std::vector<std::uint64_t> left;
  for (const auto& [id, token] : registry.entries) left.push_back(id);
  EXPECT_EQ(left, (std::vector<std::uint64_t>{2, 3}));
}

}  // namespace
