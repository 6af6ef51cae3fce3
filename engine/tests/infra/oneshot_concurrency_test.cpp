/*
 * Opens the audition output on a fake device and follows posted sounds to the bytes the device
 * receives, then checks failed opens and closing. Rig supplies the backend and environment,
 * open_audition_output returns the output, and wait_for_stream gives the test the fake stream
 * behind it. With the manual driver audio moves only when the test pumps, so a sound has to be
 * posted before the pump that is to carry it. The paced driver serves the cases where opening
 * fails.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "device_core/fake_backend.hpp"
#include "engine/infra/playback/oneshot.hpp"

namespace {

using namespace std::chrono_literals;
using device_core::FakeBackend;
using device_core::FakeDevice;
using device_core::FakeDriver;

// Each promotion is refused, so the tests need no realtime rights, and the output has to open and
// play without them.
class NoScheduler final : public device_core::realtime::Scheduler {
 public:
  std::expected<device_core::realtime::Promotion, std::string> promote(const device_core::realtime::ThreadIdentity&,
                                                                       std::uint32_t, std::uint32_t) override {
    return std::unexpected(std::string("not in tests"));
  }
  std::expected<void, std::string> demote(const device_core::realtime::Promotion&) override { return {}; }
};

struct Rig {
  // Must stay declared before environment, whose initializer uses it; members are initialized in
  // declaration order.
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>(std::make_shared<device_core::ManualClock>());
  device_core::OutputEnvironment environment{backend, std::make_shared<NoScheduler>()};

  explicit Rig(FakeDevice d) {
    backend->add_device(std::move(d));
    // The default is looked up by name, so this must match the name that fake() gives the device.
    backend->set_default_device("fake out");
  }
};

FakeDevice fake(FakeDriver driver) {
  FakeDevice d;
  d.name = "fake out";
  d.driver = driver;
  d.default_format = device_core::OutputFormat{1, 44100, device_core::OutputSampleFormat::f32, std::nullopt};
  return d;
}

// Copying avoids reading floats through a byte pointer; bytes that do not fill a whole float are
// dropped.
std::vector<float> as_floats(const std::vector<std::byte>& bytes) {
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

TEST(AuditionOutputConcurrency, PostedOneShotIsHeardOnTheDefaultDevice) {
  Rig rig(fake(FakeDriver::manual));
  auto audition = engine::infra::playback::open_audition_output(rig.environment);
  ASSERT_TRUE(audition) << audition.error();
  EXPECT_EQ(audition->sample_rate(), 44100U);
  EXPECT_EQ(audition->output().spec().buffer_frames, 512U);
  auto stream = rig.backend->wait_for_stream(0, 5s);
  ASSERT_TRUE(stream);
  (void)stream->pump(64);  // claims the callback state

  pcm_core::AudioBuffer hit;
  hit.layout = pcm_core::ChannelLayout::stereo();
  hit.sample_rate = 44100;
  // These 100 frames span two pumps of 64: the first is full, the second holds the remaining 36,
  // so rest[35] is the last sounding sample and rest[36] is silent.
  for (int i = 0; i < 100; ++i) {
    hit.samples.push_back(0.5F);
    hit.samples.push_back(0.25F);
  }
  audition->post(hit);
  // A mono device hears the average of both mixed channels.
  const auto first = as_floats(stream->pump(64));
  ASSERT_EQ(first.size(), 64U);
  // The mixer's gain of 0.9 turns 0.5 and 0.25 into 0.45 and 0.225, whose average is 0.3375.
  for (float s : first) EXPECT_FLOAT_EQ(s, (0.45F + 0.225F) * 0.5F);
  const auto rest = as_floats(stream->pump(64));
  EXPECT_FLOAT_EQ(rest[35], (0.45F + 0.225F) * 0.5F);
  EXPECT_EQ(rest[36], 0.0F);
  // Posting again frees the finished voice here, on the posting thread.
  audition->post(hit);
  EXPECT_FLOAT_EQ(as_floats(stream->pump(8))[0], (0.45F + 0.225F) * 0.5F);
}

TEST(AuditionOutputConcurrency, OpenFailuresCarryTheCause) {
  {
    Rig rig(fake(FakeDriver::paced));
    rig.backend->set_default_device(std::nullopt);
    auto audition = engine::infra::playback::open_audition_output(rig.environment);
    ASSERT_FALSE(audition);
    EXPECT_EQ(audition.error(),
              "Failed to open audition audio device: audio device error: no default output device available");
  }
  {
    FakeDevice d = fake(FakeDriver::paced);
    d.hang_on_build = true;
    Rig rig(d);
    rig.environment.startup_budget = 30ms;
    auto audition = engine::infra::playback::open_audition_output(rig.environment);
    ASSERT_FALSE(audition);
    EXPECT_EQ(audition.error(), "Failed to open audition audio device: audio stream start timed out after 30 ms");
    // The open has already given up after its 30 ms, while the build was still hanging. Once
    // released, the late stream still appears, and it must be closed although no output is left to
    // own it.
    rig.backend->release_hangs();
    auto stream = rig.backend->wait_for_stream(0, 5s);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(stream->wait_closed(5s));
  }
}

TEST(AuditionOutputConcurrency, DroppingTheOutputClosesTheStreamWithShotsStillQueued) {
  Rig rig(fake(FakeDriver::manual));
  // Declared outside the block so that the stream can still be queried after the output is
  // destroyed.
  std::shared_ptr<device_core::FakeStreamControl> stream;
  {
    auto audition = engine::infra::playback::open_audition_output(rig.environment);
    ASSERT_TRUE(audition);
    stream = rig.backend->wait_for_stream(0, 5s);
    pcm_core::AudioBuffer hit;
    hit.layout = pcm_core::ChannelLayout::mono();
    hit.samples.assign(48000, 0.5F);
    audition->post(hit);
    (void)stream->pump(32);  // one voice playing
    audition->post(hit);     // one still queued
  }
  // There is no waiting here: the stream must already be closed when the output's destructor
  // returns.
  EXPECT_TRUE(stream->closed());
}

}  // namespace
