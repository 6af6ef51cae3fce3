// Drum transcription speed on four minutes of 44.1 kHz stereo (the rock
// groove at 120 BPM, rendered): the whole pipeline on a drum stem and on a
// mix, and the onset analysis alone, against real time on one core.

#include <benchmark/benchmark.h>

#include "mean_time_reporter.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codec_core/encode.hpp"
#include "drum_render.hpp"
#include "engine/analysis/pipeline.hpp"
#include "onset_core/percussion.hpp"

namespace {

constexpr double kSeconds = 240.0;

const pcm_core::AudioBuffer& source() {
  // 120 bars of 4/4 at 120 BPM are exactly four minutes; the renderer adds a two-second tail.
  static const pcm_core::AudioBuffer audio = [] {
    auto r = drum_render::render_score(drum_render::groove(120.0F, 120), {44100, 10.0, 0.0F, 7});
    r.audio.samples.resize(static_cast<std::size_t>(kSeconds * 44100) * 2);
    return r.audio;
  }();
  return audio;
}

void report_real_time(benchmark::State& state) {
  state.counters["x_real_time"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void transcribe(benchmark::State& state, engine::domain::InputKind kind) {
  const auto& audio = source();
  engine::domain::AnalysisOptions options;
  options.autoSeparate = false;
  for (auto _ : state) {
    auto outcome = engine::analysis::transcribe_drums(audio, kind, "Bench", options, std::nullopt, std::nullopt, {}, {});
    if (!outcome.ready()) state.SkipWithError(outcome.failure() ? outcome.failure()->c_str() : "cancelled");
    benchmark::DoNotOptimize(outcome);
  }
  report_real_time(state);
}

void BM_TranscribeDrumStem(benchmark::State& state) { transcribe(state, engine::domain::InputKind::drum_stem); }
void BM_TranscribeMix(benchmark::State& state) { transcribe(state, engine::domain::InputKind::audio_mix); }

void BM_AnalyzeDrums(benchmark::State& state) {
  const auto& audio = source();
  for (auto _ : state) {
    auto analysis = onset_core::percussion::analyze_drums(audio, {34, 0.62F, true});
    if (!analysis) state.SkipWithError(analysis.error().to_string().c_str());
    benchmark::DoNotOptimize(analysis);
  }
  report_real_time(state);
}

BENCHMARK(BM_TranscribeDrumStem)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_TranscribeMix)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_AnalyzeDrums)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();


// Median wall time of `aubioonset` on the same audio as a WAV file, the
// reference onset detector; none when it is not installed.
std::optional<double> aubio_seconds() {
  if (std::system("command -v aubioonset >/dev/null 2>&1") != 0) return std::nullopt;
  const std::string wav = "/tmp/tamborix-transcription-bench.wav";
  if (!codec_core::encode::write_wav_file(wav, source())) return std::nullopt;
  const std::string command = "aubioonset -i " + wav + " >/dev/null 2>&1";
  std::vector<double> runs;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return std::nullopt;
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::remove(wav.c_str());
  std::sort(runs.begin(), runs.end());
  return runs[1];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  source();  // rendered once, outside the timed runs
  bench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n4 min stereo 44.1 kHz drum transcription, one thread (goal: at least 150x real time)\n");
  for (const auto& [name, s] : reporter.seconds)
    if (s > 0) std::printf("  %-44s %.3f s, %.0fx real time\n", name.c_str(), s, kSeconds / s);
  if (const auto aubio = aubio_seconds()) {
    std::printf("  %-44s %.3f s, %.0fx real time\n", "aubioonset (same audio as WAV, median of 3)", *aubio,
                kSeconds / *aubio);
    for (const auto& [name, s] : reporter.seconds)
      std::printf("  %-44s %.2fx aubioonset's time (goal: at most 1.5x)\n", name.c_str(), s / *aubio);
  } else {
    std::printf("  aubioonset is not installed: no reference time\n");
  }
  return 0;
}
