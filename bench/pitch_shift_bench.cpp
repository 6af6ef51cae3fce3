// Cost of the practice-speed pitch shifter on the output stage: one shifter
// per channel over 512-frame stereo blocks at 48 kHz, as a fraction of the
// block's real-time budget.

#include <benchmark/benchmark.h>

#include "mean_time_reporter.hpp"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "fx_core/stretch/vocoder.hpp"

namespace {

using fx_core::stretch::vocoder::PitchShifter;

constexpr float kRate = 48000.0F;
constexpr std::size_t kBlock = 512;
constexpr double kBudget = static_cast<double>(kBlock) / static_cast<double>(kRate);  // seconds per block

struct Blocks {
  std::vector<float> left;
  std::vector<float> right;
};

// One second of a two-tone mix, played in a loop block by block.
const Blocks& program() {
  static const Blocks b = [] {
    Blocks out;
    const auto frames = static_cast<std::size_t>(kRate);
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / static_cast<double>(kRate);
      out.left.push_back(static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 220 * t)));
      out.right.push_back(static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 330 * t)));
    }
    return out;
  }();
  return b;
}

// The argument is the shift in hundredths of a semitone.
void BM_PitchShiftBlock(benchmark::State& state) {
  const float semitones = static_cast<float>(state.range(0)) / 100.0F;
  PitchShifter left = PitchShifter::create(kRate);
  PitchShifter right = PitchShifter::create(kRate);
  const Blocks& in = program();
  std::vector<float> out_l(kBlock);
  std::vector<float> out_r(kBlock);
  std::size_t at = 0;
  for (auto _ : state) {
    left.set_semitones(semitones);
    right.set_semitones(semitones);
    for (std::size_t i = 0; i < kBlock; ++i) {
      out_l[i] = left.process(in.left[at + i]);
      out_r[i] = right.process(in.right[at + i]);
    }
    benchmark::DoNotOptimize(out_l.data());
    benchmark::DoNotOptimize(out_r.data());
    at += kBlock;
    if (at + kBlock > in.left.size()) at = 0;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBlock));
}
BENCHMARK(BM_PitchShiftBlock)->Arg(1200)->Arg(-702)->Arg(0)->MinTime(0.5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  bench::print_budget_shares(reporter, "pitch shifter, 512-frame stereo block at 48 kHz", kBudget,
                             {{"BM_PitchShiftBlock/1200", "+12 semitones"},
                             {"BM_PitchShiftBlock/-702", "-7.02 semitones"},
                             {"BM_PitchShiftBlock/0", "no shift"}});
  return 0;
}
