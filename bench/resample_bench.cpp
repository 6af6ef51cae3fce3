// Resampling four minutes of stereo 48 kHz audio to 44.1 kHz: the offline
// one-call conversion and the streaming playback path, against SoX's
// very-high-quality rate effect on the same samples, and against real time.

#include <benchmark/benchmark.h>

#include "mean_time_reporter.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "resample_core/convert.hpp"
#include "resample_core/playback.hpp"

namespace {

constexpr std::uint32_t kFrom = 48000;
constexpr std::uint32_t kTo = 44100;
constexpr double kSeconds = 240.0;
const char* const kInput = "/tmp/tamborix_resample_bench_in.wav";
const char* const kOutput = "/tmp/tamborix_resample_bench_out.wav";

// Built on the first call and shared by all the benchmarks, so each path converts the same
// samples. The benchmarks fetch it before their timed loops, which keeps its construction out of
// the figures. It holds 240 * 48000 = 11,520,000 frames, or 23,040,000 interleaved floats.
const pcm_core::AudioBuffer& source() {
  static const pcm_core::AudioBuffer buffer = [] {
    const auto frames = static_cast<std::size_t>(kSeconds * kFrom);
    pcm_core::AudioBuffer b{pcm_core::ChannelLayout::stereo(), std::vector<float>(2 * frames), kFrom, false};
    // A fixed seed makes the noise the same in each run; the generator relies on unsigned
    // arithmetic wrapping at 32 bits.
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / kFrom;
      noise = noise * 1664525U + 1013904223U;
      // The top 24 bits are scaled to the range from -1 up to just under 1: 0 gives -1 and 8388608
      // gives 0. At a tenth of that, added to a tone of 0.4, a sample stays within 0.5 of zero.
      const double n = static_cast<double>(noise >> 8) / (1 << 23) - 1.0;
      b.samples[2 * i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440 * t) + 0.1 * n);
      b.samples[2 * i + 1] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 6000 * t) + 0.1 * n);
    }
    return b;
  }();
  return buffer;
}

// Writes the low byte first, as WAV needs, whatever the byte order of the machine: 48000 in four
// bytes comes out as 80 BB 00 00 in hex.
void put(std::FILE* f, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
}

// 32-bit float WAV, so SoX reads exactly the samples we resample.
bool write_float_wav(const char* path, const pcm_core::AudioBuffer& b) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const auto data = static_cast<std::uint32_t>(b.samples.size() * 4);
  std::fwrite("RIFF", 1, 4, f);
  // The RIFF size leaves out its own 8-byte header: 4 for the WAVE tag, 26 for the fmt chunk, 12
  // for fact and 8 for the data header, then the samples. For the four-minute source that is 50 +
  // 92,160,000. A chunk added or resized below must change this sum too.
  put(f, 4 + 26 + 12 + 8 + data, 4);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put(f, 18, 4);
  put(f, 3, 2);  // IEEE float
  put(f, 2, 2);
  put(f, b.sample_rate, 4);
  // Bytes per second: two channels of 4 bytes make 8 bytes a frame, so 384,000 at 48 kHz.
  put(f, b.sample_rate * 8, 4);
  put(f, 8, 2);
  put(f, 32, 2);
  put(f, 0, 2);
  std::fwrite("fact", 1, 4, f);
  put(f, 4, 4);
  // The fact chunk counts frames, not single samples, hence the division by two channels.
  put(f, static_cast<std::uint32_t>(b.samples.size() / 2), 4);
  std::fwrite("data", 1, 4, f);
  put(f, data, 4);
  const bool ok = std::fwrite(b.samples.data(), 4, b.samples.size(), f) == b.samples.size();
  // The file is closed even after a short write, and a failed close counts as failure because
  // buffered data may reach the disk only then.
  return std::fclose(f) == 0 && ok;
}

// Checked once and remembered, failure included. The input file is written only if sox answers, so
// a machine without it skips that work.
bool sox_ready() {
  static const bool ready = std::system("sox --version > /dev/null 2>&1") == 0 && write_float_wav(kInput, source());
  return ready;
}

// The rate flag divides the seconds of audio converted by the time taken: three rounds make 720 s
// of audio, which in 6 s would give 120.
void report_real_time(benchmark::State& state) {
  state.counters["x_real_time"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ResampleToRate(benchmark::State& state) {
  const auto& in = source();
  for (auto _ : state) {
    auto out = resample_core::convert::resample_to_rate(in, kTo);
    if (!out) state.SkipWithError(out.error().to_string().c_str());
    benchmark::DoNotOptimize(out->samples.data());
  }
  report_real_time(state);
}

void BM_PlaybackFrames(benchmark::State& state) {
  const auto& in = source();
  for (auto _ : state) {
    auto out = resample_core::buffers::prepare_playback_frames(in, kTo);
    if (!out) state.SkipWithError(out.error().to_string().c_str());
    benchmark::DoNotOptimize(out->left.data());
  }
  report_real_time(state);
}

// The check comes before the timed loop, so writing the input file isn't counted. The effect text
// must start with a space, as it is joined directly to the output path. Each round starts a new
// shell and sox process, and that cost is part of the figure.
void run_sox(benchmark::State& state, const std::string& effect) {
  if (!sox_ready()) {
    state.SkipWithError("sox is not available");
    return;
  }
  const std::string command = std::string("sox ") + kInput + " " + kOutput + effect;
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("sox failed");
  report_real_time(state);
}

// SoX's own conversion, file reading and writing included.
void BM_SoxRateVeryHigh(benchmark::State& state) { run_sox(state, " rate -v 44100"); }
// The same files copied without resampling: SoX's I/O share of the above.
void BM_SoxCopyOnly(benchmark::State& state) { run_sox(state, ""); }

BENCHMARK(BM_ResampleToRate)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlaybackFrames)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// Real time matters most here: sox works in a child process, whose CPU time is not in this
// process's own.
BENCHMARK(BM_SoxRateVeryHigh)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SoxCopyOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Removed only after the last benchmark has run, as the sox runs share them. A missing file is
  // fine, so the results are ignored.
  std::remove(kInput);
  std::remove(kOutput);

  // Matches by prefix because the reported names carry iteration and real-time suffixes. A
  // benchmark with no entry gives 0, which the code below takes as nothing to print.
  const auto find = [&](const char* prefix) -> double {
    for (const auto& [name, s] : reporter.seconds)
      if (name.rfind(prefix, 0) == 0) return s;
    return 0.0;
  };
  const double offline = find("BM_ResampleToRate");
  const double playback = find("BM_PlaybackFrames");
  const double sox = find("BM_SoxRateVeryHigh");
  const double sox_copy = find("BM_SoxCopyOnly");
  std::printf("\n4 min stereo 48000 -> 44100 Hz\n");
  if (offline > 0) std::printf("  offline:  %.3f s, %.0fx real time\n", offline, kSeconds / offline);
  if (playback > 0) std::printf("  playback: %.3f s, %.0fx real time\n", playback, kSeconds / playback);
  if (sox > 0) {
    std::printf("  sox rate -v: %.3f s with file I/O (copy alone %.3f s)\n", sox, sox_copy);
    // Each path against SoX, with its I/O and with that I/O taken out.
    const auto against_sox = [&](const char* name, double seconds) {
      if (seconds <= 0) return;
      std::printf("  %s / sox: %.2f (with I/O)", name, seconds / sox);
      // Taking the copy time out makes sense only if it was measured and is shorter than the full
      // run. With sox at 2.0 s, the copy at 0.5 s and a path at 1.5 s, the ratios are 0.75 and
      // 1.00.
      if (sox > sox_copy && sox_copy > 0) std::printf(", %.2f (sox I/O taken out)", seconds / (sox - sox_copy));
      std::printf("\n");
    };
    against_sox("offline", offline);
    against_sox("playback", playback);
  }
  std::printf("  goal for the offline path: at least 150x real time, at most 1.5x sox with I/O\n");
  return 0;
}
