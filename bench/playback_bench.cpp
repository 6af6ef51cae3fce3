// The playback engine on the fake output layer: the time from Play to the
// playback stream's first callback (the thread's message, the track list,
// the output worker's open, the render program build, the stream start);
// the cost of one device callback of the playing session, 512 stereo frames
// at 48 kHz, as a fraction of the block's real-time budget; the time from a
// resuming Play to sound with three four-minute stems; and, on a paced
// device, what an edit of a four-minute score does to the transport: the
// longest gap between position reports and how soon a Pause is taken in.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "device_core/fake_backend.hpp"
#include "engine/infra/audio/synthesis.hpp"
#include "engine/infra/playback/engine.hpp"
#include "mean_time_reporter.hpp"
#include "playback_core/output_session.hpp"
#include "practice_material.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using engine::infra::playback::PlaybackEngine;
using engine::infra::playback::PlaybackStem;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 512;
constexpr double kBudget = static_cast<double>(kBlock) / kRate;

std::shared_ptr<device_core::FakeBackend> fake_layer(device_core::FakeDriver driver) {
  auto backend = std::make_shared<device_core::FakeBackend>();
  device_core::FakeDevice d;
  d.name = "fake out";
  d.driver = driver;
  backend->add_device(d);
  backend->set_default_device("fake out");
  return backend;
}

PlaybackStem tone_stem(const char* id, double hz, std::size_t frames) {
  return PlaybackStem::create(id, id, id, std::nullopt, bench::tone_buffer(hz, frames));
}

std::unique_ptr<PlaybackEngine> started_engine(const std::shared_ptr<device_core::FakeBackend>& backend) {
  auto engine = std::make_unique<PlaybackEngine>(
      device_core::OutputEnvironment{backend, std::make_shared<bench::NoScheduler>()});
  engine->start([] {});
  for (int i = 0; i < 1000 && engine->sample_rate() == 44100; ++i) std::this_thread::sleep_for(1ms);
  return engine;
}

bool sounds(const std::vector<std::byte>& bytes) {
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  for (float v : samples)
    if (v != 0.0F) return true;
  return false;
}

// Play on a paced fake device until the playback stream's first callback.
void BM_PlayToFirstCallback(benchmark::State& state) {
  auto backend = fake_layer(device_core::FakeDriver::paced);
  auto engine = started_engine(backend);
  engine::domain::SessionState session;
  session.score = engine::domain::demo::demo_groove();
  const std::uint64_t length = engine::infra::playback::play_length_ms(session);
  engine->set_score(*session.score, 1, session.revision, length);
  std::vector<PlaybackStem> stems;
  stems.push_back(tone_stem("drums", 110, static_cast<std::size_t>(length) * kRate / 1000));
  for (auto _ : state) {
    const std::size_t index = backend->streams().size();
    const auto began = Clock::now();
    engine->play(session, nullptr, stems, 1);
    auto stream = backend->wait_for_stream(index, 10s);
    if (!stream || !stream->wait_for_callbacks(1, 10s)) {
      state.SkipWithError("the playback stream never called back");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - began).count());
    // Stopped, so the next Play starts a session again; the score tracks stay cached.
    engine->stop();
    if (!stream->wait_closed(10s)) {
      state.SkipWithError("the playback stream did not close");
      return;
    }
  }
}
BENCHMARK(BM_PlayToFirstCallback)->UseManualTime()->Iterations(50);

// A resuming Play on the same three four-minute stems, from the call to the
// first sound the device is given: the device is pumped a millisecond at a
// time meanwhile.
void BM_ResumeToSound(benchmark::State& state) {
  auto backend = fake_layer(device_core::FakeDriver::manual);
  auto engine = started_engine(backend);
  constexpr std::size_t kFrames = 4 * 60 * kRate;
  std::vector<PlaybackStem> stems;
  stems.push_back(tone_stem("drums", 110, kFrames));
  stems.push_back(tone_stem("bass", 55, kFrames));
  stems.push_back(tone_stem("other", 220, kFrames));
  engine::domain::SessionState session;
  session.audioMetadata.emplace().durationMs = 240000;
  engine->play(session, nullptr, stems, 1);
  auto stream = backend->wait_for_stream(1, 10s);
  if (!stream) {
    state.SkipWithError("the playback stream did not start");
    return;
  }
  for (int i = 0; i < 1000 && !sounds(stream->pump(480)); ++i) std::this_thread::sleep_for(1ms);
  const auto pump_until_silent = [&] {
    for (int i = 0; i < 100000 && sounds(stream->pump(48)); ++i) std::this_thread::sleep_for(50us);
  };
  for (auto _ : state) {
    engine->pause(session);
    pump_until_silent();
    session.playbackPositionMs = (session.playbackPositionMs + 7000) % 200000;
    const auto began = Clock::now();
    engine->play(session, nullptr, stems, 1);
    for (int i = 0; i < 200000 && !sounds(stream->pump(48)); ++i) std::this_thread::sleep_for(50us);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - began).count());
  }
}
BENCHMARK(BM_ResumeToSound)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// One device callback of a playing session: three tracks (a stem, the synth,
// the click) through the studio renderer, the callback buffer and the format
// conversion, driven by hand through the fake layer's callback entry. No
// real-time request: a device driven this fast is judged not real time.
void BM_SessionCallback(benchmark::State& state) {
  namespace synthesis = engine::infra::audio::synthesis;
  auto backend = fake_layer(device_core::FakeDriver::manual);
  const auto score = engine::domain::demo::demo_groove();
  const std::size_t frames = static_cast<std::size_t>(score.durationMs) * kRate / 1000;
  auto synth = synthesis::score_voices(score, kRate);
  auto click = synthesis::click_voices(score, score.durationMs, kRate);
  if (!synth || !click) {
    state.SkipWithError("the score could not be rendered");
    return;
  }
  std::vector<playback_core::PlaybackTrack> tracks;
  tracks.push_back({std::string("drums"), engine::infra::playback::stems::share_buffer(bench::tone_buffer(110, frames))});
  tracks.push_back({std::string("synth"), nullptr, std::move(*synth)});
  tracks.push_back({std::string("click"), nullptr, std::move(*click)});
  playback_core::MixState mix;
  mix.track_gains = {0.8F, 0.9F, 0.65F};
  mix.playing = true;
  mix.loop_frames = playback_core::FrameRegion{0, frames};  // plays on without ending
  auto session = playback_core::OutputSession::start({backend, std::make_shared<bench::NoScheduler>()},
                                                     {std::nullopt, std::nullopt, kBlock, false}, std::move(tracks), mix, 0);
  if (!session) {
    state.SkipWithError("the session did not start");
    return;
  }
  auto stream = backend->wait_for_stream(0, 10s);
  for (auto _ : state) benchmark::DoNotOptimize(stream->pump(kBlock));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBlock));
}
BENCHMARK(BM_SessionCallback)->MinTime(0.5)->UseRealTime();

struct EditFigures {
  double first_play_to_moving_ms = -1;
  double longest_report_gap_before_ms = -1;  // a second without an edit, for the machine's own jitter
  double longest_report_gap_ms = -1;
  double pause_answered_ms = -1;
};

// Repaints of the playback thread, with their times.
struct Repaints {
  std::mutex mutex;
  std::vector<Clock::time_point> at;
  std::optional<Clock::time_point> first_after(Clock::time_point since) {
    const std::lock_guard lock(mutex);
    for (const auto& t : at)
      if (t > since) return t;
    return std::nullopt;
  }
};

// A four-minute score and its song play on a paced device (one block per
// 10.7 ms); an edit is posted the way the application posts it (the score,
// then Play with the new revision); then another edit and at once a Pause.
EditFigures edit_during_playback() {
  EditFigures figures;
  auto backend = fake_layer(device_core::FakeDriver::paced);
  auto repaints = std::make_shared<Repaints>();
  PlaybackEngine engine(device_core::OutputEnvironment{backend, std::make_shared<bench::NoScheduler>()});
  engine.start([repaints] {
    const std::lock_guard lock(repaints->mutex);
    repaints->at.push_back(Clock::now());
  });
  for (int i = 0; i < 1000 && engine.sample_rate() == 44100; ++i) std::this_thread::sleep_for(1ms);
  engine::domain::SessionState session;
  session.score = bench::long_score();
  session.revision = 1;
  session.audioMetadata.emplace().durationMs = session.score->durationMs;
  const auto song = pcm_core::share(bench::tone_buffer(110, session.score->durationMs * kRate / 1000, 0.1F));
  const std::uint64_t length = engine::infra::playback::play_length_ms(session);
  engine.set_score(*session.score, 1, 1, length);
  const auto began = Clock::now();
  engine.play(session, song, {}, 1);
  for (;;) {
    auto [report, error] = engine.poll_status();
    if (report && report->playing && report->position_ms > 50) break;
    if (Clock::now() - began > 30s) return figures;
    std::this_thread::sleep_for(1ms);
  }
  figures.first_play_to_moving_ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();

  // Position reports with and without an edit: the longest stretch without a new position.
  const auto longest_gap = [&](std::chrono::milliseconds watch, auto edit) {
    std::optional<std::uint64_t> last;
    auto last_change = Clock::now();
    double gap = 0.0;
    const auto until = Clock::now() + watch;
    bool edited = false;
    while (Clock::now() < until) {
      if (!edited && Clock::now() > until - watch + 100ms) {
        edit();
        edited = true;
      }
      auto [report, error] = engine.poll_status();
      const auto now = Clock::now();
      if (report && report->position_ms != last) {
        if (last) gap = std::max(gap, std::chrono::duration<double, std::milli>(now - last_change).count());
        last = report->position_ms;
        last_change = now;
      }
      std::this_thread::sleep_for(1ms);
    }
    return gap;
  };
  figures.longest_report_gap_before_ms = longest_gap(1000ms, [] {});
  figures.longest_report_gap_ms = longest_gap(3000ms, [&] {
    session.score->events[session.score->events.size() / 2].velocity = 40;
    session.revision = 2;
    engine.set_score(*session.score, 1, 2, length);
    engine.play(session, song, {}, 1);
  });

  // Another edit, then a Pause at once: how soon the playback thread has taken it in.
  session.score->events[session.score->events.size() / 3].velocity = 50;
  session.revision = 3;
  engine.set_score(*session.score, 1, 3, length);
  engine.play(session, song, {}, 1);
  const auto paused = Clock::now();
  engine.pause(session);
  std::optional<Clock::time_point> answered;
  while (!(answered = repaints->first_after(paused)) && Clock::now() - paused < 30s) std::this_thread::sleep_for(1ms);
  if (answered) figures.pause_answered_ms = std::chrono::duration<double, std::milli>(*answered - paused).count();
  engine.stop();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const auto& [name, s] : reporter.seconds) {
    if (name.rfind("BM_PlayToFirstCallback", 0) == 0) {
      std::printf("\nPlay to first callback on the fake layer: %.2f ms (goal under 100 ms)\n", s * 1e3);
    }
    if (name.rfind("BM_ResumeToSound", 0) == 0) {
      std::printf("resuming Play to sound, three four-minute stems: %.2f ms (goal under 20 ms)\n", s * 1e3);
    }
    if (name.rfind("BM_SessionCallback", 0) == 0) {
      std::printf("session callback, stem + synth + click, 512 frames at 48 kHz: %.2f us, %.3f%% of the %.3f ms budget "
                  "(goal under 1%%)\n",
                  s * 1e6, 100.0 * s / kBudget, kBudget * 1e3);
    }
  }
  const EditFigures edit = edit_during_playback();
  std::printf("four-minute score and its song on a paced device:\n"
              "  first Play to a moving position: %.0f ms\n"
              "  longest gap between position reports without an edit: %.1f ms\n"
              "  longest gap between position reports across an edit: %.1f ms (goal under 30 ms)\n"
              "  Pause after an edit taken in by the playback thread: %.1f ms (goal under 30 ms, with the 5 ms fade)\n",
              edit.first_play_to_moving_ms, edit.longest_report_gap_before_ms, edit.longest_report_gap_ms,
              edit.pause_answered_ms);
  return 0;
}
