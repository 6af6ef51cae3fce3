// Drum transcription speed on four minutes of 44.1 kHz stereo (the rock
// groove at 120 BPM, rendered): the whole pipeline on the drum stem and on a
// mix of the same drums under bass and chords, and the onset analysis alone,
// against real time on one core and against `aubioonset` on the same audio.

#include <benchmark/benchmark.h>

#include "mean_time_reporter.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "command_time.hpp"

#include "codec_core/encode.hpp"
#include "drum_render.hpp"
#include "engine/analysis/pipeline.hpp"
#include "onset_core/percussion.hpp"

namespace {

constexpr double kSeconds = 240.0;

// 120 bars of 4/4 at 120 BPM are exactly four minutes; the renderer adds a
// two-second tail. The mix puts the drums under the bass and keys at 0.3, as
// the transcription floor test's mix does.
pcm_core::AudioBuffer render(float accompaniment_level) {
  auto r = drum_render::render_score(drum_render::groove(120.0F, 120),
                                     {44100, 10.0, accompaniment_level, 7, drum_render::Accompaniment::bass_keys});
  r.audio.samples.resize(static_cast<std::size_t>(kSeconds * 44100) * 2);
  return r.audio;
}

const pcm_core::AudioBuffer& stem() {
  static const pcm_core::AudioBuffer audio = render(0.0F);
  return audio;
}

const pcm_core::AudioBuffer& mix() {
  static const pcm_core::AudioBuffer audio = render(0.3F);
  return audio;
}

void report_real_time(benchmark::State& state) {
  state.counters["x_real_time"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void transcribe(benchmark::State& state, const pcm_core::AudioBuffer& audio, engine::domain::InputKind kind) {
  engine::domain::AnalysisOptions options;
  options.autoSeparate = false;
  for (auto _ : state) {
    auto outcome = engine::analysis::transcribe_drums(audio, kind, "Bench", options, std::nullopt, std::nullopt, {}, {});
    if (!outcome.ready()) state.SkipWithError(outcome.failure() ? outcome.failure()->c_str() : "cancelled");
    benchmark::DoNotOptimize(outcome);
  }
  report_real_time(state);
}

void BM_TranscribeDrumStem(benchmark::State& state) {
  transcribe(state, stem(), engine::domain::InputKind::drum_stem);
}
void BM_TranscribeMix(benchmark::State& state) { transcribe(state, mix(), engine::domain::InputKind::audio_mix); }

void BM_AnalyzeDrums(benchmark::State& state) {
  const auto& audio = stem();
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

// `aubioonset`, the reference onset detector, on the audio as a WAV file, and
// on its first frame alone for the start-up; none when it is not installed.
std::optional<bench::CommandTime> aubio_time(const pcm_core::AudioBuffer& audio) {
  if (std::system("command -v aubioonset >/dev/null 2>&1") != 0) return std::nullopt;
  const std::string wav = "/tmp/tamborix-transcription-bench.wav";
  const std::string one_frame_wav = "/tmp/tamborix-transcription-bench-1.wav";
  pcm_core::AudioBuffer one_frame = audio;
  one_frame.samples.resize(2);
  std::optional<bench::CommandTime> time;
  if (codec_core::encode::write_wav_file(wav, audio) && codec_core::encode::write_wav_file(one_frame_wav, one_frame)) {
    time = bench::command_time("aubioonset -i {} >/dev/null 2>&1", wav, one_frame_wav, 3);
  }
  std::remove(wav.c_str());
  std::remove(one_frame_wav.c_str());
  return time;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  stem();  // rendered once each, outside the timed runs
  mix();
  bench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n4 min stereo 44.1 kHz drum transcription, one thread (goal: at least 150x real time)\n");
  for (const auto& [name, s] : reporter.seconds)
    if (s > 0) std::printf("  %-44s %.3f s, %.0fx real time\n", name.c_str(), s, kSeconds / s);
  const auto aubio_stem = aubio_time(stem());
  const auto aubio_mix = aubio_time(mix());
  if (!aubio_stem || !aubio_mix) {
    std::printf("  aubioonset is not installed or failed: no reference time\n");
    return 0;
  }
  std::printf("\naubioonset on the same audio as WAV, median of 3: its time minus its start-up (the same command on "
              "a one-frame file)\n");
  for (const auto& [what, t] : {std::pair{"stem", *aubio_stem}, std::pair{"mix", *aubio_mix}}) {
    std::printf("  %-44s %.3f s - start-up %.3f s = %.3f s, %.0fx real time\n",
                (std::string("aubioonset, ") + what).c_str(), t.whole, t.startup, t.work(), kSeconds / t.work());
  }
  for (const auto& [name, s] : reporter.seconds) {
    const bool on_mix = name.starts_with("BM_TranscribeMix");
    const bench::CommandTime& t = on_mix ? *aubio_mix : *aubio_stem;
    std::printf("  %-44s %.2fx aubioonset's time on the %s (goal: at most 1.5x)\n", name.c_str(), s / t.work(),
                on_mix ? "mix" : "stem");
  }
  return 0;
}
