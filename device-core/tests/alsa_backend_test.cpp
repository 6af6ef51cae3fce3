/*
 * Runs the ALSA backend against PCMs defined in a temporary configuration. The fixture writes that
 * file, points ALSA at it and builds a backend, with which the tests look up devices, query
 * formats and play streams. Stream tests wrap a RampRenderer in a pending callback, start the
 * stream, and poll the frame counter or the status for a bounded time. PCMs from a test plugin
 * supply the under-run, the lost device and the steady pace.
 */
#include "device_core/alsa_backend.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "device_core/device_layer.hpp"
#include "device_core/stream.hpp"

// Drops the configuration that ALSA caches for the whole process. Declaring it here spares the
// test ALSA's own headers.
extern "C" int snd_config_update_free_global(void);

namespace {

using namespace std::chrono_literals;
using device_core::OutputSampleFormat;
namespace fs = std::filesystem;

// ALSA reads only this folder's configuration: "default" writes raw samples
// into a file and passes them on to a null device that plays at once.
class AlsaFixture : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep the folders apart when several tests run at once.
    dir_ = fs::temp_directory_path() / ("tamborix-alsa-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const fs::path config = dir_ / "asound.conf";
    // No system configuration is read, so "plug" and its SLAVE argument have to be defined here
    // too. Names of the form that plug_layer_name() builds resolve through that definition.
    std::ofstream(config) << "defaults.namehint.showall on\n"
                             "pcm.!default { type file slave.pcm \"sink\" file \""
                          << (dir_ / "out.raw").string()
                          << "\" format \"raw\" }\n"
                             "pcm.sink { type null }\n"
                             "pcm.card { type hw card 0 }\n"
                             "pcm.plugcard { type plug slave.pcm { type hw card 0 } }\n"
                             "pcm.plugsink { type plug slave.pcm \"sink\" }\n"
                             // Offers only mu-law, as 24-bit-only hardware offers none of our formats.
                             "pcm.mulaw_only { type mulaw slave { pcm \"sink\" format S16_LE } }\n"
                             "pcm.plug { @args [ SLAVE ] @args.SLAVE { type string } type plug slave.pcm $SLAVE }\n"
                             "pcm_type.tbxtest { lib \"" TAMBORIX_TEST_PCM_PLUGIN "\" }\n"
                             "pcm.xrun { type tbxtest fail \"xrun\" fail_after 6 }\n"
                             "pcm.lost { type tbxtest fail \"lost\" fail_after 6 }\n"
                             "pcm.paced { type tbxtest paced true }\n";
    ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    // Has to follow setenv and precede the backend, so that the next lookup parses this test's
    // file and not a tree cached earlier.
    snd_config_update_free_global();
    backend_ = device_core::make_alsa_backend();
  }
  void TearDown() override {
    // The backend goes first, while the configuration and folder it worked with still exist.
    backend_.reset();
    snd_config_update_free_global();
    ::unsetenv("ALSA_CONFIG_PATH");
    fs::remove_all(dir_);
  }

  fs::path dir_;
  std::unique_ptr<device_core::AudioBackend> backend_;
};

TEST_F(AlsaFixture, DevicesAreFoundByExactNameAndMissingOnesListTheOthers) {
  auto found = device_core::find_output_device(*backend_, std::string("sink"));
  ASSERT_TRUE(found) << found.error().to_string();
  EXPECT_EQ(found->name, "sink");
  // Differs from an existing name only in case, which must not match.
  auto missing = device_core::find_output_device(*backend_, std::string("Sink"));
  ASSERT_FALSE(missing);
  // The list leaves out "plug", although it is defined between mulaw_only and xrun, and ends
  // before "paced".
  EXPECT_EQ(missing.error().to_string(),
            "audio device error: output device not found: Sink; available output devices: default, sink, card, "
            "plugcard, plugsink, mulaw_only, xrun, lost");  // eight of the nine
  EXPECT_EQ(device_core::find_output_device(*backend_, std::nullopt)->name, "default");
}

TEST_F(AlsaFixture, DefaultFormatOfTheFileDevice) {
  auto format = device_core::default_output_format(*backend_, {"default"}, std::nullopt);
  ASSERT_TRUE(format) << format.error().to_string();
  EXPECT_EQ(format->channels, 2U);
  EXPECT_EQ(format->sample_rate, 48000U);
  EXPECT_EQ(format->sample_format, OutputSampleFormat::f32);
  EXPECT_TRUE(format->buffer_size.has_value());

  // A requested rate replaces the default of 48000 and leaves the sample format as it was.
  auto moved = device_core::default_output_format(*backend_, {"default"}, 44100);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->sample_rate, 44100U);
  EXPECT_EQ(moved->sample_format, OutputSampleFormat::f32);

  auto missing = device_core::default_output_format(*backend_, {"nowhere"}, std::nullopt);
  ASSERT_FALSE(missing);
  // Searching backwards from position 0 can match only at the start, so this checks a prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(missing.error().detail.rfind("could not read the default output format: could not open \"nowhere\"", 0),
            0U)
      << missing.error().detail;
}

TEST_F(AlsaFixture, RangesComeFromTheHardwareParameters) {
  // The test PCM takes S16 and FLOAT, 1 to 8 channels, 8 to 192 kHz.
  auto ranges = backend_->supported_output_configs({"xrun"});
  ASSERT_TRUE(ranges) << ranges.error();
  // Two formats times eight channel counts make 16 ranges, grouped by format. Index 10, for
  // example, is f32 with 10 % 8 + 1 = 3 channels.
  ASSERT_EQ(ranges->size(), 16U);
  for (std::size_t i = 0; i < ranges->size(); ++i) {
    const auto& r = (*ranges)[i];
    EXPECT_EQ(r.sample_format, i < 8 ? OutputSampleFormat::i16 : OutputSampleFormat::f32);
    EXPECT_EQ(r.channels, i % 8 + 1);
    EXPECT_EQ(r.min_sample_rate, 8000U);
    EXPECT_EQ(r.max_sample_rate, 192000U);
  }
  // Of those sixteen ranges the default must settle on stereo f32, at the requested rate.
  auto moved = device_core::default_output_format(*backend_, {"xrun"}, 96000);
  ASSERT_TRUE(moved) << moved.error().to_string();
  EXPECT_EQ(moved->channels, 2U);
  EXPECT_EQ(moved->sample_rate, 96000U);
  EXPECT_EQ(moved->sample_format, OutputSampleFormat::f32);
}

TEST_F(AlsaFixture, DirectHardwareIsHwOrAPlugOverHw) {
  // A plug counts as direct only if its slave is hw, so plugcard and plugsink differ. The last
  // name is six bytes long with a NUL after "card". Cut at the NUL it would read as the direct
  // "card", so expecting false shows that the whole name is judged.
  const struct {
    std::string name;
    bool direct;
  } cases[] = {
      {"card", true}, {"plugcard", true}, {"plugsink", false}, {"sink", false},
      {"default", false}, {"undefined", false}, {std::string("card\0x", 6), false},
  };
  // ALSA prints errors to stderr by default, and the undefined name is there to provoke one.
  testing::internal::CaptureStderr();
  for (const auto& c : cases) EXPECT_EQ(device_core::probe_direct_hardware(c.name), c.direct) << c.name;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the library stays quiet meanwhile
}

// A ramp that restarts every 200 frames; counts what it rendered.
class RampRenderer final : public device_core::device::callback::Renderer {
 public:
  // Keeps a reference, so the counter must outlive the renderer and the stream that uses it.
  explicit RampRenderer(std::atomic<std::uint64_t>& rendered) : rendered_(rendered) {}
  void render(std::span<float> left, std::span<float> right) noexcept override {
    // Relaxed is enough because render() is the only writer. The release store at the end pairs
    // with the acquire loads in the polling loops.
    const std::uint64_t base = rendered_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < left.size(); ++i) {
      left[i] = ramp(base + i);
      // The right channel is negated so that swapped or duplicated channels show up in the output.
      right[i] = -ramp(base + i);
    }
    rendered_.store(base + left.size(), std::memory_order_release);
  }
  // Frames 50 and 250 both give 0.25, and the largest value is 199 / 200 = 0.995, so samples stay
  // below full scale.
  static float ramp(std::uint64_t frame) { return static_cast<float>(frame % 200) / 200.0F; }

 private:
  std::atomic<std::uint64_t>& rendered_;
};

TEST_F(AlsaFixture, FileDeviceReceivesExactlyTheRenderedSamples) {
  std::atomic<std::uint64_t> rendered{0};
  auto pending = std::make_shared<device_core::device::callback::PendingCallback>(
      device_core::device::callback::CallbackBuffer(std::make_unique<RampRenderer>(rendered), 64, 2));
  auto status = std::make_shared<device_core::StreamStatus>(false);
  auto stream = device_core::open_stream_for_format(*backend_, {"default"}, {2, 48000, 64}, OutputSampleFormat::i16,
                                                    pending, status);
  ASSERT_TRUE(stream) << stream.error().to_string();
  ASSERT_TRUE((*stream)->play());
  // Gives up after 1000 sleeps of 2 ms, about two seconds, so a stalled stream fails the test
  // instead of hanging it.
  for (int i = 0; i < 1000 && rendered.load(std::memory_order_acquire) < 4096; ++i) std::this_thread::sleep_for(2ms);
  // Ends the stream before the file is read, since a running one could still be writing to it.
  stream->reset();
  ASSERT_GE(rendered.load(), 4096U);
  EXPECT_EQ(status->state(), device_core::StreamStatus::running);

  std::ifstream in(dir_ / "out.raw", std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Two channels of two bytes make four bytes a frame, so 4096 frames need at least 16384 bytes.
  ASSERT_GE(bytes.size(), 4096U * 4);
  ASSERT_EQ(bytes.size() % 4, 0U);
  for (std::size_t frame = 0; frame < bytes.size() / 4; ++frame) {
    // Joins two little-endian bytes into a signed sample. Going through unsigned char stops a high
    // byte from being sign-extended: 0x00 and 0xC0 give 0xC000, which is -16384.
    const auto sample = [&](std::size_t at) {
      return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at])) |
                                       static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    // The expected value depends on the position in the file alone, so leading silence or a lost
    // or repeated block makes the comparison fail.
    const float v = RampRenderer::ramp(frame);
    ASSERT_EQ(sample(frame * 4), device_core::to_device_sample<OutputSampleFormat::i16>(v)) << "frame " << frame;
    ASSERT_EQ(sample(frame * 4 + 2), device_core::to_device_sample<OutputSampleFormat::i16>(-v)) << "frame " << frame;
  }
}

TEST_F(AlsaFixture, UnderRunsAreRecoveredAndAVanishedDeviceIsReported) {
  const struct {
    const char* device;
    device_core::StreamStatus::State state;
  } cases[] = {{"xrun", device_core::StreamStatus::running}, {"lost", device_core::StreamStatus::device_lost}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    std::atomic<std::uint64_t> rendered{0};
    auto pending = std::make_shared<device_core::device::callback::PendingCallback>(
        device_core::device::callback::CallbackBuffer(std::make_unique<RampRenderer>(rendered), 64, 2));
    auto status = std::make_shared<device_core::StreamStatus>(false);
    auto stream = device_core::open_stream_for_format(*backend_, {c.device}, {2, 48000, 64}, OutputSampleFormat::i16,
                                                      pending, status);
    ASSERT_TRUE(stream) << stream.error().to_string();
    // The wait ends either on enough frames or on a change of state, so the lost device does not
    // use up the whole time limit.
    ASSERT_TRUE((*stream)->play());
    // Both devices fail after six periods; only the under-run plays on.
    for (int i = 0; i < 1000 && rendered.load() < 64 * 40 && status->state() == device_core::StreamStatus::running;
         ++i) {
      std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(status->state(), c.state);
    if (c.state == device_core::StreamStatus::running) {
      // At 64 frames a period, the failure after six periods falls at 384 frames. Reaching 2560
      // therefore shows that playback resumed.
      EXPECT_GE(rendered.load(), 64U * 40);
    }
    stream->reset();
  }
}

// Records promotion requests; none may come for a device that is not hw.
class CountingScheduler final : public device_core::realtime::Scheduler {
 public:
  // A plain int will do: the worker thread may write it, and the test reads it only after join().
  int promotions = 0;
  std::expected<device_core::realtime::Promotion, std::string> promote(const device_core::realtime::ThreadIdentity& t,
                                                                       std::uint32_t, std::uint32_t) override {
    ++promotions;
    return device_core::realtime::Promotion{t};
  }
  std::expected<void, std::string> demote(const device_core::realtime::Promotion&) override { return {}; }
};

TEST_F(AlsaFixture, PaceOfTheStreamThreadDecidesRealTime) {
  const struct {
    const char* device;
    device_core::StreamStatus::State state;
  } cases[] = {{"paced", device_core::StreamStatus::running}, {"xrun", device_core::StreamStatus::not_realtime}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    std::atomic<std::uint64_t> rendered{0};
    // The monitor goes into the callback buffer and measures on the stream's thread, while the
    // request goes to the worker that runs run_until_stopped(). Both must come from the same
    // prepare_realtime() call.
    auto prepared = device_core::prepare_realtime(true, c.device, 48000, 256, backend_->clock());
    ASSERT_TRUE(prepared.request);
    EXPECT_FALSE(prepared.request->direct_hardware);
    auto pending = std::make_shared<device_core::device::callback::PendingCallback>(
        device_core::device::callback::CallbackBuffer(std::make_unique<RampRenderer>(rendered), 256, 2,
                                                      std::move(prepared.monitor)));
    // Passes true where the other stream tests pass false, because here a real-time decision is
    // still to come.
    auto status = std::make_shared<device_core::StreamStatus>(true);
    auto stream = device_core::open_stream_for_format(*backend_, {c.device}, {2, 48000, 256},
                                                      OutputSampleFormat::f32, pending, status);
    ASSERT_TRUE(stream) << stream.error().to_string();
    ASSERT_TRUE((*stream)->play());
    auto [sender, receiver] = device_core::control::channel();
    CountingScheduler scheduler;
    std::thread worker([&] { device_core::run_until_stopped(receiver, prepared.request, *status, scheduler); });
    // A verdict needs two agreeing windows of at least 100 ms each, so the limit of about five
    // seconds leaves ample room.
    for (int i = 0; i < 2500 && status->state() == device_core::StreamStatus::realtime_pending; ++i) {
      std::this_thread::sleep_for(2ms);
    }
    // The worker holds references to locals of this loop body, so it must be stopped and joined
    // before they go. Destroying a std::thread that is still joinable would also end the process.
    sender.send_stop();
    worker.join();
    stream->reset();
    EXPECT_EQ(status->state(), c.state) << "state " << static_cast<int>(status->state()) << " after "
                                        << rendered.load() << " frames";
    EXPECT_EQ(scheduler.promotions, 0);
  }
}

TEST_F(AlsaFixture, RefusedStreamsAreStreamErrors) {
  // A null renderer is enough, as the stream is refused before anything is rendered.
  auto pending = std::make_shared<device_core::device::callback::PendingCallback>(
      device_core::device::callback::CallbackBuffer(nullptr, 64, 2));
  auto status = std::make_shared<device_core::StreamStatus>(false);
  auto stream = device_core::open_stream_for_format(*backend_, {"default"}, {2, 48000, 64}, OutputSampleFormat::i64,
                                                    pending, status);
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().to_string(), "audio stream error: ALSA cannot play i64 samples");
}

TEST_F(AlsaFixture, DeviceWithoutOurFormatsPlaysThroughThePlugLayer) {
  // The PCM itself takes only mu-law, yet f32 must be reported. That format is then used to open
  // the stream, which shows that the reported default can really be played.
  auto format = device_core::default_output_format(*backend_, {"mulaw_only"}, std::nullopt);
  ASSERT_TRUE(format) << format.error().to_string();
  EXPECT_EQ(format->sample_format, OutputSampleFormat::f32);
  std::atomic<std::uint64_t> rendered{0};
  auto pending = std::make_shared<device_core::device::callback::PendingCallback>(
      device_core::device::callback::CallbackBuffer(std::make_unique<RampRenderer>(rendered), 64, 2));
  auto status = std::make_shared<device_core::StreamStatus>(false);
  auto stream = device_core::open_stream_for_format(*backend_, {"mulaw_only"}, {2, 48000, 64},
                                                    format->sample_format, pending, status);
  ASSERT_TRUE(stream) << stream.error().to_string();
  ASSERT_TRUE((*stream)->play());
  for (int i = 0; i < 1000 && rendered.load(std::memory_order_acquire) < 1024; ++i) std::this_thread::sleep_for(2ms);
  stream->reset();
  EXPECT_GE(rendered.load(), 1024U);
  EXPECT_EQ(status->state(), device_core::StreamStatus::running);
}

// Double quotes are the normal choice, and single quotes take over when the name contains a double
// one. A name with both kinds leaves no quote to wrap it in, so there is no result.
TEST(PlugLayerName, QuotesTheSlaveName) {
  EXPECT_EQ(device_core::plug_layer_name("hw:0,0"), "plug:\"hw:0,0\"");
  EXPECT_EQ(device_core::plug_layer_name("odd\"name"), "plug:'odd\"name'");
  EXPECT_EQ(device_core::plug_layer_name("both\"'"), std::nullopt);
}

}  // namespace
