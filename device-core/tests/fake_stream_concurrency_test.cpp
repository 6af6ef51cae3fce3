/*
 * Runs streams on the fake backend's drivers and checks what reaches the stream status and the
 * worker's loop. Each stream is opened with a slot that holds the callback buffer, so a refused
 * open leaves the buffer available to the next attempt. In the real-time tests the pace monitor
 * travels into the callback while its request stays with the test, which hands it to the loop. The
 * drivers, whether paced, unpaced, stalled or pumped by hand, determine how that loop ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "device_core/device_layer.hpp"
#include "device_core/fake_backend.hpp"
#include "device_core/stream.hpp"

namespace {

using namespace std::chrono_literals;
using device_core::FakeBackend;
using device_core::FakeDevice;
using device_core::FakeDriver;
using device_core::OutputSampleFormat;
using device_core::StreamStatus;
using device_core::device::callback::CallbackBuffer;
using device_core::device::callback::PendingCallback;

// Both channels carry the same value, so the expected output does not depend on sample order.
class HalfRenderer final : public device_core::device::callback::Renderer {
 public:
  void render(std::span<float> left, std::span<float> right) noexcept override {
    std::fill(left.begin(), left.end(), 0.5F);
    std::fill(right.begin(), right.end(), 0.5F);
  }
};

FakeDevice device(FakeDriver driver) {
  FakeDevice d;
  d.name = "fake out";
  d.driver = driver;
  return d;
}

// Without a monitor the callback only renders. With one it also judges the pace, which the
// real-time tests need.
std::shared_ptr<PendingCallback> pending(std::optional<device_core::PaceMonitor> monitor = std::nullopt) {
  return std::make_shared<PendingCallback>(CallbackBuffer(std::make_unique<HalfRenderer>(), 512, 2, std::move(monitor)));
}

// Gives the other thread up to about two seconds, then reads the state once more for the result.
bool wait_for_state(const StreamStatus& status, StreamStatus::State want) {
  for (int i = 0; i < 1000 && status.state() != want; ++i) std::this_thread::sleep_for(2ms);
  return status.state() == want;
}

// One fault is raised as a lost device and one as a general stream failure, and the status has to
// keep them apart.
TEST(FakeStream, StreamErrorsAreRecordedAsDeviceLossOrFailure) {
  for (bool lost : {true, false}) {
    SCOPED_TRACE(lost ? "device lost" : "other error");
    FakeBackend backend(std::make_shared<device_core::ManualClock>());
    backend.add_device(device(FakeDriver::paced));
    auto status = std::make_shared<StreamStatus>(false);
    auto stream = device_core::open_stream_for_format(backend, {"fake out"}, {2, 48000, 512}, OutputSampleFormat::f32,
                                                      pending(), status);
    ASSERT_TRUE(stream);
    ASSERT_TRUE((*stream)->play());
    auto control = backend.wait_for_stream(0, 5s);
    ASSERT_TRUE(control);
    // Waits for running callbacks, so the fault hits a stream that is already playing.
    ASSERT_TRUE(control->wait_for_callbacks(3, 5s));
    if (lost) {
      control->lose_device();
    } else {
      control->fail_stream();
    }
    EXPECT_TRUE(wait_for_state(*status, lost ? StreamStatus::device_lost : StreamStatus::stream_failed));
    // Destroying the stream has to close it before the reset returns, which is why closed() is
    // checked next without waiting.
    stream->reset();
    EXPECT_TRUE(control->closed());
  }
}

// The same slot is passed to both opens. If the refused one used up the buffer, the second stream
// would play silence, 128 in u8, instead of the rendered value.
TEST(FakeStream, StateParkedBeforeAFailedBuildReachesTheNextStream) {
  FakeBackend backend;
  FakeDevice d = device(FakeDriver::manual);
  // Affects only opens that ask for a fixed size; the second open asks for none and succeeds.
  d.fixed_buffer_error = "period of 512 not supported";
  backend.add_device(d);
  auto slot = pending();
  auto status = std::make_shared<StreamStatus>(false);
  auto fixed = device_core::open_stream_for_format(backend, {"fake out"}, {2, 48000, 512}, OutputSampleFormat::u8,
                                                   slot, status);
  ASSERT_FALSE(fixed);
  EXPECT_EQ(fixed.error().to_string(), "audio stream error: period of 512 not supported");
  auto fallback = device_core::open_stream_for_format(backend, {"fake out"}, {2, 48000, std::nullopt},
                                                      OutputSampleFormat::u8, slot, status);
  ASSERT_TRUE(fallback);
  // 1000 frames × 2 channels × 1 byte make 2000 bytes, rendered as 512 and then 488 frames. A
  // sample of 0.5 becomes 128 + 64 = 192. Index 0 is the second open's stream, as the refused one
  // is not listed.
  const auto bytes = backend.wait_for_stream(0, 1s)->pump(1000);  // larger than the block: rendered twice
  EXPECT_EQ(bytes, std::vector<std::byte>(2000, std::byte{192}));
}

// The worker's view: a stream with real-time requested, watched until the
// pace is decided.
struct Watched {
  // Declared first and so destroyed last, which keeps the backend alive until the stream below is
  // gone.
  FakeBackend backend{std::make_shared<device_core::ManualClock>()};
  std::shared_ptr<StreamStatus> status = std::make_shared<StreamStatus>(true);
  std::optional<device_core::RealtimeRequest> request;
  std::unique_ptr<device_core::OutputStream> stream;

  // A constructor cannot use the ASSERT macros, which return from the function, so a failed open
  // leaves the stream null and each test checks that first.
  explicit Watched(FakeDriver driver) {
    backend.add_device(device(driver));
    // The monitor gets the backend's clock, so it measures callbacks by the same manual time that
    // the fake drivers use.
    auto prepared = device_core::prepare_realtime(true, "fake out", 48000, 512, backend.clock());
    request = std::move(prepared.request);
    auto built = device_core::open_stream_for_format(backend, {"fake out"}, {2, 48000, 512}, OutputSampleFormat::f32,
                                                     pending(std::move(prepared.monitor)), status);
    if (built) stream = std::move(*built);
    if (stream) (void)stream->play();
  }
};

// A promotion attempt fails the test at once: these devices do not count as direct hardware, so
// the loop must settle the state without asking.
class NoScheduler final : public device_core::realtime::Scheduler {
 public:
  std::expected<device_core::realtime::Promotion, std::string> promote(const device_core::realtime::ThreadIdentity&,
                                                                       std::uint32_t, std::uint32_t) override {
    ADD_FAILURE() << "a device outside the ALSA configuration is not direct hardware";
    return std::unexpected(std::string("unexpected"));
  }
  std::expected<void, std::string> demote(const device_core::realtime::Promotion&) override { return {}; }
};

// Called on the test thread with no stop ever sent, so the test finishes only if the pace verdict
// ends the loop.
TEST(FakeStream, DeviceMuchFasterThanRealTimeEndsTheWaitWithoutStop) {
  Watched w(FakeDriver::unpaced);
  ASSERT_TRUE(w.stream);
  ASSERT_TRUE(w.request);
  EXPECT_FALSE(w.request->direct_hardware);
  auto [sender, receiver] = device_core::control::channel();
  NoScheduler scheduler;
  device_core::run_until_stopped(receiver, w.request, *w.status, scheduler);
  EXPECT_EQ(w.status->state(), StreamStatus::not_realtime);
}

// A normal pace turns pending into running but does not end the loop; the later stop ends it and
// leaves the state alone.
TEST(FakeStream, PacedDeviceRunsUntilStopped) {
  Watched w(FakeDriver::paced);
  ASSERT_TRUE(w.stream);
  auto [sender, receiver] = device_core::control::channel();
  NoScheduler scheduler;
  std::thread worker([&] { device_core::run_until_stopped(receiver, w.request, *w.status, scheduler); });
  EXPECT_TRUE(wait_for_state(*w.status, StreamStatus::running));
  sender.send_stop();
  worker.join();
  EXPECT_EQ(w.status->state(), StreamStatus::running);
}

// With no callbacks the pace can never be judged, so the loop has to stay responsive to the stop
// while it waits.
TEST(FakeStream, StalledDeviceStaysPendingUntilStopped) {
  Watched w(FakeDriver::stalled);
  ASSERT_TRUE(w.stream);
  auto [sender, receiver] = device_core::control::channel();
  NoScheduler scheduler;
  std::thread worker([&] { device_core::run_until_stopped(receiver, w.request, *w.status, scheduler); });
  auto control = w.backend.wait_for_stream(0, 1s);
  ASSERT_TRUE(control);
  sender.send_stop();
  worker.join();
  EXPECT_EQ(control->callbacks(), 0U);
  EXPECT_EQ(w.status->state(), StreamStatus::realtime_pending);
}

}  // namespace
