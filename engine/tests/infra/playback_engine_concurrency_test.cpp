#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "device_core/fake_backend.hpp"
#include "engine/domain/demo.hpp"
#include "engine/infra/playback/engine.hpp"

namespace {

using namespace std::chrono_literals;
using device_core::FakeBackend;
using device_core::FakeDevice;
using device_core::FakeDriver;
using engine::domain::SessionState;
using engine::infra::playback::AuditionHit;
using engine::infra::playback::PlaybackEngine;
using engine::infra::playback::PlaybackStem;
using engine::infra::playback::StatusReport;

class NoScheduler final : public device_core::realtime::Scheduler {
 public:
  std::expected<device_core::realtime::Promotion, std::string> promote(const device_core::realtime::ThreadIdentity&,
                                                                       std::uint32_t, std::uint32_t) override {
    return std::unexpected(std::string("not in tests"));
  }
  std::expected<void, std::string> demote(const device_core::realtime::Promotion&) override { return {}; }
};

FakeDevice fake(FakeDriver driver) {
  FakeDevice d;
  d.name = "fake out";
  d.driver = driver;
  return d;
}

// An engine on the fake layer with a repaint counter and a status follower.
struct Rig {
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>(std::make_shared<device_core::ManualClock>());
  std::unique_ptr<PlaybackEngine> engine;
  std::mutex mutex;
  std::condition_variable repainted;
  std::uint64_t repaints = 0;
  std::string repaint_thread;
  std::optional<StatusReport> report;
  std::vector<std::string> errors;

  explicit Rig(FakeDevice d = fake(FakeDriver::paced), bool start = true) {
    backend->add_device(std::move(d));
    backend->set_default_device("fake out");
    engine = std::make_unique<PlaybackEngine>(device_core::OutputEnvironment{backend, std::make_shared<NoScheduler>()});
    if (!start) return;
    engine->start([this] {
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      const std::lock_guard lock(mutex);
      repaint_thread = name;
      repaints += 1;
      repainted.notify_all();
    });
    // The thread's rate is fixed once the audition output has been tried.
    wait([&] { return engine->sample_rate() != 44100; });
  }

  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
  // The thread calls back into this rig until it is joined.
  ~Rig() { engine.reset(); }

  void poll() {
    auto [r, e] = engine->poll_status();
    if (r) report = r;
    if (e) errors.push_back(*e);
  }
  // Follows the status until the condition holds.
  template <class F>
  bool wait(F done, std::chrono::milliseconds timeout = 10s) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      poll();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::unique_lock lock(mutex);
      repainted.wait_for(lock, 5ms);
    }
  }
  std::uint64_t repaint_count() {
    const std::lock_guard lock(mutex);
    return repaints;
  }
  // The handle reports playing at once; the thread's own report follows its repaint.
  bool play(const SessionState& session, std::vector<PlaybackStem> s, std::uint64_t generation) {
    const std::uint64_t before = repaint_count();
    engine->play(session, nullptr, std::move(s), generation);
    return wait([&] { return repaint_count() > before; });
  }
};

PlaybackStem stem(std::uint64_t frames, float value, std::uint32_t rate = 48000) {
  pcm_core::AudioBuffer b;
  b.layout = pcm_core::ChannelLayout::stereo();
  b.sample_rate = rate;
  b.samples.assign(frames * 2, value);
  return PlaybackStem::create("drums", "drums", "Drums", std::nullopt, std::move(b));
}

SessionState session_for(std::uint64_t length_ms) {
  SessionState s;
  engine::domain::AudioMetadata meta;
  meta.durationMs = length_ms;
  s.audioMetadata = meta;
  return s;
}

std::vector<float> as_floats(const std::vector<std::byte>& bytes) {
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

float peak(const std::vector<float>& s, std::size_t from = 0) {
  float p = 0.0F;
  for (std::size_t i = from; i < s.size(); ++i) p = std::max(p, std::abs(s[i]));
  return p;
}

std::vector<PlaybackStem> stems(std::uint64_t frames, float value) {
  std::vector<PlaybackStem> out;
  out.push_back(stem(frames, value));
  return out;
}

TEST(PlaybackEngineConcurrency, PlayPublishesPositionsUntilTheEnd) {
  Rig rig;
  EXPECT_EQ(rig.engine->sample_rate(), 48000U);
  const auto session = session_for(500);
  const auto [start, accepted] = rig.engine->play(session, nullptr, stems(24000, 0.25F), 1);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(start, 0U);
  EXPECT_TRUE(rig.engine->playing());
  // The end closes the session and leaves the final position.
  ASSERT_TRUE(rig.wait([&] { return rig.report && !rig.report->playing; }));
  EXPECT_EQ(rig.report->position_ms, 500U);
  EXPECT_FALSE(rig.engine->playing());
  EXPECT_TRUE(rig.errors.empty());
  EXPECT_EQ(rig.repaint_thread, "tamborix-audio");
  const auto streams = rig.backend->streams();
  ASSERT_EQ(streams.size(), 2U);  // the audition output, then the playback output
  EXPECT_TRUE(streams[1]->wait_closed(5s));
  EXPECT_GT(peak(as_floats(streams[1]->written())), 0.2F);

  // After the end a seek is clamped to the remembered length.
  rig.engine->seek(400, 400);
  ASSERT_TRUE(rig.wait([&] { return rig.report == StatusReport{400, false}; }));
}

TEST(PlaybackEngineConcurrency, WhilePlayingTheThreadWakesWithoutMessages) {
  Rig rig(fake(FakeDriver::manual));
  rig.engine->play(session_for(5000), nullptr, stems(240000, 0.25F), 1);
  ASSERT_TRUE(rig.wait([&] { return rig.report && rig.report->playing; }));
  const std::uint64_t before = rig.repaint_count();
  EXPECT_TRUE(rig.wait([&] { return rig.repaint_count() >= before + 3; }));
}

TEST(PlaybackEngineConcurrency, PauseKeepsTheSessionAndPlayResumesItStopClosesIt) {
  Rig rig(fake(FakeDriver::manual));
  auto session = session_for(5000);
  ASSERT_TRUE(rig.play(session, stems(240000, 0.25F), 1));
  auto stream = rig.backend->wait_for_stream(1, 5s);
  ASSERT_TRUE(stream);
  (void)stream->pump(4800);
  ASSERT_TRUE(rig.wait([&] { return rig.report && rig.report->position_ms == 100; }));

  session.playbackPositionMs = 100;
  rig.engine->pause(session);
  ASSERT_TRUE(rig.wait([&] { return rig.report == StatusReport{100, false}; }));
  EXPECT_FALSE(stream->closed());
  // The device plays on until the pause has faded out.
  bool faded = false;
  for (int i = 0; i < 1000 && !faded; ++i) {
    faded = as_floats(stream->pump(48)).back() == 0.0F;
    if (!faded) std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(faded);

  // Resumes at the session playhead with a seek: the target shows at once.
  session.playbackPositionMs = 1000;
  ASSERT_TRUE(rig.play(session, stems(240000, 0.25F), 1));
  ASSERT_TRUE(rig.wait([&] { return rig.report == StatusReport{1000, true}; }));
  EXPECT_EQ(rig.backend->streams().size(), 2U);
  (void)stream->pump(480);
  ASSERT_TRUE(rig.wait([&] { return rig.report == StatusReport{1010, true}; }));

  // A seek while playing: the renderer goes on from the target.
  EXPECT_EQ(rig.engine->seek(3000, 5000), std::pair(std::uint64_t{3000}, true));
  bool moved = false;
  for (int i = 0; i < 1000 && !moved; ++i) {
    (void)stream->pump(48);
    std::this_thread::sleep_for(1ms);
    rig.poll();
    moved = rig.report && rig.report->position_ms > 3000 && rig.report->position_ms < 4000;
  }
  EXPECT_TRUE(moved);

  rig.engine->stop();
  ASSERT_TRUE(rig.wait([&] { return stream->closed(); }));
  EXPECT_EQ(rig.report, (StatusReport{0, false}));
  EXPECT_TRUE(rig.errors.empty());
}

TEST(PlaybackEngineConcurrency, UpdateSessionChangesTheLiveMixAndANewTrackSetReplacesTheSession) {
  Rig rig(fake(FakeDriver::manual));
  auto session = session_for(5000);
  ASSERT_TRUE(rig.play(session, stems(240000, 0.5F), 1));
  auto stream = rig.backend->wait_for_stream(1, 5s);
  EXPECT_NEAR(as_floats(stream->pump(4800)).back(), 0.5F, 0.01F);
  session.mixerState.masterVolume = 0.0F;
  rig.engine->update_session(session);
  bool silent = false;
  for (int i = 0; i < 200 && !silent; ++i) {
    silent = std::abs(as_floats(stream->pump(4800)).back()) < 1e-4F;
    if (!silent) std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(silent);

  // Another generation is another track set.
  rig.engine->play(session, nullptr, stems(240000, 0.5F), 2);
  auto second = rig.backend->wait_for_stream(2, 5s);
  ASSERT_TRUE(second);
  EXPECT_TRUE(stream->wait_closed(5s));
}

TEST(PlaybackEngineConcurrency, ScoreSetAheadPlaysAsSynthAndClick) {
  Rig rig;
  auto session = session_for(0);
  session.audioMetadata.reset();
  session.score = engine::domain::demo::demo_groove();
  session.metronomeEnabled = true;
  const std::uint64_t length = engine::infra::playback::play_length_ms(session);
  rig.engine->set_score(*session.score, 7, session.revision, length);
  rig.engine->play(session, nullptr, {}, 7);
  auto stream = rig.backend->wait_for_stream(1, 5s);
  ASSERT_TRUE(stream);
  ASSERT_TRUE(rig.wait([&] { return rig.report && rig.report->playing && rig.report->position_ms > 100; }));
  EXPECT_GT(peak(as_floats(stream->written())), 0.05F);
  rig.engine->stop();
  EXPECT_TRUE(stream->wait_closed(5s));
  EXPECT_TRUE(rig.errors.empty());
}

TEST(PlaybackEngineConcurrency, FailuresAreReportedWithPlayingFalse) {
  {
    SCOPED_TRACE("nothing to play");
    Rig rig;
    auto session = session_for(1000);
    session.playbackPositionMs = 300;
    rig.engine->play(session, nullptr, {}, 1);
    ASSERT_TRUE(rig.wait([&] { return !rig.errors.empty(); }));
    EXPECT_EQ(rig.errors[0], "No playable audio or drum score is loaded.");
    EXPECT_EQ(rig.report, (StatusReport{300, false}));
    EXPECT_FALSE(rig.engine->playing());
  }
  {
    SCOPED_TRACE("not started");
    Rig rig(fake(FakeDriver::paced), false);
    const auto [start, accepted] = rig.engine->play(session_for(1000), nullptr, stems(480, 0.1F), 1);
    EXPECT_FALSE(accepted);
    rig.poll();
    ASSERT_EQ(rig.errors.size(), 1U);
    EXPECT_EQ(rig.errors[0], "Audio playback is not initialized.");
  }
  {
    SCOPED_TRACE("stream does not start");
    FakeDevice d = fake(FakeDriver::paced);
    d.play_error = "cannot prepare";
    Rig rig(d);
    EXPECT_EQ(rig.engine->sample_rate(), 48000U);  // no audition output either
    rig.engine->play(session_for(1000), nullptr, stems(48000, 0.1F), 1);
    ASSERT_TRUE(rig.wait([&] { return !rig.errors.empty(); }));
    EXPECT_EQ(rig.errors[0], "Audio output stream error: output stream could not be started: cannot prepare");
    EXPECT_EQ(rig.report, (StatusReport{0, false}));
    // An audition without a device is silent and shows nothing.
    rig.engine->audition(AuditionHit{0, 0, 100});
    rig.engine->stop();
    ASSERT_TRUE(rig.wait([&] { return rig.report == StatusReport{0, false}; }));
    EXPECT_EQ(rig.errors.size(), 1U);
  }
}

TEST(PlaybackEngineConcurrency, DeviceLostMidStreamStopsPlaybackWithAnError) {
  Rig rig(fake(FakeDriver::manual));
  ASSERT_TRUE(rig.play(session_for(5000), stems(240000, 0.25F), 1));
  auto stream = rig.backend->wait_for_stream(1, 5s);
  (void)stream->pump(480);
  stream->lose_device();
  ASSERT_TRUE(rig.wait([&] { return !rig.errors.empty(); }));
  EXPECT_EQ(rig.errors[0], "Audio output device error: the audio device is no longer available");
  EXPECT_EQ(rig.report, (StatusReport{10, false}));
  EXPECT_FALSE(rig.engine->playing());
  EXPECT_TRUE(stream->wait_closed(5s));
}

TEST(PlaybackEngineConcurrency, AuditionIsHeardOnItsOwnOutput) {
  Rig rig(fake(FakeDriver::manual));
  auto audition = rig.backend->wait_for_stream(0, 5s);
  ASSERT_TRUE(audition);
  rig.engine->audition(AuditionHit{0, 1, 120});
  bool heard = false;
  for (int i = 0; i < 500 && !heard; ++i) {
    heard = peak(as_floats(audition->pump(512))) > 0.01F;
    if (!heard) std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(heard);
}

TEST(PlaybackEngineConcurrency, DeviceOpenedOnlyOnceCarriesAuditionsInThePlaybackOutput) {
  FakeDevice d = fake(FakeDriver::manual);
  d.exclusive = true;
  Rig rig(d);
  auto audition = rig.backend->wait_for_stream(0, 5s);
  ASSERT_TRUE(audition);
  ASSERT_TRUE(rig.play(session_for(5000), stems(240000, 0.0F), 1));
  EXPECT_TRUE(rig.errors.empty());
  EXPECT_TRUE(audition->closed());
  auto playback = rig.backend->wait_for_stream(1, 5s);
  ASSERT_TRUE(playback);
  rig.engine->audition(AuditionHit{0, 1, 120});
  bool heard = false;
  for (int i = 0; i < 500 && !heard; ++i) {
    heard = peak(as_floats(playback->pump(512))) > 0.01F;
    if (!heard) std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(heard);
  // Once playback stops the audition output opens again for the next hit.
  rig.engine->stop();
  ASSERT_TRUE(rig.wait([&] { return playback->closed(); }));
  rig.engine->audition(AuditionHit{0, 1, 120});
  EXPECT_TRUE(rig.backend->wait_for_stream(2, 5s));
}

}  // namespace

namespace {

TEST(PlaybackEngineConcurrency, DeviceThatDoesNotPlayInRealTimeStopsPlaybackWithAnError) {
  Rig rig(fake(FakeDriver::unpaced));
  ASSERT_TRUE(rig.play(session_for(60000), stems(48000 * 60, 0.25F), 1));
  ASSERT_TRUE(rig.wait([&] { return !rig.errors.empty(); }));
  EXPECT_EQ(rig.errors[0], "Audio output stream error: the audio device does not play in real time");
  EXPECT_FALSE(rig.report->playing);
  EXPECT_FALSE(rig.engine->playing());
}

}  // namespace
