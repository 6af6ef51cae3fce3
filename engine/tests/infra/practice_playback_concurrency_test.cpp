// What a drummer practising along hears, measured in the samples the engine
// hands the fake device: tones in tune and at their level at every practice
// speed, each synthesised hit and click once and on time, and no click when
// the transport pauses, resumes, seeks or changes speed.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "playback_rig.hpp"
#include "signal_measures.hpp"

namespace {

using namespace std::chrono_literals;
using namespace playback_rig;
namespace sm = signal_measures;
using drum_score::DrumKitPiece;
using engine::infra::playback::PlaybackStem;

constexpr double kRate = 48000.0;

// The left channel of `frames` frames pumped from the manual stream in
// device-sized calls; silence once the stream has closed.
std::vector<float> pump_left(device_core::FakeStreamControl& stream, std::size_t frames) {
  std::vector<float> out;
  while (out.size() < frames) {
    const auto block = as_floats(stream.pump(std::min<std::size_t>(512, frames - out.size())));
    if (block.empty()) out.resize(frames, 0.0F);
    for (std::size_t i = 0; i < block.size(); i += 2) out.push_back(block[i]);
  }
  return out;
}

std::vector<PlaybackStem> tone(double hz, double seconds) {
  const auto mono = sm::sine(hz, kRate, static_cast<std::size_t>(seconds * kRate));
  pcm_core::AudioBuffer b{pcm_core::ChannelLayout::stereo(), {}, 48000, false};
  for (float v : mono) b.samples.insert(b.samples.end(), {v, v});
  std::vector<PlaybackStem> out;
  out.push_back(PlaybackStem::create("drums", "drums", "Drums", std::nullopt, std::move(b)));
  return out;
}

SessionState at_speed(double speed, std::uint64_t length_ms) {
  SessionState s = session_for(length_ms);
  s.speed = speed;
  return s;
}

// The stems of a song keep their key and their level at practice speed.
TEST(PracticePlayback, TonesKeepTheirPitchAndLevelAtPracticeSpeed) {
  for (const double speed : {0.5, 0.75, 1.25, 1.5}) {
    for (const double hz : {65.0, 110.0, 440.0, 2000.0}) {
      Rig rig(fake(FakeDriver::manual));
      ASSERT_TRUE(rig.play(at_speed(speed, 10000), tone(hz, 10.0), 1));
      auto stream = rig.backend->wait_for_stream(1, 5s);
      ASSERT_TRUE(stream);
      const auto out = pump_left(*stream, static_cast<std::size_t>(2.5 * kRate));
      const auto from = static_cast<std::size_t>(0.5 * kRate);
      EXPECT_NEAR(sm::cents(sm::frequency(out, from, out.size(), kRate), hz), 0.0, 5.0) << hz << " Hz at " << speed;
      const auto window = static_cast<std::size_t>(std::max(0.05, 4.0 / hz) * kRate);
      EXPECT_LE(sm::level_swing_db(out, from, out.size(), window, 0.5 / std::sqrt(2.0)), 1.0)
          << hz << " Hz at " << speed;
    }
  }
}

drum_score::DrumScoreEvent hit_at(DrumKitPiece piece, std::uint64_t ms) {
  drum_score::DrumScoreEvent e;
  e.id = "h" + std::to_string(ms);
  e.piece = piece;
  e.timestampMs = ms;
  e.durationMs = 100;
  e.velocity = 110;
  return e;
}

// Hits 600 ms apart at 100 BPM (a click every 600 ms): far enough apart at
// 1.5x for every onset to stand on its own.
SessionState score_session(double speed, bool synth, bool click) {
  drum_score::DrumScore score;
  score.tempoBpm = 100.0F;
  score.durationMs = 6000;
  const DrumKitPiece pieces[] = {DrumKitPiece::kick, DrumKitPiece::snare, DrumKitPiece::closed_hat,
                                 DrumKitPiece::high_tom, DrumKitPiece::pedal_hat};
  for (std::uint64_t k = 0; k < 9; ++k) score.events.push_back(hit_at(pieces[k % 5], 300 + 600 * k));
  SessionState s;
  s.score = score;
  s.speed = speed;
  s.playbackPositionMs = 100;  // the onset detector needs a little before the first hit
  s.synthMuted = !synth;
  s.metronomeEnabled = click;
  s.metronomeVolume = 1.0F;
  return s;
}

// The synthesised score and the click are played at the practice tempo, not
// stretched: each hit sounds once, where the tempo puts it.
TEST(PracticePlayback, EveryHitAndClickIsHeardOnceWhereThePracticeTempoPutsIt) {
  for (const bool synth : {true, false}) {
    for (const double speed : {0.5, 0.75, 1.25, 1.5}) {
      Rig rig(fake(FakeDriver::manual));
      const SessionState session = score_session(speed, synth, !synth);
      rig.engine->set_score(*session.score, 1, session.revision, 6000);
      ASSERT_TRUE(rig.play(session, {}, 1));
      auto stream = rig.backend->wait_for_stream(1, 5s);
      ASSERT_TRUE(stream);
      // The first Play waits for the score's tracks from their own thread;
      // once they play, the output closes and a Play starts one afresh.
      for (int i = 0; i < 2000 && !(rig.report && rig.report->position_ms > 100); ++i) {
        (void)stream->pump(96);
        std::this_thread::sleep_for(1ms);
        rig.poll();
      }
      rig.engine->stop();
      ASSERT_TRUE(stream->wait_closed(5s));
      ASSERT_TRUE(rig.play(session, {}, 1));
      stream = rig.backend->wait_for_stream(2, 5s);
      ASSERT_TRUE(stream);
      const auto out = pump_left(*stream, static_cast<std::size_t>(5.1 / speed * kRate));
      std::vector<double> expected;
      // Up to 5.2 s of content: hits at 300, 900 .. 5100 ms, clicks at 600 .. 4800 ms.
      for (std::uint64_t k = 0; k < (synth ? 9U : 8U); ++k) {
        const double content_ms = synth ? 300.0 + 600.0 * static_cast<double>(k) : 600.0 * static_cast<double>(k + 1);
        expected.push_back((content_ms - 100.0) / 1000.0 / speed * kRate);
      }
      const auto found = sm::onsets(out, kRate);
      const char* what = synth ? "synth" : "click";

      ASSERT_EQ(found.size(), expected.size()) << what << " at " << speed;
      for (std::size_t k = 0; k < found.size(); ++k)
        EXPECT_NEAR(found[k], expected[k], 0.005 * kRate) << what << " at " << speed << ", hit " << k;
    }
  }
}

// A stem of 40 ms bursts on the beats of the score's click, on the left
// channel only; the click sounds on both, so the right channel is the click
// and left minus right the stretched stem. The stem stays with the click
// within the stretcher's own spread (inside each 25 ms sequence the content
// runs at its own pace).
TEST(PracticePlayback, StretchedStemsStayWithTheClick) {
  for (const double speed : {0.75, 1.25}) {
    SessionState session = score_session(speed, false, true);
    session.audioMetadata.emplace().durationMs = 6000;
    pcm_core::AudioBuffer beats{pcm_core::ChannelLayout::stereo(), std::vector<float>(2 * 6 * 48000, 0.0F), 48000, false};
    for (std::size_t beat = 0; beat < 10; ++beat) {
      for (std::size_t i = 0; i < 1920; ++i) {
        beats.samples[2 * (beat * 28800 + i)] = static_cast<float>(
            0.6 * std::exp(-static_cast<double>(i) / 480.0) * std::sin(2.0 * 3.14159265358979 * 700.0 * static_cast<double>(i) / kRate));
      }
    }
    const auto stems = [&] {
      std::vector<PlaybackStem> out;
      out.push_back(PlaybackStem::create("drums", "drums", "Drums", std::nullopt, beats));
      return out;
    };
    Rig rig(fake(FakeDriver::manual));
    rig.engine->set_score(*session.score, 1, session.revision, 6000);
    ASSERT_TRUE(rig.play(session, stems(), 1));
    auto stream = rig.backend->wait_for_stream(1, 5s);
    ASSERT_TRUE(stream);
    // The first Play waits for the click; once it plays, a fresh output starts at once.
    for (int i = 0; i < 2000 && !(rig.report && rig.report->position_ms > 100); ++i) {
      (void)stream->pump(96);
      std::this_thread::sleep_for(1ms);
      rig.poll();
    }
    rig.engine->stop();
    ASSERT_TRUE(stream->wait_closed(5s));
    ASSERT_TRUE(rig.play(session, stems(), 1));
    stream = rig.backend->wait_for_stream(2, 5s);
    ASSERT_TRUE(stream);
    std::vector<float> click, stem;
    while (click.size() < static_cast<std::size_t>(5.0 / speed * kRate)) {
      const auto block = as_floats(stream->pump(512));
      for (std::size_t i = 0; i < block.size(); i += 2) {
        click.push_back(block[i + 1]);
        stem.push_back(block[i] - block[i + 1]);
      }
    }
    const auto clicks = sm::onsets(click, kRate), bursts = sm::onsets(stem, kRate);
    ASSERT_EQ(clicks.size(), 8U) << speed;
    ASSERT_EQ(bursts.size(), clicks.size()) << speed;
    for (std::size_t k = 0; k < clicks.size(); ++k)
      EXPECT_NEAR(bursts[k], clicks[k], (std::fabs(1.0 - speed) * 9.5 + 3.0) / 1000.0 * kRate) << speed << ", beat " << k;
  }
}

// A -6 dBFS tone through every transport change: nothing steps from one
// sample to the next by more than twice the tone's own steepest step.
TEST(PracticePlayback, PauseResumeSeekAndSpeedChangesDoNotClick) {
  Rig rig(fake(FakeDriver::manual));
  SessionState session = at_speed(1.0, 20000);
  ASSERT_TRUE(rig.play(session, tone(440.0, 20.0), 1));
  auto stream = rig.backend->wait_for_stream(1, 5s);
  ASSERT_TRUE(stream);
  std::vector<float> heard;
  const auto play_on = [&](double seconds) {
    const auto more = pump_left(*stream, static_cast<std::size_t>(seconds * kRate));
    heard.insert(heard.end(), more.begin(), more.end());
  };
  // Pumps while the playback thread takes the request in, until `done`.
  const auto play_until = [&](auto done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      play_on(0.002);
      std::this_thread::sleep_for(1ms);
      rig.poll();
    }
    play_on(0.05);
  };
  play_on(0.3);
  session.speed = 0.75;
  rig.engine->update_session(session);
  play_until([&] { return rig.report && rig.report->position_ms > 600; });
  play_on(0.3);
  rig.engine->pause(session);
  play_until([&] { return heard.back() == 0.0F; });
  session.playbackPositionMs = 5000;
  ASSERT_TRUE(rig.play(session, tone(440.0, 20.0), 1));
  play_on(0.3);
  rig.engine->seek(9000, 20000);
  play_until([&] { return rig.report && rig.report->position_ms > 9100; });
  session.speed = 1.0;
  rig.engine->update_session(session);
  play_on(0.5);
  rig.engine->stop();
  play_until([&] { return heard.back() == 0.0F; });

  const double limit = 2.0 * sm::sine_slope(0.5, 440.0, kRate);
  EXPECT_LE(sm::largest_step(heard, 0, heard.size()), limit);

  EXPECT_GT(sm::rms(heard, 0, heard.size()), 0.2);  // it did play
}

}  // namespace
