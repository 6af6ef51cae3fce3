// CPU time of one headless pass over a screen of 200 kit widgets of mixed
// kinds (buttons, icon buttons, chips, badges, toggles, segmented controls,
// progress bars, search fields, selects, waveform previews), with the pointer
// moving over them, against the 0.5 ms goal. Tessellation is included.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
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
#include "arvel_kit/theme.hpp"
#include "arvel_studio_kit/components/waveform_preview/widget.hpp"
#include "gui_core/headless.hpp"
#include "mean_time_reporter.hpp"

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

void BM_WidgetScreenPass(benchmark::State& state) {
  gui_core::Context ctx;
  gui_core::headless::Script script{ctx, 1.0, 1.0 / 60.0, {4200, 1000}};
  Screen screen;
  auto ui = [&](Ui& root) { screen.draw(root); };
  for (int i = 0; i < 5; ++i) script.idle(ui);  // theme installed, per-id records in place
  float x = 0.0f;
  std::size_t passes = 0;
  for (auto _ : state) {
    x = std::fmod(x + 37.0f, 4000.0f);
    const auto out = script.frame({gui_core::headless::move({x, 20.0f + std::fmod(x, 300.0f)})}, ui);
    passes += out.passes;
  }
  state.counters["widgets"] = static_cast<double>(screen.widgets);
  state.counters["passes_per_frame"] = static_cast<double>(passes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WidgetScreenPass)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const auto& [name, cpu] : reporter.cpu_seconds) {
    std::printf("\n%s: %.3f ms CPU per pass (%.3f ms wall), %.2f of the 0.5 ms goal\n", name.c_str(), cpu * 1e3,
                reporter.seconds[name] * 1e3, cpu / kGoalSeconds);
  }
  return 0;
}
