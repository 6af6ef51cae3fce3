/*
 * Runs an output session against a fake backend whose manual device takes audio only when a test
 * pumps it, so positions and frame counts are exact. Tests build a rig, start a session with
 * constant-valued tracks, fetch the stream the backend opened and compare the pumped samples with
 * plain sums. Mix states and seeks are posted by the session and show up in the audio of a later
 * pump. The paced driver and the pumping thread cover the cases where the device has to run by
 * itself while the session is watched or stopped.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "device_core/fake_backend.hpp"
#include "playback_core/output_session.hpp"

namespace {

using namespace std::chrono_literals;
using device_core::FakeBackend;
using device_core::FakeDevice;
using device_core::FakeDriver;
using device_core::StreamStatus;
using playback_core::MixState;
using playback_core::OutputSession;
using playback_core::PlaybackTrack;

// Refuses promotion, so the tests do not depend on the machine granting realtime priority. With
// nothing promoted, demote has nothing to undo.
class NoScheduler final : public device_core::realtime::Scheduler {
 public:
  std::expected<device_core::realtime::Promotion, std::string> promote(const device_core::realtime::ThreadIdentity&,
                                                                       std::uint32_t, std::uint32_t) override {
    return std::unexpected(std::string("not in tests"));
  }
  std::expected<void, std::string> demote(const device_core::realtime::Promotion&) override { return {}; }
};

// The backend is declared before the environment because members are initialised in that order and
// the environment is built from the backend pointer.
struct Rig {
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>(std::make_shared<device_core::ManualClock>());
  device_core::OutputEnvironment environment{backend, std::make_shared<NoScheduler>()};

  explicit Rig(FakeDriver driver = FakeDriver::manual) {
    FakeDevice d;
    d.name = "fake out";
    d.driver = driver;
    // The format matches the tracks' 48000 Hz stereo, so samples arrive unresampled, and f32 is
    // what lets as_floats read the raw bytes.
    d.default_format = device_core::OutputFormat{2, 48000, device_core::OutputSampleFormat::f32, std::nullopt};
    backend->add_device(std::move(d));
    backend->set_default_device("fake out");
  }
};

PlaybackTrack constant_track(std::size_t frames, float value) {
  pcm_core::AudioBuffer b;
  b.layout = pcm_core::ChannelLayout::stereo();
  b.sample_rate = 48000;
  b.samples.assign(frames * 2, value);
  return {"stem", std::make_shared<playback_core::BufferSource>(std::move(b))};
}

// Unit gains and a zero ramp leave the track constants unscaled.
MixState mix(bool playing, std::size_t tracks = 1) {
  MixState s;
  s.track_gains.assign(tracks, 1.0F);
  s.ramp_seconds = 0.0F;
  s.playing = playing;
  return s;
}

device_core::OutputConfig config() { return {std::nullopt, std::nullopt, 512, false}; }

// Copies rather than casts, which avoids alignment and aliasing trouble. The empty check keeps a
// possibly null data pointer away from memcpy. 64 stereo frames give 128 floats.
std::vector<float> as_floats(const std::vector<std::byte>& bytes) {
  std::vector<float> out(bytes.size() / sizeof(float));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

// Ignores the transport and fills both channels whatever the mix state says, so as an overlay it
// is heard even while the tracks are stopped.
class Constant final : public device_core::device::callback::Renderer {
 public:
  explicit Constant(float v) : v_(v) {}
  void render(std::span<float> left, std::span<float> right) noexcept override {
    std::fill(left.begin(), left.end(), v_);
    std::fill(right.begin(), right.end(), v_);
  }

 private:
  float v_;
};

TEST(OutputSessionConcurrency, SessionPlaysSeeksAndEnds) {
  Rig rig;
  std::vector<PlaybackTrack> tracks;
  tracks.push_back(constant_track(4800, 0.25F));
  auto session = OutputSession::start(rig.environment, config(), std::move(tracks), mix(false), 0);
  ASSERT_TRUE(session) << session.error().to_string();
  EXPECT_EQ(session->output_rate(), 48000U);
  auto stream = rig.backend->wait_for_stream(0, 5s);
  ASSERT_TRUE(stream);

  // Silent until a mix state says playing.
  for (float s : as_floats(stream->pump(64))) EXPECT_EQ(s, 0.0F);
  // The 64 silent frames did not move the position: it advances only while playing.
  EXPECT_EQ(session->position(), 0U);
  session->send_mix_state(mix(true));
  const auto heard = as_floats(stream->pump(64));
  EXPECT_FLOAT_EQ(heard.back(), 0.25F);
  EXPECT_EQ(session->position(), 64U);

  // The largest value is stored one lower, so it never appears as a request. The check comes
  // before the next pump, while the request is still waiting.
  session->seek(~std::uint64_t{0});
  EXPECT_EQ(session->transport()->seek_request.load(), ~std::uint64_t{0} - 1);
  // Replaces the request still pending. 4700 + 64 gives 4764, and the following 200 frames run
  // over the 36 that remain of 4800.
  session->seek(4700);
  (void)stream->pump(64);
  EXPECT_EQ(session->position(), 4764U);
  (void)stream->pump(200);
  EXPECT_TRUE(session->ended());
  // Reaching the end leaves the stream open and running; it takes stop() to close it, and a second
  // stop() must do no harm.
  EXPECT_EQ(session->stream_state(), StreamStatus::running);
  session->stop();
  EXPECT_TRUE(stream->closed());
  session->stop();
}

TEST(OutputSessionConcurrency, StartFailures) {
  struct Case {
    const char* what;
    std::vector<PlaybackTrack> tracks;
    bool default_device;
    std::string expected;
    // Whether the failure comes after a stream was opened. Empty tracks are refused only at that
    // point, while a missing track or device is found before.
    bool opened;
  };
  std::vector<Case> cases;
  cases.push_back({"no tracks", {}, true, "invalid input: playback needs at least one track", false});
  {
    std::vector<PlaybackTrack> empty;
    empty.push_back(constant_track(0, 0.0F));
    empty.push_back(constant_track(0, 0.0F));
    cases.push_back({"only empty tracks", std::move(empty), true,
                     "invalid input: the playback tracks contained no playable samples", true});
  }
  {
    std::vector<PlaybackTrack> one;
    one.push_back(constant_track(10, 0.1F));
    cases.push_back({"no device", std::move(one), false, "audio device error: no default output device available", false});
  }
  // Not const, because each case's tracks are moved into start().
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    if (!c.default_device) rig.backend->set_default_device(std::nullopt);
    auto session = OutputSession::start(rig.environment, config(), std::move(c.tracks), mix(false, 2), 0);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().to_string(), c.expected);
    const auto streams = rig.backend->streams();
    EXPECT_EQ(streams.size(), c.opened ? 1U : 0U);
    // A failed start must not leave a stream open behind it.
    for (const auto& s : streams) EXPECT_TRUE(s->closed());
  }
}

// The start gives up after its budget while the device is still being built. The stream that the
// build delivers later belongs to no session and has to be closed all the same.
TEST(OutputSessionConcurrency, SlowDeviceTimesOut) {
  Rig rig;
  FakeDevice d;
  d.name = "hangs";
  d.hang_on_build = true;
  rig.backend->add_device(d);
  rig.environment.startup_budget = 30ms;
  auto cfg = config();
  cfg.device_name = "hangs";
  std::vector<PlaybackTrack> tracks;
  tracks.push_back(constant_track(4800, 0.25F));
  auto session = OutputSession::start(rig.environment, cfg, std::move(tracks), mix(false), 0);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), playback_core::PlaybackError::start_timed_out(30));
  // Released only after start() has returned, so the stream really does arrive late. Its closing
  // happens on another thread, hence the bounded waits.
  rig.backend->release_hangs();
  auto stream = rig.backend->wait_for_stream(0, 5s);
  ASSERT_TRUE(stream);
  EXPECT_TRUE(stream->wait_closed(5s));
}

TEST(OutputSessionConcurrency, OverlayIsAddedAndTheSumHeldToFullScale) {
  Rig rig;
  std::vector<PlaybackTrack> tracks;
  tracks.push_back(constant_track(4800, 0.5F));
  auto session = OutputSession::start(rig.environment, config(), std::move(tracks), mix(true), 0,
                                      std::make_unique<Constant>(0.75F));
  ASSERT_TRUE(session) << session.error().to_string();
  auto stream = rig.backend->wait_for_stream(0, 5s);
  const auto heard = as_floats(stream->pump(600));  // past one block of 512
  ASSERT_EQ(heard.size(), 1200U);
  // 0.5 from the track plus 0.75 from the overlay is 1.25, held to 1.0. Index 1199 is the right
  // sample of frame 599, in the second block.
  EXPECT_FLOAT_EQ(heard[1199], 1.0F);
  session->send_mix_state(mix(false));
  // The first sample after the stop already lacks the track, and the overlay goes on alone.
  EXPECT_FLOAT_EQ(as_floats(stream->pump(8))[0], 0.75F);
}

TEST(OutputSessionConcurrency, DeviceLossIsReadableFromTheSession) {
  Rig rig(FakeDriver::paced);
  std::vector<PlaybackTrack> tracks;
  // Ten seconds of sound, longer than the five-second waits below, so the track does not end
  // first.
  tracks.push_back(constant_track(480000, 0.25F));
  auto session = OutputSession::start(rig.environment, config(), std::move(tracks), mix(true), 0);
  ASSERT_TRUE(session) << session.error().to_string();
  auto stream = rig.backend->wait_for_stream(0, 5s);
  // Waiting for two callbacks makes sure the loss hits a stream that is already running.
  ASSERT_TRUE(stream->wait_for_callbacks(2, 5s));
  stream->lose_device();
  // The loss reaches the session asynchronously, so the state is polled for up to 2500 times 2 ms,
  // about five seconds.
  for (int i = 0; i < 2500 && session->stream_state() != StreamStatus::device_lost; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(session->stream_state(), StreamStatus::device_lost);
}

// A device holds a few periods ahead of what it plays: the session tells
// when everything it was given since the sound ended is silence.
TEST(OutputSessionConcurrency, AfterTheEndItTellsWhenTheDeviceHoldsOnlySilence) {
  Rig rig;
  std::vector<PlaybackTrack> tracks;
  tracks.push_back(constant_track(1000, 0.5F));
  auto session = OutputSession::start(rig.environment, config(), std::move(tracks), mix(true), 0);
  ASSERT_TRUE(session) << session.error().to_string();
  auto stream = rig.backend->wait_for_stream(0, 5s);
  (void)stream->pump(1100);
  EXPECT_TRUE(session->ended());
  // 100 silent frames have followed the 1000 of sound, and four blocks of 512, 2048 in all, are
  // needed. The next pump brings the count to 2047, and one more frame tips it.
  EXPECT_FALSE(session->only_silence_queued());
  (void)stream->pump(4 * 512 - 100 - 1);
  EXPECT_FALSE(session->only_silence_queued());
  (void)stream->pump(1);
  EXPECT_TRUE(session->only_silence_queued());
}

// Stopping a playing session fades it out and closes it once the device has
// taken silence for its buffers: the last of what it was given is silence,
// and the way down has no step.
TEST(OutputSessionConcurrency, AFadedStopClosesOnSilence) {
  Rig rig;
  std::vector<PlaybackTrack> tracks;
  tracks.push_back(constant_track(480000, 0.5F));
  MixState playing = mix(true);
  // 240 frames at 48000 Hz.
  playing.fade_seconds = 0.005F;
  auto session = OutputSession::start(rig.environment, config(), std::move(tracks), playing, 0);
  ASSERT_TRUE(session) << session.error().to_string();
  session->send_mix_state(playing);
  auto stream = rig.backend->wait_for_stream(0, 5s);
  EXPECT_FLOAT_EQ(as_floats(stream->pump(512)).back(), 0.5F);
  std::atomic<bool> stopped{false};
  std::vector<float> heard;
  // The manual device takes nothing by itself, so another thread has to keep pumping while
  // fade_out_and_stop waits for the silence to be consumed.
  std::thread device([&] {
    while (!stopped.load()) {
      const auto block = as_floats(stream->pump(64));
      for (std::size_t i = 0; i < block.size(); i += 2) heard.push_back(block[i]);
      std::this_thread::sleep_for(100us);
    }
  });
  session->fade_out_and_stop(60s);
  stopped.store(true);
  // Joining first makes it sound to read heard, which the device thread fills without a lock.
  device.join();
  EXPECT_TRUE(stream->closed());
  // Also keeps the unsigned subtraction in the next loop from wrapping.
  ASSERT_GE(heard.size(), 4U * 512U);
  for (std::size_t i = heard.size() - 4 * 512; i < heard.size(); ++i) ASSERT_EQ(heard[i], 0.0F) << i;
  // Starting from 0.5, the level before the stop, makes a jump at the very first sample count as
  // well.
  float step = 0.0F, prev = 0.5F;
  for (float v : heard) {
    step = std::max(step, std::abs(v - prev));
    prev = v;
  }
  // An even fade from 0.5 over 240 frames moves about 0.002 per frame, while an abrupt cut would
  // show as a step of up to 0.5.
  EXPECT_LT(step, 0.01F);
}

}  // namespace
