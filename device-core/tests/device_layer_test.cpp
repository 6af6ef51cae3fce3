/*
 * Exercises device lookup, the choice of the default output format and the worker's wait loop
 * against fakes. The lookup and format tests call the device layer on a fake backend and compare
 * results and exact error texts. The loop tests put an outcome into a thread handoff, or leave it
 * empty, then run the loop with a control channel and a recording scheduler. What they check is
 * the final stream state together with the number of promotions and demotions.
 */
#include "device_core/device_layer.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "device_core/fake_backend.hpp"

namespace {

using namespace std::chrono_literals;
using device_core::BufferSizeRange;
using device_core::FakeBackend;
using device_core::FakeDevice;
using device_core::HandoffOutcome;
using device_core::OutputConfigRange;
using device_core::OutputFormat;
using device_core::OutputSampleFormat;
using device_core::StreamStatus;

FakeDevice named(std::string name) {
  FakeDevice d;
  d.name = std::move(name);
  return d;
}

// Names run from dev0 to dev(n-1). No default device is chosen, and the lookup of a missing
// default below depends on that.
std::unique_ptr<FakeBackend> with_devices(std::size_t n) {
  auto backend = std::make_unique<FakeBackend>();
  for (std::size_t i = 0; i < n; ++i) backend->add_device(named("dev" + std::to_string(i)));
  return backend;
}

// With ten devices the list ends at dev7, the eighth name. With no devices the whole "available"
// part is left out, and DEV1 does not match dev1.
TEST(FindOutputDevice, NotFoundTextsListAtMostEightNames) {
  const struct {
    std::size_t devices;
    const char* wanted;
    const char* text;
  } cases[] = {
      {3, "nope", "output device not found: nope; available output devices: dev0, dev1, dev2"},
      {10, "nope",
       "output device not found: nope; available output devices: dev0, dev1, dev2, dev3, dev4, dev5, dev6, dev7"},
      {0, "nope", "output device not found: nope"},
      {3, "DEV1", "output device not found: DEV1; available output devices: dev0, dev1, dev2"},  // exact case
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto backend = with_devices(c.devices);
    auto found = device_core::find_output_device(*backend, std::string(c.wanted));
    ASSERT_FALSE(found);
    // Compares the error's kind as well as its bare text; the prefix is added only by to_string.
    EXPECT_EQ(found.error(), device_core::OutputError::device(c.text));
    EXPECT_EQ(found.error().to_string(), std::string("audio device error: ") + c.text);
  }
}

// Covers lookup by name, lookup of the default before and after one is set, and a backend that
// cannot list its devices.
TEST(FindOutputDevice, ExactNameDefaultAndListingFailure) {
  auto owned = with_devices(3);
  FakeBackend& backend = *owned;
  auto found = device_core::find_output_device(backend, std::string("dev2"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "dev2");

  auto none = device_core::find_output_device(backend, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), device_core::OutputError::device("no default output device available"));
  backend.set_default_device("dev1");
  EXPECT_EQ(device_core::find_output_device(backend, std::nullopt)->name, "dev1");

  // From here on the listing fails, so even dev1, which was found as the default a moment ago,
  // yields the enumeration error and not a "not found" text.
  backend.fail_listing("no sound cards");
  EXPECT_EQ(device_core::find_output_device(backend, std::string("dev1")).error(),
            device_core::OutputError::device("could not enumerate output devices: no sound cards"));
}

// A preferred rate replaces the default format only if it differs from the default's rate and some
// range contains it. The range taken then supplies channels, sample format and buffer limits
// together.
TEST(DefaultOutputFormat, PreferredRateMovesTheFormatOnlyWhenARangeHoldsIt) {
  const OutputFormat base{2, 44100, OutputSampleFormat::i16, BufferSizeRange{64, 4096}};
  // The order matters. At 48000 the six-channel range comes first and contains the rate, and the
  // second has the right channels but f32 samples; the third matches both and has to win. At 96000
  // only the first range fits, so the result changes to six channels.
  const std::vector<OutputConfigRange> ranges{
      {6, 8000, 96000, BufferSizeRange{32, 2048}, OutputSampleFormat::i16},
      {2, 8000, 48000, BufferSizeRange{128, 1024}, OutputSampleFormat::f32},
      {2, 8000, 48000, BufferSizeRange{256, 512}, OutputSampleFormat::i16},
  };
  const struct {
    const char* name;
    std::optional<std::uint32_t> preferred;
    OutputFormat expected;
  } cases[] = {
      {"no preference", std::nullopt, base},
      {"the default rate", 44100, base},
      {"matching channels and format win", 48000, {2, 48000, OutputSampleFormat::i16, BufferSizeRange{256, 512}}},
      {"first range holding the rate otherwise", 96000, {6, 96000, OutputSampleFormat::i16, BufferSizeRange{32, 2048}}},
      {"no range holds it", 384000, base},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBackend backend;
    FakeDevice d = named("d");
    d.default_format = base;
    d.ranges = ranges;
    backend.add_device(d);
    auto format = device_core::default_output_format(backend, {"d"}, c.preferred);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->channels, c.expected.channels);
    EXPECT_EQ(format->sample_rate, c.expected.sample_rate);
    EXPECT_EQ(format->sample_format, c.expected.sample_format);
    // Checked before the limits are read, because the buffer range is optional and dereferencing
    // an empty one is undefined.
    ASSERT_TRUE(format->buffer_size);
    EXPECT_EQ(format->buffer_size->min_frames, c.expected.buffer_size->min_frames);
    EXPECT_EQ(format->buffer_size->max_frames, c.expected.buffer_size->max_frames);
  }
}

// The default format is essential, so failing to read it is an error. The ranges only serve the
// preferred rate: when they cannot be read, the wish for 44100 is dropped and the device's default
// of 48000 is returned.
TEST(DefaultOutputFormat, UnreadableDefaultFailsUnreadableRangesDoNot) {
  FakeBackend backend;
  FakeDevice broken = named("broken");
  broken.default_format = std::unexpected(std::string("busy"));
  FakeDevice vague_device = named("vague");
  vague_device.ranges = std::unexpected(std::string("no ranges"));
  backend.add_device(broken);
  backend.add_device(vague_device);
  EXPECT_EQ(device_core::default_output_format(backend, {"broken"}, std::nullopt).error(),
            device_core::OutputError::device("could not read the default output format: busy"));
  auto vague = device_core::default_output_format(backend, {"vague"}, 44100);
  ASSERT_TRUE(vague);
  EXPECT_EQ(vague->sample_rate, 48000U);
}

// Records what the worker asks of the real-time facility.
class FakeScheduler final : public device_core::realtime::Scheduler {
 public:
  // Set before the worker starts. A text makes the matching call fail with it, and an empty
  // optional lets the call succeed.
  std::optional<std::string> promote_error;
  std::optional<std::string> demote_error;
  int promotions = 0;
  int demotions = 0;
  // The rate of the latest promote call, kept even if that call is refused; zero while none was
  // made.
  std::uint32_t promoted_rate = 0;

  // Counts before deciding, so a refused attempt still shows up as one promotion. The identity is
  // only handed back, and no thread's scheduling is changed.
  std::expected<device_core::realtime::Promotion, std::string> promote(const device_core::realtime::ThreadIdentity& t,
                                                                       std::uint32_t, std::uint32_t rate) override {
    ++promotions;
    promoted_rate = rate;
    if (promote_error) return std::unexpected(*promote_error);
    return device_core::realtime::Promotion{t};
  }
  std::expected<void, std::string> demote(const device_core::realtime::Promotion&) override {
    ++demotions;
    if (demote_error) return std::unexpected(*demote_error);
    return {};
  }
};

// Polls for about one second, 500 × 2 ms, and returns false if the state is still the same. It
// waits for a change away from a state, so the caller can check which state was reached.
bool wait_for_state_change(const StreamStatus& status, StreamStatus::State from) {
  for (int i = 0; i < 500 && status.state() == from; ++i) std::this_thread::sleep_for(2ms);
  return status.state() != from;
}

// Promotion is tried only when the thread was captured and the device is direct hardware, and
// demotion follows only a promotion that succeeded. A refusal on either side leaves the stream
// running and is reported through the status message.
TEST(RunUntilStopped, HandoffOutcomesDecidePromotion) {
  const struct {
    const char* name;
    HandoffOutcome outcome;
    bool direct;
    std::uint32_t rate;
    std::optional<std::string> promote_error;
    std::optional<std::string> demote_error;
    int promotions;
    int demotions;
    std::optional<std::string> message;
  } cases[] = {
      {"promoted and demoted", HandoffOutcome::captured, true, 48000, {}, {}, 1, 1, {}},
      {"not direct hardware", HandoffOutcome::captured, false, 48000, {}, {}, 0, 0, {}},
      {"capture failed", HandoffOutcome::capture_failed, true, 48000, {}, {}, 0, 0, {}},
      {"promotion refused", HandoffOutcome::captured, true, 48000, "no bus", {}, 1, 0,
       "realtime audio scheduling unavailable: no bus"},
      {"demotion refused", HandoffOutcome::captured, true, 48000, {}, "gone", 1, 1,
       "could not release realtime audio scheduling: gone"},
      {"rate zero asks for 8000", HandoffOutcome::captured, true, 0, {}, {}, 1, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [sender, receiver] = device_core::control::channel();
    StreamStatus status(true);
    FakeScheduler scheduler;
    scheduler.promote_error = c.promote_error;
    scheduler.demote_error = c.demote_error;
    device_core::RealtimeRequest request{std::make_shared<device_core::ThreadHandoff>(), 512, c.rate, c.direct};
    // The test thread's own identity stands for the audio thread; the fake scheduler does nothing
    // to it.
    auto identity = device_core::realtime::capture_current_thread();
    ASSERT_TRUE(identity);
    // Offered before the worker exists, so the outcome is already waiting when the loop first
    // looks.
    request.handoff->offer(c.outcome, *identity);
    std::thread worker([&] { device_core::run_until_stopped(receiver, request, status, scheduler); });
    // The stop is held back until the worker has acted on the outcome. Sent earlier, it could end
    // the wait while the state is still pending.
    EXPECT_TRUE(wait_for_state_change(status, StreamStatus::realtime_pending));
    sender.send_stop();
    worker.join();
    EXPECT_EQ(status.state(), StreamStatus::running);
    EXPECT_EQ(scheduler.promotions, c.promotions);
    EXPECT_EQ(scheduler.demotions, c.demotions);
    EXPECT_EQ(status.message(), c.message);
    // Without a promote call the recorded rate stays 0 and there is nothing to compare. With a
    // configured rate of 0 the expected value is max(0, 8000) = 8000.
    if (c.promotions > 0) {
      EXPECT_EQ(scheduler.promoted_rate, std::max<std::uint32_t>(c.rate, 8000));
    }
  }
}

// The loop runs on the test thread with the sender still alive and no stop sent, so its return can
// only come from the outcome itself. A loss recorded earlier has to survive, as the more telling
// state.
TEST(RunUntilStopped, NotRealtimeReturnsWithoutTheStopSignalAndKeepsARecordedLoss) {
  for (auto before : {StreamStatus::realtime_pending, StreamStatus::device_lost}) {
    auto [sender, receiver] = device_core::control::channel();
    StreamStatus status(true);
    // Sets the starting state directly, as if a stream error had arrived before the worker looked
    // at the handoff.
    status.store(before);
    FakeScheduler scheduler;
    device_core::RealtimeRequest request{std::make_shared<device_core::ThreadHandoff>(), 512, 48000, true};
    request.handoff->offer(HandoffOutcome::not_realtime, {});
    device_core::run_until_stopped(receiver, request, status, scheduler);
    EXPECT_EQ(status.state(), before == StreamStatus::device_lost ? StreamStatus::device_lost
                                                                  : StreamStatus::not_realtime);
    EXPECT_EQ(scheduler.promotions, 0);
  }
}

// Nothing is offered to the handoff, so the loop can end only by a stop or by the loss of the
// sender. Neither may be taken for a decision about the pace.
TEST(RunUntilStopped, StopBeforeAnyDecisionLeavesThePendingState) {
  for (bool drop_sender : {false, true}) {
    auto [sender, receiver] = device_core::control::channel();
    StreamStatus status(true);
    FakeScheduler scheduler;
    device_core::RealtimeRequest request{std::make_shared<device_core::ThreadHandoff>(), 512, 48000, true};
    if (drop_sender) {
      // The moved-to sender is destroyed at the end of this block, which disconnects the channel
      // before the loop starts.
      auto gone = std::move(sender);
    } else {
      sender.send_stop();
    }
    device_core::run_until_stopped(receiver, request, status, scheduler);
    EXPECT_EQ(status.state(), StreamStatus::realtime_pending);
    EXPECT_EQ(scheduler.promotions, 0);
  }
  // Without a request the wait is for the stop signal alone.
  auto [sender, receiver] = device_core::control::channel();
  // No real-time request means the status starts out as running, and it has to be unchanged after
  // the stop.
  StreamStatus status(false);
  FakeScheduler scheduler;
  std::thread worker([&] { device_core::run_until_stopped(receiver, std::nullopt, status, scheduler); });
  sender.send_stop();
  worker.join();
  EXPECT_EQ(status.state(), StreamStatus::running);
}

}  // namespace
