// The kit gallery's frame cost on a headless context (CPU time per pass,
// tessellation included), and the gallery window's start-up to its first
// presented frame when an X display is at hand (run under xvfb-run).

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "gallery_view.hpp"
#include "gui_core/headless.hpp"
#include "gui_core/shell.hpp"

namespace {

void BM_GalleryHeadlessPass(benchmark::State& state) {
  gui_core::Context ctx;
  gui_core::headless::Script script{ctx, 1.0, 1.0 / 60.0, {1420, 880}};
  arvel_gallery::GalleryState gallery;
  // Warm up: theme installed, memory records in place.
  for (int i = 0; i < 3; ++i) script.idle([&](gui_core::Ui& ui) { arvel_gallery::draw(ui, gallery); });
  std::size_t passes = 0;
  for (auto _ : state) {
    const auto out = script.frame({gui_core::headless::move({700, 300})},
                                  [&](gui_core::Ui& ui) { arvel_gallery::draw(ui, gallery); });
    passes += out.passes;
  }
  state.counters["passes"] = benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GalleryHeadlessPass)->Unit(benchmark::kMicrosecond);

void BM_GalleryStartupToFirstFrame(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display (run under xvfb-run)");
    return;
  }
  double atlas = 0.0;
  double first = 0.0;
  for (auto _ : state) {
    gui_core::ShellOptions o;
    o.watch_desktop_theme = false;
    o.context.font_files.emplace_back(gui_core::FontFamily::Proportional,
                                      "/usr/share/fonts/opentype/inter/Inter-Regular.otf");
    auto shell = gui_core::Shell::open(o);
    if (!shell) {
      state.SkipWithError(shell.error().message().c_str());
      return;
    }
    arvel_gallery::GalleryState gallery;
    gui_core::Shell& s = **shell;
    auto ran = s.run([&](gui_core::Ui& ui) {
      arvel_gallery::draw(ui, gallery);
      s.stop();  // one frame is enough
    });
    benchmark::DoNotOptimize(ran);
    atlas += s.timings().font_atlas_seconds;
    first += s.timings().first_present_seconds;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["first_frame_ms"] = first / n * 1000.0;
  state.counters["font_atlas_ms"] = atlas / n * 1000.0;
  state.counters["font_atlas_share"] = first > 0.0 ? atlas / first : 0.0;
}
BENCHMARK(BM_GalleryStartupToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
