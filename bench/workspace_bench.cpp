// The workspace around the score (transport bar, waveform dock, score header
// with the hit bar, groove grid, mixer dock), alone and as the whole window
// with the score view, on the real application object with a 10-minute song
// and a 5,000-hit score, headless at 1420 x 880: CPU per UI pass with the
// pointer moving over the grid, against the 2 ms goal; and while playing the
// whole window on a fake audio device paced by the clock, the frames the
// application asks for per second (its position is published every 24 ms)
// and the CPU of each of those frames.

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "app_state/app_state.hpp"
#include "app_state/catalog.hpp"
#include "app_views/root.hpp"
#include "app_views/workspace/grid.hpp"
#include "app_views/workspace/hit_details.hpp"
#include "app_views/workspace/mixer.hpp"
#include "app_views/workspace/toolbar.hpp"
#include "app_views/workspace/waveform.hpp"
#include "device_core/fake_backend.hpp"
#include "gui_core/headless.hpp"
#include "mean_time_reporter.hpp"
#include "no_scheduler.hpp"

namespace {

namespace fs = std::filesystem;
namespace views = app::views;
using app::state::Command;
using gui_core::Rect;
using gui_core::Ui;
using gui_core::Vec2;

// Used only to print each result as a share of the goal: 3 ms prints as 1.50, and a slow result
// does not fail the run.
constexpr double kGoalSeconds = 2.0e-3;
// Turns requests per second into requests per publication: about 41.7 a second times 0.024 prints
// as 1.00.
constexpr double kPublishSeconds = 0.024;
constexpr Vec2 kScreen{1420, 880};
constexpr std::uint64_t kSongMs = 600'000;
constexpr std::size_t kHits = 5000;

// Counts the calling thread alone, so work on other threads is not in the figures, nor is the time
// this thread spends blocked in a wait. Meaningful only as the difference of two readings.
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Wakes the frame pump when a thread asks for a repaint.
struct Repaints {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t count = 0;
  void operator()() {
    const std::lock_guard lock(mutex);
    // Raised under the lock and before the notification, so a waiter that has just tested the
    // count cannot miss the change.
    ++count;
    changed.notify_all();
  }
  // True as soon as the count has passed `seen`, at once if it already has; false when `limit`
  // runs out first. Spurious wake-ups are absorbed by the predicate.
  bool wait_after(std::uint64_t seen, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return count > seen; });
  }
};

// A selection to put in place on the next pass: the hit bar instead of the card.
std::optional<app::state::Selection> g_select;
// Written by BM_WorkspacePass under the benchmark's full name and read in main. When the library
// repeats a run with more iterations, the later value replaces the earlier.
std::map<std::string, double> g_passes_per_frame;
// The whole window (title bar, score view, status bar) instead of the docks alone.
bool g_whole_window = false;

app::state::CommandList workspace(Ui& ui, const app::state::ViewModel& model, app::state::UiState& view);

// Installed as the application's root view, so the globals above decide what the next pass draws
// without going through the application.
app::state::CommandList root(Ui& ui, const app::state::ViewModel& model, app::state::UiState& view) {
  // Taken once and then cleared, so later passes keep whatever selection the view holds. A present
  // but empty selection still counts: it clears the one left by an earlier benchmark.
  if (g_select) view.selection = *std::exchange(g_select, std::nullopt);
  view.start_screen = false;
  return g_whole_window ? views::show_root(ui, model, view) : workspace(ui, model, view);
}

// The workspace's panes in the page's proportions.
app::state::CommandList workspace(Ui& ui, const app::state::ViewModel& model, app::state::UiState& view) {
  app::state::CommandList out;
  const arvel_kit::i18n::Catalog catalog = app::state::app_catalog(model.language);
  const arvel_kit::Theme theme = arvel_kit::theme::for_ui(ui);
  // The width serves as an x coordinate, which assumes a rectangle starting at x = 0. For a full
  // 1420 x 880 one the grid spans x 12 to 1040 and y 520 to 840, and the mixer x 1054 to 1398.
  const Rect s = ui.max_rect();
  const float w = s.width();
  ui.child({{12, 52}, {w - 12, 98}}, [&](Ui& c) { views::workspace::toolbar::show(c, model, theme, out); });
  ui.child({{12, 106}, {w - 12, 196}}, [&](Ui& c) { views::workspace::waveform::show(c, model, view.loop_anchor, out); });
  ui.child({{12, 204}, {w - 12, 240}}, [&](Ui& c) {
    // Needs a score in the project; Desk sets one before its first frame.
    const auto& score = *model.project.score;
    const std::vector<drum_score::DrumScoreEvent> hits = views::workspace::inspector::selected_hits(score, view.selection);
    // Leaves this pane only: the grid and the mixer below are still drawn.
    if (hits.empty()) {
      views::workspace::inspector::info_card(c, model, catalog, view.score_zoom, out);
      return;
    }
    app::state::HitIds ids;
    for (const auto& h : hits) ids.push_back(h.id);
    views::workspace::inspector::HitBarInputs in{hits, ids, score, view.pencil, view.selection, 125, catalog, out};
    views::workspace::inspector::hit_bar(c, in);
  });
  ui.child({{12, 520}, {w - 380, s.max.y - 40}}, [&](Ui& c) { views::workspace::grid::show(c, model, view, out); });
  ui.child({{w - 366, 530}, {w - 22, s.max.y - 50}},
           [&](Ui& c) { views::mixer::show(c, model, catalog, theme, out); });
  return out;
}

drum_score::DrumScore long_score() {
  drum_score::DrumScore score;
  score.title = "Long groove";
  score.tempoBpm = 120.0F;
  score.durationMs = kSongMs;
  constexpr std::array<drum_score::DrumKitPiece, 4> pieces{drum_score::DrumKitPiece::kick,
                                                           drum_score::DrumKitPiece::closed_hat,
                                                           drum_score::DrumKitPiece::snare,
                                                           drum_score::DrumKitPiece::closed_hat};
  for (std::size_t i = 0; i < kHits; ++i) {
    drum_score::DrumScoreEvent e;
    // BM_WorkspacePass selects by these ids: h10, h11 and h12 are a snare, a hat and a kick.
    e.id = "h" + std::to_string(i);
    // Multiplied before dividing, which keeps the spacing exact: 600,000 / 5,000 is one hit every
    // 120 ms, the last at 599,880 ms, inside the song.
    e.timestampMs = i * kSongMs / kHits;
    e.piece = pieces[i % pieces.size()];
    // Runs from 60 to 119 and starts again, so it stays within 8 bits.
    e.velocity = static_cast<std::uint8_t>(60 + i % 60);
    score.events.push_back(std::move(e));
  }
  drum_score::normalize(score);
  return score;
}

// The application object with the long project, on its own settings folder.
class Desk {
 public:
  Desk() {
    // The process id keeps two benchmarks running at once out of each other's folder.
    config_ = fs::temp_directory_path() / ("tamborix-workspace-bench-" + std::to_string(::getpid()));
    fs::create_directories(config_);
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    ::setenv("TAMBORIX_HTDEMUCS_ORT_MODEL_PATH", (config_ / "no-model.onnx").c_str(), 1);
    // Shared between this object and the output environment handed to the application.
    backend_ = std::make_shared<device_core::FakeBackend>();
    device_core::FakeDevice device;
    device.name = "bench out";
    backend_->add_device(std::move(device));
    // Must be the name given to the device above.
    backend_->set_default_device("bench out");
    app::state::AppServices services;
    services.root_view = root;
    services.audio_output = device_core::OutputEnvironment{backend_, std::make_shared<bench::NoScheduler>()};
    // Built after the environment variables are set, so that it starts with them in place. The
    // callback holds `this`, so a Desk must stay where it was constructed; desk() keeps it in a
    // static.
    app_ = std::make_unique<app::state::AppState>(ctx_, [this] { repaints_(); }, std::nullopt, std::move(services));
    script_.screen = kScreen;
    (void)ctx_.wait_for_fonts();

    auto& s = app_->session_mut();
    s.score = long_score();
    s.audioMetadata = engine::domain::AudioMetadata{};
    s.audioMetadata->durationMs = kSongMs;
    for (std::uint64_t i = 0; i < 4096; ++i) {
      // Swings between 0.2 and 0.8, so neighbouring points differ and the waveform is not a flat
      // band.
      const float level = 0.2F + 0.6F * static_cast<float>(std::fabs(std::sin(static_cast<double>(i) * 0.037)));
      // 4,096 points over the song, about 146 ms apart; the second and third values mirror each
      // other around zero.
      s.waveform.push_back({i * kSongMs / 4096, -level, level, level * 0.5F});
    }
    for (const char* kind : {"drums", "other"}) {
      engine::domain::MixerStemState stem;
      stem.id = stem.kind = stem.label = kind;
      s.mixerState.stems.push_back(stem);
    }
    app_->send_score_to_playback();
    // Run here so that work done only in the first frames stays out of the timings.
    for (int i = 0; i < 3; ++i) frame({});
  }
  ~Desk() {
    // The application goes first, while its folder still exists. The removal reports through an
    // error code because an exception leaving a destructor would end the process.
    app_.reset();
    std::error_code ec;
    fs::remove_all(config_, ec);
  }
  // Runs one whole frame, which may take several UI passes; the output's `passes` says how many.
  gui_core::FrameOutput frame(std::vector<gui_core::Event> events) {
    return script_.frame(
        std::move(events), [&](gui_core::Context& c) { app_->logic(c); }, [&](Ui& ui) { app_->ui(ui); });
  }
  app::state::AppState& app() { return *app_; }
  Repaints& repaints() { return repaints_; }

 private:
  fs::path config_;
  gui_core::Context ctx_;
  gui_core::headless::Script script_{ctx_};
  Repaints repaints_;
  std::shared_ptr<device_core::FakeBackend> backend_;
  // Declared last, so it is destroyed before the context and the repaint counter it refers to,
  // even without the reset in the destructor.
  std::unique_ptr<app::state::AppState> app_;
};

// Built on the first call and shared by every measurement. State carries over between them, so
// each caller sets the view, selection or playback it depends on.
Desk& desk() {
  static Desk d;
  return d;
}

void BM_WorkspacePass(benchmark::State& state) {
  Desk& d = desk();
  g_select = state.range(0) != 0 ? app::state::Selection{"h10", "h11", "h12"} : app::state::Selection{};
  g_whole_window = state.range(1) != 0;
  // A song left playing would add its own updates to the passes being timed.
  d.app().run_commands({Command{Command::StopPlayback{}}});
  // Untimed: this frame takes up the new selection and the change of view.
  d.frame({});
  std::size_t passes = 0;
  float x = 200.0F;
  for (auto _ : state) {
    // A new position each frame, so the pointer really moves. It goes from 200 to 1005 in steps of
    // 7 and then back to 200, staying within the grid's columns; y = 700 lies in its rows.
    x = x > 1000.0F ? 200.0F : x + 7.0F;
    const gui_core::FrameOutput out = d.frame({gui_core::headless::move({x, 700.0F})});
    passes += out.passes;
    benchmark::DoNotOptimize(out);
  }
  const double per_frame = static_cast<double>(passes) / static_cast<double>(state.iterations());
  // Must match the library's own name for the run, such as BM_WorkspacePass/1/0; under another key
  // main would assume one pass per frame.
  g_passes_per_frame["BM_WorkspacePass/" + std::to_string(state.range(0)) + "/" + std::to_string(state.range(1))] =
      per_frame;
  state.counters["passes/frame"] = benchmark::Counter(per_frame);
}
// First 0: the information card, 1: the hit bar with three hits selected;
// second 0: the docks alone, 1: the whole window.
BENCHMARK(BM_WorkspacePass)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

struct Playing {
  double requests_per_second = 0.0;
  double frames_per_second = 0.0;
  double cpu_per_frame = 0.0;
  std::size_t frames = 0;
};

// Plays for `seconds` and runs a frame whenever one is asked for, as the shell does.
Playing measure_playing(double seconds, bool whole_window) {
  Desk& d = desk();
  g_whole_window = whole_window;
  // The loop below takes a position of 200 ms as proof that sound is running; one left from an
  // earlier run would end it at once.
  d.app().session_mut().playbackPositionMs = 0;
  // A toggle, so playback must be stopped on entry; the end of this function leaves it so for the
  // next call.
  d.app().run_commands({Command{Command::TogglePlay{}}});
  // The synthesised score is rendered before the first sound: measure once the position moves.
  const auto ready_by = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (d.app().session().playbackPositionMs < 200 && std::chrono::steady_clock::now() < ready_by) {
    const std::uint64_t seen = d.repaints().count;
    // The result is ignored: a frame follows even when nothing was asked for, so the application
    // keeps advancing while the score is rendered.
    d.repaints().wait_after(seen, std::chrono::milliseconds(50));
    d.frame({});
  }
  Playing p;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  const double cpu0 = thread_cpu_seconds();
  const std::uint64_t requests0 = d.repaints().count;
  while (std::chrono::steady_clock::now() < end) {
    const std::uint64_t seen = d.repaints().count;
    // A timeout runs no frame and counts none; it only lets the loop look at the clock again.
    if (!d.repaints().wait_after(seen, std::chrono::milliseconds(200))) continue;
    d.frame({});
    ++p.frames;
  }
  // Measured rather than taken from `seconds`, as the last wait or frame can overrun the end.
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Stays 0 when no frame ran, instead of dividing by zero.
  p.cpu_per_frame = p.frames > 0 ? (thread_cpu_seconds() - cpu0) / static_cast<double>(p.frames) : 0.0;
  p.frames_per_second = static_cast<double>(p.frames) / wall;
  p.requests_per_second = static_cast<double>(d.repaints().count - requests0) / wall;
  d.app().run_commands({Command{Command::StopPlayback{}}});
  d.frame({});
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const auto& [name, cpu] : reporter.cpu_seconds) {
    const double passes = g_passes_per_frame.contains(name) ? g_passes_per_frame[name] : 1.0;
    // The goal is per pass: 3 ms a frame at two passes is 1.5 ms a pass, or 0.75 of it.
    const double per_pass = cpu / passes;
    std::printf("\n%s: %.3f ms CPU per frame (%.3f ms wall), %.2f passes per frame, %.3f ms per pass: %.2f of the "
                "2 ms goal\n",
                name.c_str(), cpu * 1e3, reporter.seconds[name] * 1e3, passes, per_pass * 1e3,
                per_pass / kGoalSeconds);
  }
  // Outside the library because the audio clock sets the pace, not an iteration count. The 4.0 is
  // repeated as "4 s" in the text below, and here the goal is compared with a whole frame, not a
  // pass.
  for (const bool whole : {false, true}) {
    const Playing p = measure_playing(4.0, whole);
    std::printf("\nWhile playing (%s): %.1f repaints asked for per second (%.2f of one per 24 ms publication), %zu "
                "frames run in 4 s (%.1f per second), %.3f ms CPU per frame (%.2f of the 2 ms goal)\n",
                whole ? "the whole window" : "the docks alone", p.requests_per_second,
                p.requests_per_second * kPublishSeconds, p.frames, p.frames_per_second, p.cpu_per_frame * 1e3,
                p.cpu_per_frame / kGoalSeconds);
  }
  return 0;
}
