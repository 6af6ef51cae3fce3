// The playback engine on the fake output layer: the time from Play to the
// playback stream's first callback (the thread's message, the track list,
// the output worker's open, the render program build, the stream start),
// and the cost of one device callback of the playing session, 512 stereo
// frames at 48 kHz, as a fraction of the block's real-time budget.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "device_core/fake_backend.hpp"
#include "engine/domain/demo.hpp"
#include "engine/infra/playback/engine.hpp"
#include "mean_time_reporter.hpp"
#include "playback_core/output_session.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 512;
constexpr double kBudget = static_cast<double>(kBlock) / kRate;

class NoScheduler final : public device_core::realtime::Scheduler {
 public:
  std::expected<device_core::realtime::Promotion, std::string> promote(const device_core::realtime::ThreadIdentity&,
                                                                       std::uint32_t, std::uint32_t) override {
    return std::unexpected(std::string("not in the bench"));
  }
  std::expected<void, std::string> demote(const device_core::realtime::Promotion&) override { return {}; }
};

std::shared_ptr<device_core::FakeBackend> fake_layer(device_core::FakeDriver driver) {
  auto backend = std::make_shared<device_core::FakeBackend>();
  device_core::FakeDevice d;
  d.name = "fake out";
  d.driver = driver;
  backend->add_device(d);
  backend->set_default_device("fake out");
  return backend;
}

engine::infra::playback::PlaybackStem tone_stem(std::size_t frames) {
  pcm_core::AudioBuffer b;
  b.layout = pcm_core::ChannelLayout::stereo();
  b.sample_rate = kRate;
  b.samples.resize(2 * frames);
  for (std::size_t i = 0; i < b.samples.size(); ++i) b.samples[i] = static_cast<float>(i % 200) / 400.0F - 0.25F;
  return engine::infra::playback::PlaybackStem::create("drums", "drums", "Drums", std::nullopt, std::move(b));
}

// Play on a paced fake device until the playback stream's first callback.
void BM_PlayToFirstCallback(benchmark::State& state) {
  auto backend = fake_layer(device_core::FakeDriver::paced);
  engine::infra::playback::PlaybackEngine engine(device_core::OutputEnvironment{backend, std::make_shared<NoScheduler>()});
  engine.start([] {});
  for (int i = 0; i < 1000 && engine.sample_rate() == 44100; ++i) std::this_thread::sleep_for(1ms);
  engine::domain::SessionState session;
  session.score = engine::domain::demo::demo_groove();
  const std::uint64_t length = engine::infra::playback::play_length_ms(session);
  engine.set_score(*session.score, 1, session.revision, length);
  std::vector<engine::infra::playback::PlaybackStem> stems;
  stems.push_back(tone_stem(static_cast<std::size_t>(length) * kRate / 1000));
  for (auto _ : state) {
    const std::size_t index = backend->streams().size();
    const auto began = std::chrono::steady_clock::now();
    engine.play(session, nullptr, stems, 1);
    auto stream = backend->wait_for_stream(index, 10s);
    if (!stream || !stream->wait_for_callbacks(1, 10s)) {
      state.SkipWithError("the playback stream never called back");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    // Stopped, so the next Play starts a session again; the score tracks stay cached.
    engine.stop();
    if (!stream->wait_closed(10s)) {
      state.SkipWithError("the playback stream did not close");
      return;
    }
  }
}
BENCHMARK(BM_PlayToFirstCallback)->UseManualTime()->Iterations(50);

// One device callback of a playing session: three tracks (a stem, the synth,
// the click) through the studio renderer, the callback buffer and the format
// conversion, driven by hand through the fake layer's callback entry. No
// real-time request: a device driven this fast is judged not real time.
void BM_SessionCallback(benchmark::State& state) {
  namespace synthesis = engine::infra::audio::synthesis;
  auto backend = fake_layer(device_core::FakeDriver::manual);
  const auto score = engine::domain::demo::demo_groove();
  const std::size_t frames = static_cast<std::size_t>(score.durationMs) * kRate / 1000;
  std::vector<playback_core::PlaybackTrack> tracks;
  tracks.push_back({std::string("drums"), engine::infra::playback::stems::share_buffer(tone_stem(frames).audio)});
  auto synth = synthesis::render_score(score, kRate);
  auto click = synthesis::render_click_track(score, score.durationMs, kRate);
  if (!synth || !click) {
    state.SkipWithError("the score could not be rendered");
    return;
  }
  tracks.push_back({std::string("synth"), engine::infra::playback::stems::share_buffer(std::move(*synth))});
  tracks.push_back({std::string("click"), engine::infra::playback::stems::share_buffer(std::move(*click))});
  playback_core::MixState mix;
  mix.track_gains = {0.8F, 0.9F, 0.65F};
  mix.playing = true;
  mix.loop_frames = playback_core::FrameRegion{0, frames};  // plays on without ending
  auto session = playback_core::OutputSession::start({backend, std::make_shared<NoScheduler>()},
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
    if (name.rfind("BM_SessionCallback", 0) == 0) {
      std::printf("session callback, stem + synth + click, 512 frames at 48 kHz: %.2f us, %.3f%% of the %.3f ms budget "
                  "(goal under 1%%)\n",
                  s * 1e6, 100.0 * s / kBudget, kBudget * 1e3);
    }
  }
  return 0;
}
