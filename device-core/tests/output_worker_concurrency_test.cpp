/*
 * Runs the whole output start on a fake backend: the worker thread picks a device and format,
 * calls the renderer factory, opens and plays a stream, and reports to the waiting starter. The
 * tests follow a start to a ready handle, to an error with its cause, or to a timeout after which
 * the worker carries on alone. Later ones look at a running output, where faults reach the shared
 * status and a stop or a dropped handle closes the stream. Since work goes on in other threads,
 * results are awaited with time limits.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>

#include "device_core/fake_backend.hpp"
#include "device_core/output_worker.hpp"

namespace {

using namespace std::chrono_literals;
using device_core::BufferSizeRange;
using device_core::FakeBackend;
using device_core::FakeDevice;
using device_core::FakeDriver;
using device_core::OutputConfig;
using device_core::OutputError;
using device_core::OutputSpec;
using device_core::RendererFactory;
using device_core::StartupNotice;
using device_core::StartupSender;
using device_core::StreamStatus;
using device_core::device::callback::Renderer;

// The channels differ in sign, so swapped or merged channels would be noticed in the written
// samples.
class ConstantRenderer final : public Renderer {
 public:
  void render(std::span<float> left, std::span<float> right) noexcept override {
    std::fill(left.begin(), left.end(), 0.5F);
    std::fill(right.begin(), right.end(), -0.5F);
  }
};

// Refuses each promotion and accepts each demotion, so no test touches the scheduling of a real
// thread.
class NoScheduler final : public device_core::realtime::Scheduler {
 public:
  std::expected<device_core::realtime::Promotion, std::string> promote(const device_core::realtime::ThreadIdentity&,
                                                                       std::uint32_t, std::uint32_t) override {
    return std::unexpected(std::string("not in tests"));
  }
  std::expected<void, std::string> demote(const device_core::realtime::Promotion&) override { return {}; }
};

FakeDevice fake(FakeDriver driver = FakeDriver::paced) {
  FakeDevice d;
  d.name = "fake out";
  d.driver = driver;
  return d;
}

// The environment is initialized from the backend, so the backend has to be declared first.
struct Rig {
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>(std::make_shared<device_core::ManualClock>());
  device_core::OutputEnvironment environment{backend, std::make_shared<NoScheduler>()};

  // The fake device is made the default because config() names no device; a start with that
  // configuration resolves to this one.
  explicit Rig(FakeDevice d = fake()) {
    backend->add_device(std::move(d));
    backend->set_default_device("fake out");
  }
};

RendererFactory constant_factory() {
  return [](StartupSender&, const OutputSpec&) -> std::expected<std::unique_ptr<Renderer>, OutputError> {
    return std::make_unique<ConstantRenderer>();
  };
}

// Leaves the device name empty, which selects the default device, and by default asks for 512
// frames without real-time scheduling.
OutputConfig config(std::uint32_t frames = 512, bool realtime = false) { return {std::nullopt, std::nullopt, frames, realtime}; }

// Waits up to 2500 × 2 ms, about five seconds, and reports whether the wanted state was reached.
bool wait_for_state(const StreamStatus& status, StreamStatus::State want) {
  for (int i = 0; i < 2500 && status.state() != want; ++i) std::this_thread::sleep_for(2ms);
  return status.state() == want;
}

TEST(OutputWorkerConcurrency, ReadyHandleCarriesTheSpecAndTheStreamPlaysTheRenderer) {
  Rig rig;
  // Written by the factory on the worker thread and read only after start_output has returned a
  // ready handle, by which time the factory is done.
  std::string thread_name;
  auto handle = device_core::start_output(
      rig.environment, config(),
      [&](StartupSender&, const OutputSpec&) -> std::expected<std::unique_ptr<Renderer>, OutputError> {
        // Linux limits a thread name to 16 bytes including the terminator. The expected name has
        // 15 characters and just fits.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        thread_name = name;
        return std::make_unique<ConstantRenderer>();
      });
  ASSERT_TRUE(handle) << handle.error().to_string();
  EXPECT_EQ(thread_name, "dazid-orur outw");
  EXPECT_EQ(handle->spec(), (OutputSpec{"fake out", 48000, 512, 2}));
  auto stream = rig.backend->wait_for_stream(0, 5s);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->request.fixed_buffer_frames, 512U);
  ASSERT_TRUE(stream->wait_for_callbacks(2, 5s));
  const auto bytes = stream->written();
  // Makes sure one whole stereo frame is there before it is copied. The stream keeps raw bytes, so
  // memcpy turns them into floats without an aliasing or alignment problem.
  ASSERT_GE(bytes.size(), 2 * sizeof(float));
  float first[2];
  std::memcpy(first, bytes.data(), sizeof first);
  EXPECT_EQ(first[0], 0.5F);
  EXPECT_EQ(first[1], -0.5F);
  handle->stop();
  // Checked without waiting: by the time stop returns, the worker has ended and closed its stream.
  EXPECT_TRUE(stream->closed());
  handle->stop();  // a second stop finds nothing to join
}

// Zero selects 512, and other values are held to 16..16384, so 1 gives 16 and 20000 gives 16384.
// The device's range applies as well, with swapped ends put in order: 100 within 1024..256 gives
// 256. A range of 0..0 sets no limit, and the floor of 16 still holds, so 8 within 0..64 gives 16.
TEST(OutputWorkerConcurrency, BufferFramesFollowTheConfigurationAndTheDeviceRange) {
  struct Case {
    std::uint32_t configured;
    std::optional<BufferSizeRange> range;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {0, std::nullopt, 512},          {1, std::nullopt, 16},           {16, std::nullopt, 16},
      {20000, std::nullopt, 16384},    {512, BufferSizeRange{256, 1024}, 512}, {100, BufferSizeRange{256, 1024}, 256},
      {100, BufferSizeRange{1024, 256}, 256}, {4096, BufferSizeRange{1024, 256}, 1024}, {100, BufferSizeRange{0, 0}, 100},
      {100, BufferSizeRange{0, 64}, 64}, {8, BufferSizeRange{0, 64}, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.configured << " in " << (c.range ? c.range->min_frames : 0) << ".."
                                    << (c.range ? c.range->max_frames : 0));
    EXPECT_EQ(device_core::negotiated_buffer_frames(c.configured, c.range), c.expected);
  }
  // The negotiated size is what the stream is asked for and what the negotiated OutputSpec reports.
  FakeDevice d = fake();
  // The swapped range turns the request for 100 frames into 256. Mono and 44100 also differ from
  // the fake's usual format, so the spec below must come from the device.
  d.default_format = device_core::OutputFormat{1, 44100, device_core::OutputSampleFormat::i16, BufferSizeRange{1024, 256}};
  Rig rig(d);
  auto handle = device_core::start_output(rig.environment, config(100), constant_factory());
  ASSERT_TRUE(handle) << handle.error().to_string();
  EXPECT_EQ(handle->spec(), (OutputSpec{"fake out", 44100, 256, 1}));
  EXPECT_EQ(rig.backend->wait_for_stream(0, 5s)->request.fixed_buffer_frames, 256U);
}

// A refused fixed size leads to a second attempt that leaves the size to the device. The spec
// still reports the negotiated 512, while the stream's request carries no size.
TEST(OutputWorkerConcurrency, DefaultBufferServesWhenTheFixedOneIsRefused) {
  FakeDevice d = fake();
  d.fixed_buffer_error = "period of 512 not supported";
  Rig rig(d);
  auto handle = device_core::start_output(rig.environment, config(), constant_factory());
  ASSERT_TRUE(handle) << handle.error().to_string();
  EXPECT_EQ(handle->spec().buffer_frames, 512U);
  EXPECT_EQ(rig.backend->build_attempts(), 2U);
  auto stream = rig.backend->wait_for_stream(0, 5s);
  ASSERT_TRUE(stream);
  EXPECT_FALSE(stream->request.fixed_buffer_frames.has_value());
  EXPECT_TRUE(stream->wait_for_callbacks(1, 5s));
}

// Each row breaks one step of the start and gives the full text the caller receives. The rows
// follow the order of the work, from device lookup to playing, and end with a factory that throws.
TEST(OutputWorkerConcurrency, StartFailuresAreReportedWithTheirCause) {
  struct Case {
    const char* what;
    std::function<void(FakeDevice&, FakeBackend&)> setup;
    std::optional<std::string> device_name;
    RendererFactory factory;
    std::string expected;
  };
  // A factory that returns an error has it passed on unchanged, without a text about the worker.
  const auto failing_factory = [](StartupSender&, const OutputSpec&)
      -> std::expected<std::unique_ptr<Renderer>, OutputError> { return std::unexpected(OutputError::stream("no tracks")); };
  // An exception never reaches the caller. The worker ends without a ready report, and the starter
  // turns that into an error of its own, in which the exception's text does not appear.
  const auto throwing_factory = [](StartupSender&, const OutputSpec&)
      -> std::expected<std::unique_ptr<Renderer>, OutputError> { throw std::runtime_error("factory broke"); };
  std::vector<Case> cases;
  cases.push_back({"no default device", [](FakeDevice&, FakeBackend& b) { b.set_default_device(std::nullopt); },
                   std::nullopt, constant_factory(), "audio device error: no default output device available"});
  cases.push_back({"unknown name", [](FakeDevice&, FakeBackend&) {}, "other", constant_factory(),
                   "audio device error: output device not found: other; available output devices: fake out"});
  cases.push_back({"no format", [](FakeDevice& d, FakeBackend&) { d.default_format = std::unexpected("busy"); },
                   std::nullopt, constant_factory(), "audio device error: could not read the default output format: busy"});
  cases.push_back({"factory fails", [](FakeDevice&, FakeBackend&) {}, std::nullopt, failing_factory,
                   "audio stream error: no tracks"});
  cases.push_back({"both buffers refused",
                   [](FakeDevice& d, FakeBackend&) {
                     // With both sizes refused, the two causes are joined into one message, the
                     // fixed-size failure first.
                     d.fixed_buffer_error = "bad period";
                     d.default_buffer_error = "bad default";
                   },
                   std::nullopt, constant_factory(),
                   "audio stream error: output stream failed with fixed buffer (audio stream error: bad period); "
                   "default buffer also failed: audio stream error: bad default"});
  cases.push_back({"stream does not start", [](FakeDevice& d, FakeBackend&) { d.play_error = "cannot prepare"; },
                   std::nullopt, constant_factory(),
                   "audio stream error: output stream could not be started: cannot prepare"});
  cases.push_back({"worker throws", [](FakeDevice&, FakeBackend&) {}, std::nullopt, throwing_factory,
                   "audio stream error: output worker exited before the stream became ready"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto backend = std::make_shared<FakeBackend>(std::make_shared<device_core::ManualClock>());
    FakeDevice d = fake();
    // Set before the row's setup runs, so that the "no default device" row can clear it again.
    backend->set_default_device("fake out");
    c.setup(d, *backend);
    // Added only after setup has edited the local device, so the backend receives the faults.
    backend->add_device(d);
    device_core::OutputEnvironment environment{backend, std::make_shared<NoScheduler>()};
    OutputConfig cfg = config();
    cfg.device_name = c.device_name;
    auto handle = device_core::start_output(environment, cfg, std::move(c.factory));
    ASSERT_FALSE(handle);
    EXPECT_EQ(handle.error().to_string(), c.expected);
    // Some rows fail before a stream exists and this loop does nothing. When play fails the stream
    // was already built, and it still has to be closed.
    for (const auto& stream : backend->streams()) EXPECT_TRUE(stream->wait_closed(5s));
  }
}

// The device blocks inside the open, so the starter gives up when its budget runs out while the
// worker is still busy. Nobody will own the stream that appears later, so the worker has to close
// it itself.
TEST(OutputWorkerConcurrency, HangingOpenTimesOutAndTheWorkerClosesWhatItOpened) {
  FakeDevice d = fake();
  d.hang_on_build = true;
  Rig rig(d);
  // The default budget and its message are checked as values; the run below shortens the wait to
  // 40 ms.
  EXPECT_EQ(device_core::default_startup_budget, 5000ms);
  EXPECT_EQ(OutputError::start_timed_out(5000).to_string(), "audio stream start timed out after 5000 ms");
  rig.environment.startup_budget = 40ms;
  auto handle = device_core::start_output(rig.environment, config(), constant_factory());
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error(), OutputError::start_timed_out(40));
  // The detached worker finishes its open, finds nobody waiting and closes.
  rig.backend->release_hangs();
  // The stream shows up only once the hang is released, well after the caller has its error.
  auto stream = rig.backend->wait_for_stream(0, 5s);
  ASSERT_TRUE(stream);
  EXPECT_TRUE(stream->wait_closed(5s));
}

// The time between the two notices is not charged to the budget: 1000 ms of preparation passes
// although only 400 ms are allowed for the rest.
TEST(OutputWorkerConcurrency, PreparationLongerThanTheBudgetStillStarts) {
  Rig rig;
  // Room for the device work itself even under a sanitizer; the preparation
  // alone lasts well past the budget.
  rig.environment.startup_budget = 400ms;
  auto handle = device_core::start_output(
      rig.environment, config(),
      [](StartupSender& startup, const OutputSpec&) -> std::expected<std::unique_ptr<Renderer>, OutputError> {
        // A failed announcement means that nobody waits any longer, so the factory stops here and
        // skips the long preparation.
        if (auto sent = startup.announce(StartupNotice::preparing); !sent) return std::unexpected(sent.error());
        std::this_thread::sleep_for(1000ms);
        if (auto sent = startup.announce(StartupNotice::prepared); !sent) return std::unexpected(sent.error());
        return std::make_unique<ConstantRenderer>();
      });
  ASSERT_TRUE(handle) << handle.error().to_string();
}

// The factory is held until the starter has timed out, and then announces. It has to learn from
// the failed send that the start was abandoned.
TEST(OutputWorkerConcurrency, AnnouncingToAStarterThatGaveUpFails) {
  Rig rig;
  rig.environment.startup_budget = 20ms;
  // Shared with the detached worker, which may outlive this test's frame.
  struct Shared {
    std::promise<std::string> announced;
    std::atomic<bool> starter_gone{false};
  };
  auto shared = std::make_shared<Shared>();
  auto result = shared->announced.get_future();
  auto handle = device_core::start_output(
      rig.environment, config(),
      [shared](StartupSender& startup, const OutputSpec&) -> std::expected<std::unique_ptr<Renderer>, OutputError> {
        while (!shared->starter_gone.load(std::memory_order_acquire)) std::this_thread::sleep_for(1ms);
        auto sent = startup.announce(StartupNotice::preparing);
        // The promise is set before the factory returns, because the error returned afterwards has
        // no starter left to receive it.
        shared->announced.set_value(sent ? "sent" : sent.error().to_string());
        if (!sent) return std::unexpected(sent.error());
        return std::make_unique<ConstantRenderer>();
      });
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error(), OutputError::start_timed_out(20));
  // Released only after start_output has returned, so the announcement is certain to come after
  // the starter gave up.
  shared->starter_gone.store(true, std::memory_order_release);
  // A limited wait first, as get() alone would block forever if the worker never got this far.
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(result.get(), "audio stream error: output startup is no longer being awaited");
  // The renderer is made before a stream is opened, so a factory that fails leaves no stream
  // behind.
  EXPECT_TRUE(rig.backend->streams().empty());
}

// Once the handle is ready the start result can no longer carry an error, so a later fault shows
// only in the shared status. Stopping afterwards still has to join and close.
TEST(OutputWorkerConcurrency, StreamErrorsAfterTheStartAreRecordedInTheStatus) {
  Rig rig;
  auto handle = device_core::start_output(rig.environment, config(), constant_factory());
  ASSERT_TRUE(handle);
  auto stream = rig.backend->wait_for_stream(0, 5s);
  ASSERT_TRUE(stream->wait_for_callbacks(1, 5s));
  stream->lose_device();
  EXPECT_TRUE(wait_for_state(*handle->status(), StreamStatus::device_lost));
  handle->stop();
  EXPECT_TRUE(stream->closed());
}

// With real-time requested, a device that runs too fast makes the worker finish on its own. The
// state and the closed stream are both awaited before stop is called, so neither can be its
// effect.
TEST(OutputWorkerConcurrency, UnpacedDeviceEndsTheWorkerAndStopOnlyJoins) {
  Rig rig(fake(FakeDriver::unpaced));
  auto handle = device_core::start_output(rig.environment, config(512, true), constant_factory());
  ASSERT_TRUE(handle) << handle.error().to_string();
  EXPECT_TRUE(wait_for_state(*handle->status(), StreamStatus::not_realtime));
  auto stream = rig.backend->wait_for_stream(0, 5s);
  EXPECT_TRUE(stream->wait_closed(5s));
  // The thread has finished but is still joinable, so this call is needed only to collect it.
  handle->stop();
}

TEST(OutputWorkerConcurrency, DroppingAPlayingHandleStopsTheStream) {
  Rig rig;
  // Declared outside the block, so the stream can still be examined after the handle is destroyed.
  std::shared_ptr<device_core::FakeStreamControl> stream;
  {
    auto handle = device_core::start_output(rig.environment, config(512, true), constant_factory());
    ASSERT_TRUE(handle);
    stream = rig.backend->wait_for_stream(0, 5s);
    ASSERT_TRUE(stream->wait_for_callbacks(4, 5s));
    // Running means the pace has been decided, so the handle is dropped while the worker has only
    // the stop to wait for.
    EXPECT_TRUE(wait_for_state(*handle->status(), StreamStatus::running));
  }
  EXPECT_TRUE(stream->closed());
}

}  // namespace

namespace {

// While the first output holds the exclusive device, the second start already fails at reading the
// format, before it would open a stream.
TEST(OutputWorkerConcurrency, ExclusiveDeviceIsBusyUntilItsOtherOutputStops) {
  FakeDevice d = fake();
  d.exclusive = true;
  Rig rig(d);
  auto first = device_core::start_output(rig.environment, config(), constant_factory());
  ASSERT_TRUE(first) << first.error().to_string();
  auto second = device_core::start_output(rig.environment, config(), constant_factory());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().to_string(),
            "audio device error: could not read the default output format: Device or resource busy");
  // Stop has to release the device before it returns, because the third start follows at once and
  // makes no second attempt.
  first->stop();
  auto third = device_core::start_output(rig.environment, config(), constant_factory());
  EXPECT_TRUE(third) << third.error().to_string();
}

}  // namespace
