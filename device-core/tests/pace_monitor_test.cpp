#include "device_core/pace_monitor.hpp"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "device_core/fake_backend.hpp"

namespace {

using namespace std::chrono_literals;
using device_core::HandoffOutcome;
using device_core::ManualClock;
using device_core::PaceAction;
using device_core::PaceMonitor;
using device_core::ThreadHandoff;

struct Drive {
  std::size_t retired_at = 0;  // 1-based callback index; 0: never within the limit
  device_core::HandoffResult handoff;
};

// Calls observe as a device would, moving the clock by `step` after each call.
Drive drive(std::uint64_t frames, std::uint32_t rate, std::chrono::nanoseconds step, std::size_t limit,
          ThreadHandoff* preloaded = nullptr) {
  ManualClock clock;
  auto handoff = std::make_shared<ThreadHandoff>();
  if (preloaded != nullptr) handoff->offer(HandoffOutcome::capture_failed, {});
  PaceMonitor monitor(handoff, clock);
  Drive run;
  for (std::size_t i = 1; i <= limit; ++i) {
    if (monitor.observe(frames, rate) == PaceAction::retire) {
      run.retired_at = i;
      break;
    }
    if (preloaded != nullptr && monitor.decided() != device_core::PaceVerdict::none) {
      // The worker empties the slot; the next callback hands over.
      EXPECT_EQ(handoff->take().outcome, HandoffOutcome::capture_failed);
      preloaded = nullptr;
    }
    clock.advance(step);
  }
  run.handoff = handoff->take();
  return run;
}

TEST(PaceMonitor, VerdictsNeedTwoAgreeingWindows) {
  const auto buffer = std::chrono::nanoseconds(512'000'000'000LL / 48000);  // 10.67 ms
  const struct {
    const char* name;
    std::uint64_t frames;
    std::chrono::nanoseconds step;
    std::size_t retired_at;
    HandoffOutcome outcome;
  } cases[] = {
      // Windows close at callbacks 11 and 21 (each past 100 ms): about 200 ms.
      {"on time", 512, buffer, 21, HandoffOutcome::captured},
      {"ten times real time", 512, buffer / 10, 189, HandoffOutcome::not_realtime},
      // However slow, a window holds at least four callbacks.
      {"one per second", 512, 1s, 9, HandoffOutcome::captured},
      // The allowance is one more window's worth: 1.5 times passes, 3 times does not.
      {"one and a half times real time", 512, buffer * 2 / 3, 31, HandoffOutcome::captured},
      {"three times real time", 512, buffer / 3, 59, HandoffOutcome::not_realtime},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Drive run = drive(c.frames, 48000, c.step, 1000);
    EXPECT_EQ(run.retired_at, c.retired_at);
    EXPECT_EQ(run.handoff.outcome, c.outcome);
  }
}

TEST(PaceMonitor, CapturedIdentityIsTheCallbackThread) {
  const Drive run = drive(512, 48000, 10ms, 100);
  ASSERT_EQ(run.handoff.outcome, HandoffOutcome::captured);
  EXPECT_EQ(run.handoff.thread.process_id, getpid());
  EXPECT_EQ(run.handoff.thread.thread_id, static_cast<pid_t>(syscall(SYS_gettid)));
}

TEST(PaceMonitor, BusySlotKeepsTheMonitorUntilTheHandoffSucceeds) {
  ThreadHandoff marker;
  const Drive run = drive(512, 48000, 10ms, 100, &marker);
  // Decided at 21 with the slot full; handed over on the next callback.
  EXPECT_EQ(run.retired_at, 22U);
  EXPECT_EQ(run.handoff.outcome, HandoffOutcome::captured);
}

TEST(ThreadHandoff, TakesOnceAndIsEmptyAfterwards) {
  ThreadHandoff handoff;
  EXPECT_EQ(handoff.take().outcome, HandoffOutcome::empty);
  EXPECT_TRUE(handoff.offer(HandoffOutcome::not_realtime, {}));
  EXPECT_FALSE(handoff.offer(HandoffOutcome::captured, {}));
  EXPECT_EQ(handoff.take().outcome, HandoffOutcome::not_realtime);
  EXPECT_EQ(handoff.take().outcome, HandoffOutcome::empty);
}

}  // namespace
