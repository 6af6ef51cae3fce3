// The score view on a 10-minute score of 5,000 hits: the CPU time of one
// headless pass with the layout cached (goal 1 ms) and with the layout made
// again in the pass, and one edit from its command to the score installed
// and posted to the playback thread (goal 2 ms), on the real application
// object with the playback engine on the fake audio device.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "app_state/app_state.hpp"
#include "app_views/score/view.hpp"
#include "arvel_kit/fonts.hpp"
#include "device_core/fake_backend.hpp"
#include "gui_core/headless.hpp"
#include "mean_time_reporter.hpp"
#include "no_scheduler.hpp"

namespace {

using drum_score::DrumKitPiece;
using gui_core::Ui;

// Both goals are in seconds, like the reporter's CPU times that main divides by them.
constexpr double kPassGoal = 1.0e-3;
constexpr double kEditGoal = 2.0e-3;

// Ten minutes at 120 BPM: a hit every 120 ms, hats over kick and snare.
drum_score::DrumScore long_score() {
  drum_score::DrumScore s;
  s.title = "Ten Minutes";
  s.tempoBpm = 120.0F;
  s.durationMs = 600000;
  constexpr std::array<DrumKitPiece, 4> pieces{DrumKitPiece::closed_hat, DrumKitPiece::kick, DrumKitPiece::closed_hat,
                                               DrumKitPiece::snare};
  // The last hit falls at 4999 * 120 = 599,880 ms, inside the 600,000 ms duration. Ids follow the
  // index, so the benchmarks below can name hits directly: h2500 is the closed hat at 300,000 ms.
  for (std::uint64_t i = 0; i < 5000; ++i) {
    drum_score::DrumScoreEvent e;
    e.id = "h" + std::to_string(i);
    e.timestampMs = i * 120;
    e.piece = pieces[i % pieces.size()];
    // Velocities cycle from 60 to 119, which fits the 8-bit field.
    e.velocity = static_cast<std::uint8_t>(60 + i % 60);
    s.events.push_back(std::move(e));
  }
  drum_score::normalize(s);
  return s;
}

// Everything one score pass needs, kept alive between passes so that the context and view state
// carry over. The context is declared before the script because members are initialised in that
// order and the script is built from it.
struct Page {
  gui_core::Context ctx;
  gui_core::headless::Script script{ctx, 1.0, 1.0 / 60.0, {1420, 880}};
  engine::domain::SessionState session;
  std::vector<std::string> recent;
  app::state::UiState view;

  Page() {
    (void)arvel_kit::fonts::install(ctx);
    (void)arvel_kit::fonts::register_music_font(ctx);
    (void)ctx.wait_for_fonts();
    session.score = long_score();
    session.playbackPositionMs = 200000;
    // These hits lie at 144,120 to 144,360 ms, well before the playback position of 200,000 ms.
    view.selection = {"h1201", "h1202", "h1203"};
  }
  // The model and command list are made anew for each pass. Commands the view emits are dropped,
  // so none of them is applied to the session.
  void pass(Ui& ui) {
    app::state::ViewModel model{.project = session, .recent_files = recent};
    app::state::CommandList out;
    app::views::score::show(ui, model, view, out);
  }
  // Must run before the timed loop. The first passes let the view ask for what it needs, the wait
  // lets font work finish, and the last pass draws with the finished fonts, so that first-use
  // costs stay out of the measurement.
  void warm() {
    for (int i = 0; i < 5; ++i) script.idle([&](Ui& ui) { pass(ui); });
    (void)ctx.wait_for_fonts();
    script.idle([&](Ui& ui) { pass(ui); });
  }
};

void BM_ScorePassCachedLayout(benchmark::State& state) {
  Page page;
  page.warm();
  float x = 0.0F;
  for (auto _ : state) {
    // Moves the pointer on each frame and wraps it below 1400: after 1369 comes 1406, which
    // becomes 6. The session is left alone, so its revision stays the same and the layout can be
    // reused.
    x = std::fmod(x + 37.0F, 1400.0F);
    page.script.frame({gui_core::headless::move({x, 300.0F})}, [&](Ui& ui) { page.pass(ui); });
  }
}
BENCHMARK(BM_ScorePassCachedLayout)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// Only the revision changes, not the hits, so each round lays out the same score.
void BM_ScorePassRebuiltLayout(benchmark::State& state) {
  Page page;
  page.warm();
  for (auto _ : state) {
    ++page.session.revision;  // what an edit does
    page.script.idle([&](Ui& ui) { page.pass(ui); });
  }
}
BENCHMARK(BM_ScorePassRebuiltLayout)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_EditToPostedScore(benchmark::State& state) {
  gui_core::Context ctx;
  auto backend = std::make_shared<device_core::FakeBackend>(std::make_shared<device_core::ManualClock>());
  device_core::FakeDevice device;
  device.name = "fake out";
  backend->add_device(std::move(device));
  // The name must match the device added above.
  backend->set_default_device("fake out");
  app::state::AppServices services;
  // The benchmark sends its commands directly, so the root view draws nothing and returns none.
  services.root_view = [](Ui&, const app::state::ViewModel&, app::state::UiState&) { return app::state::CommandList{}; };
  services.audio_output = device_core::OutputEnvironment{backend, std::make_shared<bench::NoScheduler>()};
  app::state::AppState app(ctx, [] {}, std::nullopt, std::move(services));
  app.session_mut().score = long_score();
  std::int64_t delta = 10;
  for (auto _ : state) {
    app.run_commands({app::state::Command{app::state::Command::NudgeHits{{"h2500"}, delta}}});
    // The sign flips each round, so the hit moves from 300,000 to 300,010 ms and back. Every
    // command is a real change, yet the score doesn't drift however many rounds are run.
    delta = -delta;
  }
  // Shows how long the undo list was when the timing ended, since edits are measured with their
  // history in place.
  state.counters["undo_steps"] = static_cast<double>(app.history().undo.size());
}
BENCHMARK(BM_EditToPostedScore)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Looks up the exact name, unlike a prefix search, and gives 0 for a benchmark that was filtered
  // out.
  const auto cpu = [&](const char* name) {
    const auto it = reporter.cpu_seconds.find(name);
    return it == reporter.cpu_seconds.end() ? 0.0 : it->second;
  };
  // The suffix comes from MinTime(1.0) at the registration; changing the time there without
  // changing these names would make the lookup give 0.
  const double cached = cpu("BM_ScorePassCachedLayout/min_time:1.000");
  const double rebuilt = cpu("BM_ScorePassRebuiltLayout/min_time:1.000");
  const double edit = cpu("BM_EditToPostedScore/min_time:1.000");
  std::printf("\nScore of 5,000 hits over 10 minutes\n");
  std::printf("  pass, layout cached:  %.3f ms CPU, %.2f of the 1 ms goal\n", cached * 1e3, cached / kPassGoal);
  std::printf("  pass, layout rebuilt: %.3f ms CPU, %.1fx the cached pass\n", rebuilt * 1e3,
              cached > 0 ? rebuilt / cached : 0.0);
  std::printf("  edit to posted score: %.3f ms CPU, %.2f of the 2 ms goal\n", edit * 1e3, edit / kEditGoal);
  return 0;
}
