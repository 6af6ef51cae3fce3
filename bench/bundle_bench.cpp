// Saving and reopening a portable bundle of a five-minute song with two
// stems (about 160 MB of audio, files in /tmp), set against reading the same
// audio files with cat and hashing them with sha256sum. Prints the share of
// the reference's throughput that save plus reopen reach; the goal is at
// least 0.60. Then the time and peak memory of restoring bundles whose
// source is an hour and six hours of FLAC silence (a few hundred kilobytes
// that would decode to gigabytes), each in a process of its own.

#include <benchmark/benchmark.h>

#include "command_time.hpp"
#include "mean_time_reporter.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "codec_core/encode.hpp"
#include "engine/domain/demo.hpp"
#include "engine/infra/audio/restore.hpp"
#include "flac_bytes.hpp"
#include "engine/infra/bundle/assets.hpp"
#include "engine/infra/bundle/read.hpp"
#include "engine/infra/bundle/write.hpp"

namespace {

namespace bundle = engine::infra::bundle;
namespace fs = std::filesystem;

const fs::path kDir = "/tmp/tamborix-bundle-bench";

pcm_core::AudioBuffer song(double seconds, float hz) {
  pcm_core::AudioBuffer b;
  b.layout = pcm_core::ChannelLayout::stereo();
  b.sample_rate = 44100;
  const auto frames = static_cast<std::size_t>(seconds * 44100.0);
  b.samples.resize(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const float t = static_cast<float>(i) / 44100.0F;
    b.samples[2 * i] = 0.4F * std::sin(6.2831853F * hz * t);
    b.samples[2 * i + 1] = 0.4F * std::sin(6.2831853F * hz * 1.5F * t);
  }
  return b;
}

struct Fixture {
  std::string source;
  bundle::PortableSaveRequest request;
  engine::domain::TamborixProjectDocument document;
  std::uint64_t audio_bytes = 0;
  std::string reference_files;  // the source and both stems as WAV files
  std::string tiny_files;
};

Fixture make_fixture() {
  Fixture f;
  fs::create_directories(kDir);
  f.source = (kDir / "song.wav").string();
  (void)codec_core::encode::write_wav_file(f.source, song(300.0, 220.0F));
  for (const char* id : {"drums", "other"}) {
    auto audio = song(300.0, id[0] == 'd' ? 80.0F : 440.0F);
    const std::string wav = (kDir / (std::string(id) + ".wav")).string();
    (void)codec_core::encode::write_wav_file(wav, audio);
    f.reference_files += " " + wav;
    f.request.stems.push_back(engine::infra::playback::PlaybackStem::create(id, id, id, 0.9F, std::move(audio)));
  }
  f.reference_files = f.source + f.reference_files;
  (void)codec_core::encode::write_wav_file((kDir / "tiny.wav").string(), song(0.001, 220.0F));
  f.tiny_files = (kDir / "tiny.wav").string();
  f.request.source = bundle::SourceFile{f.source};
  auto& s = f.document.project.session;
  s.inputKind = engine::domain::InputKind::audio_mix;
  s.score = engine::domain::demo::demo_groove();
  engine::domain::SourceFingerprint fp;
  fp.sha256 = *bundle::sha256_file_hex(f.source);
  fp.sizeBytes = fs::file_size(f.source);
  s.sourceFingerprint = fp;
  for (const char* id : {"drums", "other"}) {
    engine::domain::MixerStemState strip;
    strip.id = id;
    s.mixerState.stems.push_back(strip);
  }
  for (const char* name : {"song.wav", "drums.wav", "other.wav"}) f.audio_bytes += fs::file_size(kDir / name);
  return f;
}

void save_and_reopen(benchmark::State& state, const Fixture* f) {
  const std::string target = (kDir / "song.tmbx").string();
  for (auto _ : state) {
    auto saved = bundle::save_portable_project(target, f->document, f->request);
    if (!saved) {
      state.SkipWithError(saved.error().c_str());
      return;
    }
    auto opened = bundle::open_project_file(target);
    if (!opened) {
      state.SkipWithError(opened.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(opened->document.savedAt.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f->audio_bytes));
}

// Restores a bundle whose source is `hours` of stereo 44.1 kHz FLAC silence
// in a child process; prints its wall time, peak memory and outcome.
void silence_bundle(int hours) {
  const std::uint64_t frames = static_cast<std::uint64_t>(hours) * 3600 * 44100;
  flac_bytes::Writer flac(2, 44100, 16, frames, 65535);
  flac.silence(frames, 65535);
  const fs::path src = kDir / "silence.flac";
  {
    std::FILE* f = std::fopen(src.c_str(), "wb");
    if (!f) return;
    std::fwrite(flac.bytes().data(), 1, flac.bytes().size(), f);
    std::fclose(f);
  }
  engine::domain::TamborixProjectDocument document;
  document.project.session.inputKind = engine::domain::InputKind::audio_mix;
  auto saved = bundle::save_portable_project((kDir / "silence.tmbx").string(), document,
                                             {{}, bundle::SourceFile{src.string()}});
  if (!saved) {
    std::printf("  %d h of silence: the save failed: %s\n", hours, saved.error().c_str());
    return;
  }
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    auto r = engine::infra::audio::restore::restore_embedded_audio(saved->document, saved->path, saved->manifest);
    if (!r) std::printf("  %d h of silence: %s\n", hours, r.error().c_str());
    std::fflush(stdout);
    ::_exit(r ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("  %d h of silence, %.0f KB bundle: restore %s in %.2f s, peak memory %.0f MB\n", hours,
              static_cast<double>(fs::file_size(saved->path)) / 1e3,
              WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "decoded it" : "refused it", seconds,
              static_cast<double>(usage.ru_maxrss) / 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  // First, while this process is small: the child starts with its memory.
  fs::create_directories(kDir);
  std::printf("bundles of FLAC silence, restored each in a process of its own\n");
  for (const int hours : {1, 6}) silence_bundle(hours);
  std::fflush(stdout);
  const Fixture f = make_fixture();
  benchmark::RegisterBenchmark("save_and_reopen", save_and_reopen, &f)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
  benchmark::Initialize(&argc, argv);
  bench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto theirs =
      bench::command_time("f='{}'; cat $f > /dev/null && sha256sum $f > /dev/null", f.reference_files, f.tiny_files, 5);
  const std::string ours = "save_and_reopen/iterations:5/real_time";
  if (!theirs || !reporter.seconds.count(ours)) {
    std::printf("no figure (the reference command or the save failed)\n");
  } else {
    const double mb = static_cast<double>(f.audio_bytes) / 1e6;
    const double t = reporter.seconds[ours];
    std::printf("\n%.0f MB of audio: save + reopen %.0f ms (%.0f MB/s); cat + sha256sum %.0f ms (%.0f MB/s); "
                "share of the reference throughput %.2f (goal >= 0.60)\n",
                mb, t * 1e3, mb / t, theirs->work() * 1e3, mb / theirs->work(), theirs->work() / t);
  }
  fs::remove_all(kDir);
  benchmark::Shutdown();
  return 0;
}
