// Decoding speed of decode::decode_file against the FFmpeg command line on the
// same 4-minute stereo files (MP3 and FLAC, generated into /tmp at start).
// The command's time less its own start-up, measured on a two-frame file of
// the same format (its MP3 reader needs two), is what in-process decoding is
// set against. Prints the
// time ratio per format; the goal is at most 1.3.

#include <benchmark/benchmark.h>

#include "command_time.hpp"
#include "mean_time_reporter.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec_core/decode.hpp"

namespace {

struct Format {
  const char* name;
  const char* codec_args;
  std::string path;
  std::string tiny_path;
};

const Format kFormats[] = {
    {"mp3", "-c:a libmp3lame -b:a 192k", "/tmp/tamborix-decode-bench.mp3", "/tmp/tamborix-decode-bench-2.mp3"},
    {"flac", "-c:a flac -sample_fmt s16", "/tmp/tamborix-decode-bench.flac", "/tmp/tamborix-decode-bench-2.flac"},
};

// Tones plus a little noise, so FLAC has real work to do; four minutes, or
// the source's first two frames of 1024 samples.
bool generate(const Format& format, bool tiny) {
  const std::string cmd =
      std::string("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                  "\"aevalsrc=0.4*sin(2*PI*220*t)+0.2*sin(2*PI*3520*t)+0.05*(random(0)-0.5)|"
                  "0.4*sin(2*PI*330*t)+0.2*sin(2*PI*2640*t)+0.05*(random(1)-0.5):s=44100:d=240\" ") +
      (tiny ? "-frames:a 2 " : "") + format.codec_args + " " + (tiny ? format.tiny_path : format.path);
  return std::system(cmd.c_str()) == 0;
}

void decode_file(benchmark::State& state, const std::string& path) {
  std::uint64_t frames = 0;
  for (auto _ : state) {
    auto out = codec_core::decode::decode_file(path, codec_core::DecodeLimits::unlimited());
    if (!out) {
      state.SkipWithError(out.error().fmt().c_str());
      return;
    }
    frames = out->frames();
    benchmark::DoNotOptimize(out->samples.data());
  }
  state.counters["frames"] = static_cast<double>(frames);
}

}  // namespace

int main(int argc, char** argv) {
  for (const Format& f : kFormats) {
    if (!generate(f, false) || !generate(f, true)) {
      std::fprintf(stderr, "decode_bench: the ffmpeg command line is needed to make the test files\n");
      return 0;
    }
  }
  for (const Format& f : kFormats) {
    benchmark::RegisterBenchmark((std::string("decode_file/") + f.name).c_str(), decode_file, f.path)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
  }
  benchmark::Initialize(&argc, argv);
  bench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nffmpeg -f null, median of 5: its time on the file minus its start-up (the same command on a "
              "two-frame file)\n");
  for (const Format& f : kFormats) {
    const std::string ours = std::string("decode_file/") + f.name + "/iterations:5/real_time";
    const auto theirs =
        bench::command_time("ffmpeg -nostdin -hide_banner -loglevel error -i {} -f null -", f.path, f.tiny_path, 5);
    if (!theirs || !reporter.seconds.count(ours)) {
      std::printf("  %s: no figure (ffmpeg or decode_file failed)\n", f.name);
      continue;
    }
    const double decode = reporter.seconds[ours];
    std::printf("  %s: decode_file %.0f ms; ffmpeg %.0f ms - start-up %.0f ms = %.0f ms; ratio %.2f (goal <= 1.30)\n",
                f.name, decode * 1e3, theirs->whole * 1e3, theirs->startup * 1e3, theirs->work() * 1e3,
                decode / theirs->work());
  }
  for (const Format& f : kFormats) {
    std::remove(f.path.c_str());
    std::remove(f.tiny_path.c_str());
  }
  benchmark::Shutdown();
  return 0;
}
