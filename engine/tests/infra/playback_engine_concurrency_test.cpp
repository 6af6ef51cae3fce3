#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "engine/domain/demo.hpp"
#include "playback_rig.hpp"

namespace {

using namespace std::chrono_literals;
using namespace playback_rig;
using device_core::FakeDevice;
using device_core::FakeDriver;
using engine::domain::SessionState;
using engine::infra::playback::AuditionHit;
using engine::infra::playback::PlaybackStem;
using engine::infra::playback::StatusReport;

PlaybackStem stem(std::uint64_t frames, float value, std::uint32_t rate = 48000) {
  pcm_core::AudioBuffer b;
  b.layout = pcm_core::ChannelLayout::stereo();
  b.sample_rate = rate;
  b.samples.assign(frames * 2, value);
  return PlaybackStem::create("drums", "drums", "Drums", std::nullopt, std::move(b));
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

// The score's voices are built off the playback thread; until they are in,
// the output holds at the start. The device is pumped by hand so that the
// held silence cannot run ahead of the test, and each block is matched with
// the position the playback thread reports after it.
TEST(PlaybackEngineConcurrency, ScoreSetAheadPlaysAsSynthAndClick) {
  Rig rig(fake(FakeDriver::manual));
  auto session = session_for(0);
  session.audioMetadata.reset();
  session.score = engine::domain::demo::demo_groove();
  session.metronomeEnabled = true;
  const std::uint64_t length = engine::infra::playback::play_length_ms(session);
  rig.engine->set_score(*session.score, 7, session.revision, length);
  rig.engine->play(session, nullptr, {}, 7);
  auto stream = rig.backend->wait_for_stream(1, 5s);
  ASSERT_TRUE(stream);

  // Only the pumps move the transport: a report from a poll after a pump
  // shows where that pump left it.
  const auto pump = [&] {
    const float heard = peak(as_floats(stream->pump(512)));
    const std::uint64_t after = rig.repaint_count() + 2;
    EXPECT_TRUE(rig.wait([&] { return rig.repaint_count() >= after; }));
    return heard;
  };
  float first_block = 0.0F;
  bool held = true;
  for (int i = 0; i < 2000 && held; ++i) {
    first_block = pump();
    if (rig.report && rig.report->position_ms > 0) {
      held = false;
    } else {
      EXPECT_EQ(first_block, 0.0F) << "heard while held";
    }
  }
  ASSERT_FALSE(held);
  // The hits at the very start are heard with the first moving block.
  EXPECT_GT(first_block, 0.05F);
  float heard = first_block;
  for (int i = 0; i < 100 && rig.report->position_ms <= 100; ++i) heard = std::max(heard, pump());
  ASSERT_GT(rig.report->position_ms, 100U);
  EXPECT_GT(heard, 0.05F);
  EXPECT_TRUE(rig.report->playing);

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

// The busy device is told by its error, whatever language the system's
// text is in.
TEST(PlaybackEngineConcurrency, DeviceOpenedOnlyOnceCarriesAuditionsInThePlaybackOutput) {
  for (const char* busy : {"Device or resource busy", "Das Gerät oder die Ressource ist belegt"}) {
    SCOPED_TRACE(busy);
    FakeDevice d = fake(FakeDriver::manual);
    d.exclusive = true;
    d.busy_text = busy;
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
}

// A request that throws (here the window's repaint) is reported; the thread
// goes on taking requests.
TEST(PlaybackEngineConcurrency, ARequestThatThrowsIsReportedAndTheThreadGoesOn) {
  Rig rig(fake(FakeDriver::manual), false);
  std::atomic<bool> throw_once{true};
  rig.on_repaint = [&] {
    if (throw_once.exchange(false)) throw std::runtime_error("the window is gone");
  };
  rig.begin();
  rig.engine->play(session_for(5000), nullptr, stems(240000, 0.25F), 1);
  ASSERT_TRUE(rig.wait([&] { return !rig.errors.empty(); }));
  EXPECT_EQ(rig.errors[0], "Audio playback failed: the window is gone");
  auto stream = rig.backend->wait_for_stream(1, 5s);
  ASSERT_TRUE(stream);
  rig.engine->stop();
  ASSERT_TRUE(stream->wait_closed(5s));
  ASSERT_TRUE(rig.play(session_for(5000), stems(240000, 0.25F), 2));
  auto again = rig.backend->wait_for_stream(2, 5s);
  ASSERT_TRUE(again);
  EXPECT_NEAR(as_floats(again->pump(4800)).back(), 0.25F, 0.01F);
}

// The application posts a mix change and then Play on the tracks that run:
// the Play's snapshot carries the change, so it is heard.
TEST(PlaybackEngineConcurrency, AMixChangeJustBeforeAPlayOnTheSameTracksIsHeard) {
  Rig rig(fake(FakeDriver::manual), false);
  std::mutex gate;
  std::condition_variable opened;
  bool hold = false, held = false;
  rig.on_repaint = [&] {
    std::unique_lock lock(gate);
    if (!hold) return;
    held = true;
    opened.notify_all();
    opened.wait(lock, [&] { return !hold; });
  };
  rig.begin();
  auto session = session_for(5000);
  ASSERT_TRUE(rig.play(session, stems(240000, 0.5F), 1));
  auto stream = rig.backend->wait_for_stream(1, 5s);
  ASSERT_TRUE(stream);
  EXPECT_NEAR(as_floats(stream->pump(4800)).back(), 0.5F, 0.01F);
  // Both requests wait in the inbox while the thread is held in a repaint.
  {
    const std::lock_guard lock(gate);
    hold = true;
  }
  rig.engine->seek(200, 5000);
  {
    std::unique_lock lock(gate);
    ASSERT_TRUE(opened.wait_for(lock, 5s, [&] { return held; }));
  }
  session.mixerState.masterVolume = 0.0F;
  rig.engine->update_session(session);
  rig.engine->play(session, nullptr, stems(240000, 0.5F), 1);
  {
    const std::lock_guard lock(gate);
    hold = false;
  }
  opened.notify_all();
  // Within half a second of the five the stem lasts, the master has gone down.
  const std::uint64_t released = rig.repaint_count();
  ASSERT_TRUE(rig.wait([&] { return rig.repaint_count() > released; }));
  float last = 1.0F;
  for (int i = 0; i < 5; ++i) last = std::abs(as_floats(stream->pump(4800)).back());
  EXPECT_LT(last, 0.01F);
}

// A Play that cannot play leaves the running output playing: the status and
// the engine both say so.
TEST(PlaybackEngineConcurrency, AFailedPlayWhilePlayingLeavesStatusAndEngineAgreeing) {
  Rig rig(fake(FakeDriver::manual));
  ASSERT_TRUE(rig.play(session_for(5000), stems(240000, 0.25F), 1));
  SessionState nothing;
  rig.engine->play(nothing, nullptr, {}, 2);
  ASSERT_TRUE(rig.wait([&] { return !rig.errors.empty(); }));
  EXPECT_EQ(rig.errors[0], "No playable audio or drum score is loaded.");
  // The next position report comes from the output that plays on.
  const std::uint64_t before = rig.repaint_count();
  ASSERT_TRUE(rig.wait([&] { return rig.repaint_count() > before + 1; }));
  ASSERT_TRUE(rig.report);
  EXPECT_TRUE(rig.report->playing);
  EXPECT_EQ(rig.report->playing, rig.engine->playing());
}

drum_score::DrumScore hits_every(std::uint64_t every_ms, std::uint64_t length_ms) {
  drum_score::DrumScore score;
  score.durationMs = length_ms;
  for (std::uint64_t t = every_ms; t < length_ms; t += every_ms) {
    drum_score::DrumScoreEvent hit;
    hit.id = "h" + std::to_string(t);
    hit.timestampMs = t;
    hit.piece = drum_score::DrumKitPiece::snare;
    hit.velocity = 100;
    score.events.push_back(hit);
  }
  return score;
}

// Edits while playing, posted the way the application posts them (the score,
// then Play with the new revision): the transport never waits for the score's
// tracks, the latest edit is swapped in when built, and what is swapped is
// handed between the threads safely (run under ThreadSanitizer).
TEST(PlaybackEngineConcurrency, EditsWhilePlayingSwapTheScoreInWithoutHoldingTheTransport) {
  Rig rig(fake(FakeDriver::manual));
  SessionState session;
  session.score = hits_every(30000, 60000);  // one hit, at 30 s
  session.revision = 1;
  rig.engine->set_score(*session.score, 1, 1, 60000);
  ASSERT_TRUE(rig.play(session, {}, 1));
  auto stream = rig.backend->wait_for_stream(1, 5s);
  ASSERT_TRUE(stream);
  const auto pump_until = [&](auto done) {
    for (int i = 0; i < 5000 && !done(); ++i) {
      (void)stream->pump(480);
      std::this_thread::sleep_for(1ms);
      rig.poll();
    }
    return done();
  };
  ASSERT_TRUE(pump_until([&] { return rig.report && rig.report->position_ms > 100; }));
  for (std::uint64_t revision = 2; revision <= 6; ++revision) {
    session.score = hits_every(revision == 6 ? 50 : 20000, 60000);
    session.revision = revision;
    rig.engine->set_score(*session.score, 1, revision, 60000);
    rig.engine->play(session, nullptr, {}, 1);
    const std::uint64_t at = rig.report->position_ms;
    // The position goes on while the tracks are built.
    ASSERT_TRUE(pump_until([&] { return rig.report->position_ms > at + 30; }));
  }
  // The last revision has a hit every 50 ms: once it is in, it sounds.
  ASSERT_TRUE(pump_until([&] { return peak(as_floats(stream->pump(2400))) > 0.05F; }));
  EXPECT_TRUE(rig.errors.empty());
  EXPECT_EQ(rig.backend->streams().size(), 2U);  // the same output all along
  EXPECT_TRUE(rig.engine->playing());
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
