// Cost of the studio mixer on the output stage: the bus chain alone and with
// track strips in front of it, over 512-frame stereo blocks at 48 kHz, as a
// fraction of the block's real-time budget.

#include <benchmark/benchmark.h>

#include "mean_time_reporter.hpp"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "fx_core/studio.hpp"

namespace {

using fx_core::studio::StereoFrame;
using fx_core::studio::StudioBus;
using fx_core::studio::StudioBusSettings;
using fx_core::studio::StudioMixer;

constexpr float kRate = 48000.0F;
constexpr std::size_t kBlock = 512;
constexpr double kBudget = static_cast<double>(kBlock) / static_cast<double>(kRate);  // seconds per block

struct Blocks {
  std::vector<float> left;
  std::vector<float> right;
};

// One second of a two-tone mix with a decaying burst every quarter second,
// played in a loop block by block.
const Blocks& program() {
  static const Blocks b = [] {
    Blocks out;
    const auto frames = static_cast<std::size_t>(kRate);
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / static_cast<double>(kRate);
      const double burst = std::exp(-40.0 * std::fmod(t, 0.25));
      out.left.push_back(static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 110 * t) * burst +
                                            0.2 * std::sin(2 * std::numbers::pi * 440 * t)));
      out.right.push_back(static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 165 * t) * burst +
                                             0.2 * std::sin(2 * std::numbers::pi * 660 * t)));
    }
    return out;
  }();
  return b;
}

// 0: the default chain (reverb, compressor, ceiling); 1: every stage engaged;
// 2: the default chain without the reverb.
StudioBusSettings settings_for(std::int64_t variant) {
  StudioBusSettings s;
  if (variant == 1) {
    s.low_gain_db = 2.0F;
    s.mid_gain_db = -1.5F;
    s.high_gain_db = 1.0F;
    s.drive = 0.4F;
    s.width = 1.2F;
    s.bass_mono_hz = 120.0F;
  } else if (variant == 2) {
    s.reverb_return = 0.0F;
  }
  return s;
}

void BM_StudioBusBlock(benchmark::State& state) {
  auto made = StudioBus::create(kRate);
  if (!made) {
    state.SkipWithError("no bus");
    return;
  }
  StudioBus bus = std::move(*made);
  bus.apply_settings(settings_for(state.range(0)));
  const Blocks& in = program();
  std::vector<float> out_l(kBlock);
  std::vector<float> out_r(kBlock);
  std::size_t at = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      const float l = in.left[at + i];
      const float r = in.right[at + i];
      const StereoFrame y = bus.process({l, r}, {l * 0.3F, r * 0.3F});
      out_l[i] = y.left;
      out_r[i] = y.right;
    }
    benchmark::DoNotOptimize(out_l.data());
    benchmark::DoNotOptimize(out_r.data());
    at += kBlock;
    if (at + kBlock > in.left.size()) at = 0;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBlock));
}
BENCHMARK(BM_StudioBusBlock)->Arg(0)->Arg(1)->Arg(2)->MinTime(0.5)->UseRealTime();

// The argument is the number of tracks, each with a strip that pans,
// high-passes and sends to the reverb, in front of the default chain.
void BM_StudioMixerBlock(benchmark::State& state) {
  const auto tracks = static_cast<std::size_t>(state.range(0));
  auto made = StudioMixer::create(tracks, kRate);
  if (!made) {
    state.SkipWithError("no mixer");
    return;
  }
  StudioMixer mixer = std::move(*made);
  for (std::size_t k = 0; k < tracks; ++k)
    mixer.apply_strip_settings(k, {static_cast<float>(k % 3) * 0.4F - 0.4F, 60.0F, 0.25F});
  const Blocks& in = program();
  std::vector<float> out_l(kBlock);
  std::vector<float> out_r(kBlock);
  std::size_t at = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < tracks; ++k) {
      const auto block = mixer.track_block(k);
      for (std::size_t i = 0; i < kBlock; ++i) {
        block.left[i] = in.left[at + i];
        block.right[i] = in.right[at + i];
        block.gain[i] = 0.5F;
      }
    }
    for (float& m : mixer.master_block()) m = 1.0F;
    mixer.mix(kBlock, out_l, out_r);
    benchmark::DoNotOptimize(out_l.data());
    benchmark::DoNotOptimize(out_r.data());
    at += kBlock;
    if (at + kBlock > in.left.size()) at = 0;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBlock));
}
BENCHMARK(BM_StudioMixerBlock)->Arg(3)->Arg(8)->MinTime(0.5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  bench::print_budget_shares(reporter, "studio mixer, 512-frame stereo block at 48 kHz", kBudget,
                             {{"BM_StudioBusBlock/0", "bus, defaults"},
                             {"BM_StudioBusBlock/1", "bus, every stage"},
                             {"BM_StudioBusBlock/2", "bus, no reverb"},
                             {"BM_StudioMixerBlock/3", "3 strips + bus"},
                             {"BM_StudioMixerBlock/8", "8 strips + bus"}});
  return 0;
}
