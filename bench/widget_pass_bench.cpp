// CPU time of one headless pass over a screen of 200 kit widgets of mixed
// kinds (buttons, icon buttons, chips, badges, toggles, segmented controls,
// progress bars, search fields, selects, waveform previews), with the pointer
// moving over them, against the 0.5 ms goal. Tessellation is included.
// Beside it, a pass of every gallery page and dialog with the kit's fonts
// installed, as the gallery window draws them.
//
// With --frames=N the program runs N frames of each scene (or of the one
// named by --scene=widgets|page-NAME|dialog-NAME) outside Google Benchmark,
// for instruction counts that a loaded machine does not disturb:
//   valgrind --tool=callgrind --toggle-collect='*measured_frames*'
//            widget_pass_bench --frames=200 --scene=widgets

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arvel_kit/components/badge.hpp"
#include "arvel_kit/components/button.hpp"
#include "arvel_kit/components/chip.hpp"
#include "arvel_kit/components/icon_button.hpp"
#include "arvel_kit/components/progress_bar.hpp"
#include "arvel_kit/components/search_field.hpp"
#include "arvel_kit/components/segmented_control.hpp"
#include "arvel_kit/components/select.hpp"
#include "arvel_kit/components/toggle.hpp"
#include "arvel_kit/fonts.hpp"
#include "arvel_kit/theme.hpp"
#include "arvel_studio_kit/components/waveform_preview/widget.hpp"
#include "dialogs.hpp"
#include "gallery_view.hpp"
#include "gui_core/headless.hpp"
#include "mean_time_reporter.hpp"
#include "pages.hpp"

namespace {

namespace kit = arvel_kit;
using gui_core::Id;
using gui_core::Ui;

constexpr int kRows = 10;
constexpr int kPerRow = 20;
constexpr double kGoalSeconds = 0.5e-3;

struct Screen {
  std::array<bool, kRows * 2> toggles{};
  std::array<std::size_t, kRows> segments{};
  std::array<std::optional<std::size_t>, kRows> choices{};
  std::array<std::string, kRows> queries;
  std::vector<float> peaks;
  std::size_t widgets = 0;

  Screen() {
    for (int i = 0; i < 2048; ++i) peaks.push_back(static_cast<float>(std::fabs(std::sin(i * 0.013) * std::cos(i * 0.002))));
    for (int r = 0; r < kRows; ++r) queries[static_cast<std::size_t>(r)] = r % 2 == 0 ? "" : "hat";
  }

  // One row of 20: 4 buttons, 3 icon buttons, 2 chips, 2 badges, 2 toggles,
  // a segmented control, 2 progress bars, a search field, a select, a
  // waveform preview and a danger button.
  void row(Ui& ui, int r) {
    const auto ri = static_cast<std::size_t>(r);
    const Id base = Id::from_str("bench-row").with_u64(ri);
    static constexpr std::array<kit::ButtonVariant, 4> variants{kit::ButtonVariant::Primary,
                                                                kit::ButtonVariant::Secondary,
                                                                kit::ButtonVariant::Ghost, kit::ButtonVariant::DangerSoft};
    for (const auto v : variants) {
      kit::ButtonOptions b;
      b.label = "Save";
      b.variant = v;
      b.leading_icon = v == kit::ButtonVariant::Primary ? kit::Icon{10} : kit::kNoIcon;
      kit::button::show(ui, b);
    }
    for (const kit::Icon icon : {kit::Icon{44}, kit::Icon{45}, kit::Icon{76}}) {
      kit::icon_button::show(ui, {"Zoom", icon, kit::Tone::None, kit::ButtonVariant::Ghost, kit::IconButtonSize::Auto, false});
    }
    kit::chip::show(ui, {std::nullopt, "Kick", "Remove", true, false, false, kit::ControlSize::Auto, kit::kNoIcon});
    kit::chip::show(ui, {std::nullopt, "Snare", "Remove", false, true, false, kit::ControlSize::Auto, kit::kNoIcon});
    kit::badge::show(ui, {"ghost", kit::Tone::Info});
    kit::badge::show(ui, {"flam", kit::Tone::Warning});
    kit::toggle::show(ui, {"Click", toggles[ri * 2], kit::ControlSize::Auto, true});
    kit::toggle::show(ui, {"Loop", toggles[ri * 2 + 1], kit::ControlSize::Auto, false});
    static const std::array<kit::Segment, 3> segs{{{"1/8", kit::kNoIcon, true}, {"1/16", kit::kNoIcon, true},
                                                   {"1/32", kit::kNoIcon, false}}};
    kit::SegmentedControlOptions so;
    so.id = base.with("seg");
    kit::segmented_control::show(ui, so, segments[ri], segs);
    for (int k = 0; k < 2; ++k) {
      kit::ProgressBarOptions p;
      p.id = base.with_u64(static_cast<std::uint64_t>(k));
      p.fraction = 0.1f * static_cast<float>(r);
      p.indeterminate = k == 1;
      kit::progress_bar::show(ui, p);
    }
    kit::SearchFieldOptions sf;
    sf.width = 160.0f;
    sf.id = base.with("search");
    sf.query = &queries[ri];
    sf.placeholder = "Search";
    sf.clear_label = "Clear";
    kit::search_field::show(ui, sf);
    static const std::array<kit::SelectOption, 3> opts{
        {{std::nullopt, "Straight", kit::kNoIcon, true}, {std::nullopt, "Swing", kit::kNoIcon, true},
         {std::nullopt, "Shuffle", kit::kNoIcon, true}}};
    kit::SelectOptions sel;
    sel.id = base.with("select");
    kit::select::show(ui, sel, choices[ri], opts);
    auto wave = arvel_studio_kit::WaveformPreview::make("bench-wave-" + std::to_string(r), peaks);
    wave.height = 28.0f;
    wave.playhead = 0.3f;
    arvel_studio_kit::waveform_preview::show(ui, wave);
    kit::ButtonOptions d;
    d.label = "Delete";
    d.variant = kit::ButtonVariant::Danger;
    kit::button::show(ui, d);
    widgets += kPerRow;
  }

  void draw(Ui& root) {
    kit::theme::apply_each_frame(kit::theme::make_request(kit::Appearance::Dark, kit::Accent::Blue, true, false), root);
    widgets = 0;
    for (int r = 0; r < kRows; ++r) root.horizontal([&](Ui& ui) { row(ui, r); });
  }
};

// A scene and the frames it is driven with: the pointer moves on every frame.
struct Scene {
  gui_core::Context ctx;
  gui_core::headless::Script script;
  std::function<void(Ui&)> ui;
  std::function<gui_core::Vec2(std::size_t)> pointer;
  std::size_t frame = 0;

  explicit Scene(gui_core::Vec2 screen) : script{ctx, 1.0, 1.0 / 60.0, screen} {}
  std::size_t step() {
    return script.frame({gui_core::headless::move(pointer(frame++))}, ui).passes;
  }
  // Theme installed, per-id records in place, entrances over and the font
  // atlas grown to every glyph the scene shows.
  void warm_up(int frames) {
    for (int i = 0; i < frames; ++i) {
      step();
      if (ctx.fonts_installed()) (void)ctx.wait_for_fonts();
    }
  }
};

std::unique_ptr<Scene> widget_scene(Screen& screen) {
  auto s = std::make_unique<Scene>(gui_core::Vec2{4200, 1000});
  s->ui = [&screen](Ui& root) { screen.draw(root); };
  s->pointer = [](std::size_t i) {
    const auto x = static_cast<float>(std::fmod(37.0 * static_cast<double>(i + 1), 4000.0));
    return gui_core::Vec2{x, 20.0f + std::fmod(x, 300.0f)};
  };
  s->warm_up(5);
  return s;
}

// The gallery window as it opens: the kit's fonts, one page, and a dialog
// over it when one is given.
std::unique_ptr<Scene> gallery_scene(arvel_gallery::GalleryState& state) {
  auto s = std::make_unique<Scene>(gui_core::Vec2{1420, 880});
  if (auto r = arvel_kit::fonts::install(s->ctx); !r) {
    std::fprintf(stderr, "fonts: %s\n", r.error().message().c_str());
  }
  (void)s->ctx.wait_for_fonts();
  s->ui = [&state](Ui& root) { arvel_gallery::draw(root, state); };
  // Over the page's widgets, never pressing.
  s->pointer = [](std::size_t i) {
    const float t = static_cast<float>(i % 64) / 64.0f;
    return gui_core::Vec2{120.0f + 1100.0f * t, 160.0f + 560.0f * t};
  };
  s->warm_up(40);
  return s;
}

void report(benchmark::State& state, std::size_t passes, std::size_t widgets) {
  if (widgets > 0) state.counters["widgets"] = static_cast<double>(widgets);
  state.counters["passes_per_frame"] = static_cast<double>(passes) / static_cast<double>(state.iterations());
}

void BM_WidgetScreenPass(benchmark::State& state) {
  Screen screen;
  auto scene = widget_scene(screen);
  std::size_t passes = 0;
  for (auto _ : state) passes += scene->step();
  report(state, passes, screen.widgets);
}
BENCHMARK(BM_WidgetScreenPass)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The gallery showing page `i`, or dialog `i` over its first page, and the
// name the page or dialog goes by.
struct Shown {
  arvel_gallery::GalleryState state;
  std::string_view name;
};
Shown gallery_showing(bool dialog, std::size_t i) {
  Shown s;
  if (dialog) {
    s.state.dialog = i;
    s.name = arvel_gallery::dialogs()[i].name;
  } else {
    s.state.page = i;
    s.name = arvel_gallery::pages()[i].name;
  }
  return s;
}

void BM_GalleryPass(benchmark::State& state, bool dialog) {
  Shown shown = gallery_showing(dialog, static_cast<std::size_t>(state.range(0)));
  state.SetLabel(std::string(shown.name));
  auto scene = gallery_scene(shown.state);
  std::size_t passes = 0;
  for (auto _ : state) passes += scene->step();
  if (dialog && !shown.state.dialog) state.SkipWithError("the dialog closed");
  report(state, passes, 0);
}
BENCHMARK_CAPTURE(BM_GalleryPass, page, false)
    ->DenseRange(0, static_cast<int>(arvel_gallery::pages().size()) - 1)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.3);
BENCHMARK_CAPTURE(BM_GalleryPass, dialog, true)
    ->DenseRange(0, static_cast<int>(arvel_gallery::dialogs().size()) - 1)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.3);

// Kept out of line, so that callgrind can count what it runs and nothing else.
[[gnu::noinline]] std::size_t measured_frames(Scene& scene, std::size_t frames) {
  std::size_t passes = 0;
  for (std::size_t i = 0; i < frames; ++i) passes += scene.step();
  return passes;
}

int run_frames(std::size_t frames, std::string_view only) {
  auto run = [&](std::string_view name, Scene& scene) {
    if (!only.empty() && only != name) return;
    const std::size_t passes = measured_frames(scene, frames);
    std::printf("%.*s: %zu frames, %zu passes\n", static_cast<int>(name.size()), name.data(), frames, passes);
  };
  Screen screen;
  run("widgets", *widget_scene(screen));
  auto lower = [](std::string_view name) {
    std::string out(name);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
  };
  for (const bool dialog : {false, true}) {
    const std::size_t count = dialog ? arvel_gallery::dialogs().size() : arvel_gallery::pages().size();
    for (std::size_t i = 0; i < count; ++i) {
      Shown shown = gallery_showing(dialog, i);
      const std::string name = (dialog ? "dialog-" : "page-") + lower(shown.name);
      if (!only.empty() && only != name) continue;
      run(name, *gallery_scene(shown.state));
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t frames = 0;
  std::string_view scene;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.starts_with("--frames=")) frames = std::strtoul(argv[i] + 9, nullptr, 10);
    if (a.starts_with("--scene=")) scene = a.substr(8);
  }
  if (frames > 0) return run_frames(frames, scene);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const auto& [name, cpu] : reporter.cpu_seconds) {
    if (!name.starts_with("BM_WidgetScreenPass")) continue;
    std::printf("\n%s: %.3f ms CPU per pass (%.3f ms wall), %.2f of the 0.5 ms goal\n", name.c_str(), cpu * 1e3,
                reporter.seconds[name] * 1e3, cpu / kGoalSeconds);
  }
  return 0;
}
