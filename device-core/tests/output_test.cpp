/*
 * Checks the pieces that a caller of the output holds: error texts, the shared stream status, the
 * control channel and the handle that owns the worker. The handle tests use a bare thread instead
 * of an audio device, and that thread sets a flag as its last act. If the flag is set right after
 * a stop or a destruction, the handle must have waited for the thread.
 */
#include "device_core/output.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace device_core;
using namespace std::chrono_literals;

namespace {

TEST(DeviceOutputError, DisplayTexts) {
  EXPECT_EQ(OutputError::device("no such device").to_string(), "audio device error: no such device");
  EXPECT_EQ(OutputError::stream("broken").to_string(), "audio stream error: broken");
  EXPECT_EQ(OutputError::start_timed_out(5000).to_string(), "audio stream start timed out after 5000 ms");
}

TEST(DeviceStreamStatus, StartsPendingOnlyWhenRealtimeIsAsked) {
  EXPECT_EQ(StreamStatus(true).state(), StreamStatus::realtime_pending);
  StreamStatus status(false);
  EXPECT_EQ(status.state(), StreamStatus::running);
  // A transition takes effect only if the current state equals the first argument. The status is
  // running here, so this one is refused and changes nothing.
  EXPECT_FALSE(status.transition(StreamStatus::realtime_pending, StreamStatus::not_realtime));
  EXPECT_TRUE(status.transition(StreamStatus::running, StreamStatus::device_lost));
  EXPECT_EQ(status.state(), StreamStatus::device_lost);
  status.set_message("first");
  status.set_message("second");
  EXPECT_EQ(status.message(), "second");
}

TEST(DeviceControlChannel, StopAndDisconnect) {
  // A queued stop is delivered before the disconnect. Each end is dropped by moving it into a
  // block's local variable, after which the other end sees the channel as closed.
  auto [tx, rx] = control::channel();
  EXPECT_EQ(rx.try_receive(), control::Received::timeout);
  EXPECT_TRUE(tx.send_stop());
  EXPECT_EQ(rx.receive_for(1s), control::Received::stop);
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.receive_for(1s), control::Received::disconnected);

  auto [tx2, rx2] = control::channel();
  { auto gone = std::move(rx2); }
  EXPECT_FALSE(tx2.send_stop());
}

// A worker that runs until it is told to stop or its owner is gone.
OutputHandle start_worker(std::atomic<bool>& ended, bool end_at_once) {
  auto [tx, rx] = control::channel();
  // The receiver moves into the thread, so it is destroyed when the thread finishes. A timeout
  // merely starts another wait; only a stop or a vanished sender ends the loop.
  std::thread worker([rx = std::move(rx), &ended, end_at_once]() mutable {
    if (!end_at_once) {
      while (rx.receive_for(10s) == control::Received::timeout) {
      }
    }
    // Pairs with the acquire loads in the tests.
    ended.store(true, std::memory_order_release);
  });
  return OutputHandle(std::move(tx), OutputSpec{"test", 48000, 512, 2}, std::make_shared<StreamStatus>(false),
                      std::move(worker));
}

// The flag is read with no wait, so stop has to join before it returns.
TEST(DeviceOutputHandle, StopSignalsAndJoinsTheWorker) {
  std::atomic<bool> ended{false};
  OutputHandle handle = start_worker(ended, false);
  EXPECT_EQ(handle.spec().sample_rate, 48000U);
  handle.stop();
  EXPECT_TRUE(ended.load(std::memory_order_acquire));
  handle.stop();  // nothing left to join
}

// The worker may already be gone with its receiver, so the stop signal can have nobody to reach;
// stop still has to join and return.
TEST(DeviceOutputHandle, StoppingAWorkerThatEndedReturnsAtOnce) {
  std::atomic<bool> ended{false};
  OutputHandle handle = start_worker(ended, true);
  while (!ended.load(std::memory_order_acquire)) std::this_thread::yield();
  handle.stop();
  handle.stop();
}

// Destruction has to do the same as an explicit stop, since a std::thread that is still joinable
// terminates the program when destroyed.
TEST(DeviceOutputHandle, DroppingStopsTheWorker) {
  std::atomic<bool> ended{false};
  { OutputHandle handle = start_worker(ended, false); }
  EXPECT_TRUE(ended.load(std::memory_order_acquire));
}

}  // namespace
