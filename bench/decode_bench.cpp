// Decoding speed of decode::decode_file against the FFmpeg command line, on
// four minutes of music (grooves on Debian's sampled kits under a bass and
// chords) as MP3 and FLAC. Like with like: both sides are whole processes
// that decode the file to 32-bit float samples (this program run again with
// --decode, and ffmpeg writing f32le), with nothing subtracted. Prints the
// time ratio per format; the goal is at most 1.3. The in-process decode is
// timed as well, for reference.

#include <benchmark/benchmark.h>

#include "command_time.hpp"
#include "kit_music.hpp"
#include "mean_time_reporter.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "codec_core/decode.hpp"
#include "codec_core/encode.hpp"

namespace {

constexpr double kSeconds = 240.0;
const std::string kWav = "/tmp/tamborix-decode-bench.wav";

struct Format {
  const char* name;
  const char* codec_args;
  std::string path;
};

const Format kFormats[] = {
    {"mp3", "-c:a libmp3lame -b:a 192k", "/tmp/tamborix-decode-bench.mp3"},
    {"flac", "-c:a flac -sample_fmt s16", "/tmp/tamborix-decode-bench.flac"},
};

bool encode(const Format& format) {
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -i " + kWav + " " + format.codec_args + " " +
                          format.path;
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
  // The process that is timed: decode one file, as ffmpeg does, and end.
  if (argc == 3 && std::string_view(argv[1]) == "--decode") {
    auto out = codec_core::decode::decode_file(argv[2], codec_core::DecodeLimits::unlimited());
    return out && !out->samples.empty() ? 0 : 1;
  }
  const auto music = bench::kit_music(kSeconds);
  if (!music || !codec_core::encode::write_wav_file(kWav, *music)) {
    std::fprintf(stderr, "decode_bench: the kit set (hydrogen-drumkits, timidity) is needed to make the music\n");
    return 0;
  }
  for (const Format& f : kFormats) {
    if (!encode(f)) {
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
  std::printf("\nwhole processes decoding to 32-bit floats, median of 5: this program with --decode, and "
              "ffmpeg -f f32le\n");
  for (const Format& f : kFormats) {
    const auto ours = bench::median_command_seconds(bench::self_command("--decode " + f.path), 5);
    const auto theirs = bench::median_command_seconds(
        "ffmpeg -nostdin -hide_banner -loglevel error -i " + f.path + " -f f32le -y /dev/null", 5);
    if (!ours || !theirs) {
      std::printf("  %s: no figure (ffmpeg or decode_file failed)\n", f.name);
      continue;
    }
    const std::string in_process = std::string("decode_file/") + f.name + "/iterations:5/real_time";
    std::printf("  %s: decode %.0f ms (in process %.0f ms); ffmpeg %.0f ms; ratio %.2f (goal <= 1.30)\n", f.name,
                *ours * 1e3, reporter.seconds.count(in_process) ? reporter.seconds[in_process] * 1e3 : 0.0,
                *theirs * 1e3, *ours / *theirs);
  }
  for (const Format& f : kFormats) std::remove(f.path.c_str());
  std::remove(kWav.c_str());
  benchmark::Shutdown();
  return 0;
}
