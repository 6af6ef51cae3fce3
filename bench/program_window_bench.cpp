// The program's window against the kit gallery's: start-up to the first
// presented frame (the shell's own clock, from opening the window to the
// first buffer swap; the program's includes creating the application object
// and decoding the icon), both in one run, alternating; and idle: frames
// drawn and CPU used by the whole process (worker and playback threads
// included) over 10 s while nothing changes. Runs on the display it finds,
// or on an X server of its own.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "arvel_kit/fonts.hpp"
#include "arvel_kit/i18n/window.hpp"
#include "arvel_kit/window_chrome.hpp"
#include "gallery_view.hpp"
#include "gui_core/shell.hpp"
#include "gui_core/testing/x_session.hpp"
#include "program.hpp"
#include "window_icon.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A display, and a configuration folder of the bench's own: the program
// reads its settings there and checks for no update.
class Desk {
 public:
  Desk() {
    if (std::getenv("DISPLAY") == nullptr) x_.emplace();
    config_ = fs::temp_directory_path() / ("tamborix-bench-" + std::to_string(::getpid()));
    fs::create_directories(config_ / "kestrune" / "tamborix");
    std::ofstream(config_ / "kestrune" / "tamborix" / "updates.json")
        << R"({"automatic":false,"last_check":0,"pending":null})";
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  ~Desk() {
    std::error_code ec;
    fs::remove_all(config_, ec);
  }
  Desk(const Desk&) = delete;
  Desk& operator=(const Desk&) = delete;
  std::optional<std::string> error() const {
    if (x_ && !x_->ready()) return x_->error();
    return std::nullopt;
  }

 private:
  std::optional<gui_core::testing::XSession> x_;
  fs::path config_;
};

Desk& desk() {
  static Desk d;
  return d;
}

struct Opened {
  std::unique_ptr<gui_core::Shell> shell;
  std::unique_ptr<app::entry::Program> program;
  double before_open = 0.0;  // seconds spent before the shell's clock starts
};

// The program as its entry opens it.
std::optional<Opened> open_program() {
  const auto start = Clock::now();
  auto options = app::entry::window_options(app::entry::decode_png(app::entry::window_icon_png()));
  const double before = std::chrono::duration<double>(Clock::now() - start).count();
  auto shell = gui_core::Shell::open(std::move(options));
  if (!shell) return std::nullopt;
  gui_core::CreationContext creation{(*shell)->ctx(), (*shell)->repaint_callback()};
  auto program = std::make_unique<app::entry::Program>(creation, std::nullopt);
  return Opened{std::move(*shell), std::move(program), before};
}

// The hooks the run loop gives an application; `after_logic` runs after its logic.
gui_core::RunHooks hooks(app::entry::Program& program, const std::function<void(gui_core::Context&)>& after_logic,
                         const std::function<void()>& after_ui) {
  gui_core::RunHooks h;
  h.logic = [&program, after_logic](gui_core::Context& ctx) {
    program.logic(ctx);
    if (after_logic) after_logic(ctx);
  };
  h.ui = [&program, after_ui](gui_core::Ui& ui) {
    program.ui(ui);
    if (after_ui) after_ui();
  };
  h.on_exit = [&program] { program.on_exit(); };
  h.save = [] {};
  h.save_seconds = app::entry::run_options().autosave_seconds;
  h.clear_colour = [&program] { return program.clear_colour(); };
  return h;
}

std::optional<double> program_first_frame() {
  auto opened = open_program();
  if (!opened) return std::nullopt;
  gui_core::Shell& s = *opened->shell;
  if (!s.run(hooks(*opened->program, {}, [&s] { s.stop(); }))) return std::nullopt;
  const double seconds = opened->before_open + s.timings().first_present_seconds;
  opened->program.reset();
  return seconds;
}

// The gallery as its own program opens it.
std::optional<double> gallery_first_frame() {
  auto shell = gui_core::Shell::open(gui_core::shell_options(arvel_kit::window::viewport_builder("Arvel kit gallery")));
  if (!shell) return std::nullopt;
  gui_core::Shell& s = **shell;
  const auto language = arvel_kit::i18n::detect_language(s.ctx());
  if (!arvel_kit::fonts::install(s.ctx(), arvel_kit::language_index(language))) return std::nullopt;
  arvel_gallery::GalleryState gallery;
  if (!s.run([&](gui_core::Ui& ui) {
        arvel_gallery::draw(ui, gallery);
        s.stop();
      })) {
    return std::nullopt;
  }
  return s.timings().first_present_seconds;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_StartupProgramAgainstGallery(benchmark::State& state) {
  if (auto e = desk().error()) {
    state.SkipWithError(e->c_str());
    return;
  }
  std::vector<double> program;
  std::vector<double> gallery;
  for (auto _ : state) {
    const auto p = program_first_frame();
    const auto g = gallery_first_frame();
    if (!p || !g) {
      state.SkipWithError("a window could not be opened");
      return;
    }
    program.push_back(*p);
    gallery.push_back(*g);
  }
  state.counters["program_ms"] = median(program) * 1000.0;
  state.counters["gallery_ms"] = median(gallery) * 1000.0;
  state.counters["ratio"] = median(gallery) > 0.0 ? median(program) / median(gallery) : 0.0;
}
BENCHMARK(BM_StartupProgramAgainstGallery)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

void BM_ProgramIdle(benchmark::State& state) {
  if (auto e = desk().error()) {
    state.SkipWithError(e->c_str());
    return;
  }
  constexpr auto kSettle = std::chrono::seconds(1);
  constexpr auto kIdle = std::chrono::seconds(10);
  double frames = 0.0;
  double cpu = 0.0;
  for (auto _ : state) {
    auto opened = open_program();
    if (!opened) {
      state.SkipWithError("the program's window could not be opened");
      return;
    }
    gui_core::Shell& s = *opened->shell;
    std::atomic<std::uint64_t> logic_calls{0};
    std::atomic<std::int64_t> last_frame_ns{Clock::now().time_since_epoch().count()};
    std::atomic<bool> done{false};
    const auto repaint = s.repaint_callback();
    double idle_frames = 0.0;
    double idle_cpu = 0.0;
    // Watches from beside the loop: once no frame came for a while (start-up
    // over: fonts baked, language stored), counts frames and CPU time over
    // the idle window, then asks the loop to end.
    std::thread watch([&] {
      while (Clock::now().time_since_epoch().count() - last_frame_ns.load() <
             std::chrono::duration_cast<Clock::duration>(kSettle).count()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      const std::uint64_t f0 = logic_calls.load();
      const double c0 = cpu_seconds();
      std::this_thread::sleep_for(kIdle);
      idle_frames = static_cast<double>(logic_calls.load() - f0);
      idle_cpu = cpu_seconds() - c0;
      done.store(true);
      repaint();
    });
    auto ran = s.run(hooks(
        *opened->program,
        [&](gui_core::Context&) {
          if (done.load()) {
            s.stop();
            return;
          }
          ++logic_calls;
          last_frame_ns.store(Clock::now().time_since_epoch().count());
        },
        {}));
    watch.join();
    opened->program.reset();
    if (!ran) {
      state.SkipWithError(ran.error().message().c_str());
      return;
    }
    frames += idle_frames;
    cpu += idle_cpu;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["idle_frames"] = frames / n;
  state.counters["idle_cpu_ms"] = cpu / n * 1000.0;
  state.counters["idle_cpu_percent"] = cpu / n / 10.0 * 100.0;
}
BENCHMARK(BM_ProgramIdle)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
