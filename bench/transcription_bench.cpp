// Drum transcription speed on four minutes of 44.1 kHz stereo (the rock
// groove at 120 BPM, rendered): the whole pipeline on the drum stem and on a
// mix of the same drums under bass and chords, and the onset analysis alone,
// against real time on one core. Against `aubioonset` like with like: both
// sides are whole processes that start from the same WAV file, this program
// run again with --transcribe doing what opening a song does (decoding, the
// waveform, the transcription), with nothing subtracted.

#include <benchmark/benchmark.h>

#include "mean_time_reporter.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "command_time.hpp"

#include "codec_core/encode.hpp"
#include "drum_render.hpp"
#include "engine/analysis/pipeline.hpp"
#include "engine/infra/audio/decode.hpp"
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

// The process that is timed: the audio file opened as the worker opens a
// song, decoded with its waveform, and transcribed.
int open_and_transcribe(const char* path, std::string_view kind) {
  auto decoded = engine::infra::audio::decode::decode_source_audio(path);
  if (!decoded) return 1;
  engine::domain::AnalysisOptions options;
  options.autoSeparate = false;
  const auto input = kind == "stem" ? engine::domain::InputKind::drum_stem : engine::domain::InputKind::audio_mix;
  auto outcome = engine::analysis::transcribe_drums(*decoded->audio, input, "Bench", options, std::nullopt,
                                                    std::nullopt, {}, {});
  return outcome.ready() ? 0 : 1;
}

struct Processes {
  double ours = 0.0;
  double aubio = 0.0;
};

// Both whole processes on the audio as a WAV file, median of 3; none when
// aubioonset is not installed or a run fails.
std::optional<Processes> process_times(const pcm_core::AudioBuffer& audio, std::string_view kind) {
  if (std::system("command -v aubioonset >/dev/null 2>&1") != 0) return std::nullopt;
  const std::string wav = "/tmp/tamborix-transcription-bench.wav";
  std::optional<Processes> times;
  if (codec_core::encode::write_wav_file(wav, audio)) {
    const auto ours = bench::median_command_seconds(bench::self_command("--transcribe " + wav + " " + std::string(kind)), 3);
    const auto aubio = bench::median_command_seconds("aubioonset -i " + wav + " >/dev/null 2>&1", 3);
    if (ours && aubio) times = Processes{*ours, *aubio};
  }
  std::remove(wav.c_str());
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--transcribe") return open_and_transcribe(argv[2], argv[3]);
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
  const auto on_stem = process_times(stem(), "stem");
  const auto on_mix = process_times(mix(), "mix");
  if (!on_stem || !on_mix) {
    std::printf("  aubioonset is not installed or a run failed: no reference time\n");
    return 0;
  }
  std::printf("\nwhole processes from the same WAV file, median of 3: this program opening and transcribing it "
              "(--transcribe), and aubioonset\n");
  for (const auto& [what, t] : {std::pair{"stem", *on_stem}, std::pair{"mix", *on_mix}}) {
    std::printf("  %-5s open and transcribe %.3f s; aubioonset %.3f s; %.2fx aubioonset's time (goal: at most 1.5x)\n",
                what, t.ours, t.aubio, t.ours / t.aubio);
  }
  return 0;
}
