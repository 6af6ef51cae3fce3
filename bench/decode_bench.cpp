// Decoding speed of decode::decode_file against the FFmpeg command line on the
// same 4-minute stereo files (MP3 and FLAC, generated into /tmp at start).
// Prints the time ratio per format; the goal is at most 1.3.

#include <benchmark/benchmark.h>

#include "mean_time_reporter.hpp"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "codec_core/decode.hpp"

namespace {

const std::string kMp3 = "/tmp/tamborix-decode-bench.mp3";
const std::string kFlac = "/tmp/tamborix-decode-bench.flac";

// Tones plus a little noise, so FLAC has real work to do.
bool generate(const std::string& path, const std::string& codec_args) {
  const std::string cmd =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
      "\"aevalsrc=0.4*sin(2*PI*220*t)+0.2*sin(2*PI*3520*t)+0.05*(random(0)-0.5)|"
      "0.4*sin(2*PI*330*t)+0.2*sin(2*PI*2640*t)+0.05*(random(1)-0.5):s=44100:d=240\" " +
      codec_args + " " + path;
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

void ffmpeg_cli(benchmark::State& state, const std::string& path) {
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -i " + path + " -f null -";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
  }
}


}  // namespace

int main(int argc, char** argv) {
  if (!generate(kMp3, "-c:a libmp3lame -b:a 192k") || !generate(kFlac, "-c:a flac -sample_fmt s16")) {
    std::fprintf(stderr, "decode_bench: the ffmpeg command line is needed to make the test files\n");
    return 0;
  }
  for (const auto& [name, path] : {std::pair{"mp3", kMp3}, std::pair{"flac", kFlac}}) {
    benchmark::RegisterBenchmark((std::string("decode_file/") + name).c_str(), decode_file, path)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    benchmark::RegisterBenchmark((std::string("ffmpeg_cli/") + name).c_str(), ffmpeg_cli, path)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
  }
  benchmark::Initialize(&argc, argv);
  bench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"mp3", "flac"}) {
    const std::string ours = std::string("decode_file/") + name + "/iterations:5/real_time";
    const std::string theirs = std::string("ffmpeg_cli/") + name + "/iterations:5/real_time";
    if (reporter.seconds.count(ours) && reporter.seconds.count(theirs)) {
      std::printf("decode_file / ffmpeg -f null, %s: %.2f (goal <= 1.30)\n", name,
                  reporter.seconds[ours] / reporter.seconds[theirs]);
    }
  }
  std::remove(kMp3.c_str());
  std::remove(kFlac.c_str());
  benchmark::Shutdown();
  return 0;
}
