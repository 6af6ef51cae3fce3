// Cost of synthesising a four-minute score at 48 kHz: the whole render as
// the demo and the acceptance render make it, and the voice tracks the
// playback engine builds off its thread after every edit (the voices and the
// pass that finds their peak). CPU time, one thread.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "engine/infra/audio/synthesis.hpp"
#include "mean_time_reporter.hpp"
#include "practice_material.hpp"

namespace {

namespace synthesis = engine::infra::audio::synthesis;

void BM_RenderScore(benchmark::State& state) {
  const auto score = bench::long_score();
  for (auto _ : state) {
    auto rendered = synthesis::render_score(score, 48000);
    if (!rendered) state.SkipWithError("the score could not be rendered");
    benchmark::DoNotOptimize(rendered);
  }
}
BENCHMARK(BM_RenderScore)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScoreAndClickVoices(benchmark::State& state) {
  const auto score = bench::long_score();
  for (auto _ : state) {
    auto synth = synthesis::score_voices(score, 48000);
    auto click = synthesis::click_voices(score, score.durationMs, 48000);
    if (!synth || !click) state.SkipWithError("the voices could not be built");
    benchmark::DoNotOptimize(synth);
    benchmark::DoNotOptimize(click);
  }
}
BENCHMARK(BM_ScoreAndClickVoices)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nfour-minute score (%zu hits) at 48 kHz, CPU seconds:\n", bench::long_score().events.size());
  for (const auto& [name, cpu] : reporter.cpu_seconds) std::printf("  %-28s %.3f s\n", name.c_str(), cpu);
  return 0;
}
