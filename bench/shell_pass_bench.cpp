// CPU time of one headless UI pass of the real application object (real
// worker, playback on the fake audio device) drawn by the program's root
// view: with the start screen, with the processing overlay over a held
// transcription, and with the empty workspace; the pointer moves every frame.
// Each is printed against the 0.5 ms goal.

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <stdlib.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "app_state/app_state.hpp"
#include "app_views/root.hpp"
#include "codec_core/encode.hpp"
#include "device_core/fake_backend.hpp"
#include "drum_render.hpp"
#include "gui_core/headless.hpp"
#include "mean_time_reporter.hpp"
#include "no_scheduler.hpp"

namespace {

namespace fs = std::filesystem;
using app::state::AppState;
constexpr double kGoalSeconds = 0.5e-3;

// The worker's repaint after its first event waits here while held, so that
// the transcription stays in flight as long as the benchmark runs.
struct WorkerGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool hold = false;
  bool held = false;
  void repaint() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::unique_lock lock(mutex);
    if (!hold || std::string_view(name) != "tamborix-worker") return;
    held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return !hold; });
  }
  void wait_held() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return held; });
  }
  void release() {
    const std::lock_guard lock(mutex);
    hold = false;
    changed.notify_all();
  }
};

enum class Scene { start_screen, processing, empty_workspace };

struct Program {
  fs::path dir;
  gui_core::Context ctx;
  gui_core::headless::Script script{ctx, 1.0, 1.0 / 60.0, {1420, 880}};
  std::shared_ptr<WorkerGate> gate = std::make_shared<WorkerGate>();
  std::unique_ptr<AppState> app;

  explicit Program(Scene scene) {
    char folder[] = "/tmp/tamborix-shell-bench-XXXXXX";
    dir = ::mkdtemp(folder);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("TAMBORIX_HTDEMUCS_ORT_MODEL_PATH", (dir / "no-model.onnx").c_str(), 1);
    auto backend = std::make_shared<device_core::FakeBackend>(std::make_shared<device_core::ManualClock>());
    device_core::FakeDevice device;
    device.name = "fake out";
    backend->add_device(std::move(device));
    backend->set_default_device("fake out");
    app::state::AppServices services;
    services.root_view = app::views::show_root;
    services.audio_output = device_core::OutputEnvironment{backend, std::make_shared<bench::NoScheduler>()};
    app = std::make_unique<AppState>(ctx, [g = gate] { g->repaint(); }, std::nullopt, std::move(services));
    settle();
    if (scene == Scene::empty_workspace) frame({gui_core::headless::key(gui_core::Key::Escape)});
    if (scene == Scene::processing) {
      const fs::path song = dir / "song.wav";
      (void)codec_core::encode::write_wav_file(song, drum_render::render_score(drum_render::groove(120.0F, 4)).audio);
      gate->hold = true;
      app->open_path(song.string());
      gate->wait_held();
    }
    settle();
  }
  ~Program() {
    gate->release();
    app.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Fonts baked, entrances over, per-id records in place.
  void settle() {
    for (int i = 0; i < 60; ++i) {
      frame({});
      (void)ctx.wait_for_fonts();
    }
  }
  gui_core::FrameOutput frame(std::vector<gui_core::Event> events) {
    return script.frame(std::move(events), [&](gui_core::Context& c) { app->logic(c); },
                        [&](gui_core::Ui& ui) { app->ui(ui); });
  }
};

void run(benchmark::State& state, Scene scene) {
  Program program(scene);
  float x = 0.0F;
  std::size_t passes = 0;
  for (auto _ : state) {
    x = x > 1300.0F ? 40.0F : x + 37.0F;
    passes += program.frame({gui_core::headless::move({x, 120.0F + x / 3.0F})}).passes;
  }
  // One pass a frame, unless a view asked for a sizing pass.
  state.counters["passes_per_frame"] = static_cast<double>(passes) / static_cast<double>(state.iterations());
}

void BM_StartScreen(benchmark::State& state) { run(state, Scene::start_screen); }
void BM_ProcessingOverlay(benchmark::State& state) { run(state, Scene::processing); }
void BM_EmptyWorkspace(benchmark::State& state) { run(state, Scene::empty_workspace); }
BENCHMARK(BM_StartScreen)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_ProcessingOverlay)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_EmptyWorkspace)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const auto& [name, cpu] : reporter.cpu_seconds) {
    std::printf("\n%s: %.3f ms CPU per frame of one pass (%.3f ms wall), %.2f of the 0.5 ms goal\n", name.c_str(),
                cpu * 1e3, reporter.seconds[name] * 1e3, cpu / kGoalSeconds);
  }
  return 0;
}
