// What the background worker adds to a transcription: four minutes of a
// rendered mix, no separation model, from submission to TranscriptionReady,
// against the same work called directly on this thread; in time, and in
// memory (peak resident growth and minor page faults, as multiples of the
// decoded audio's size).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "codec_core/encode.hpp"
#include "drum_render.hpp"
#include "engine/analysis/pipeline.hpp"
#include "engine/infra/audio/decode.hpp"
#include "engine/worker/worker.hpp"

namespace {

namespace fs = std::filesystem;
using engine::worker::WorkerEvent;
using engine::worker::WorkerJob;

constexpr double kSeconds = 240.0;

// 120 bars at 120 BPM under bass and keys, as the transcription benchmark renders it.
const fs::path& song() {
  static const fs::path path = [] {
    auto r = drum_render::render_score(drum_render::groove(120.0F, 120),
                                       {44100, 10.0, 0.3F, 7, drum_render::Accompaniment::bass_keys});
    r.audio.samples.resize(static_cast<std::size_t>(kSeconds * 44100) * 2);
    fs::path p = fs::temp_directory_path() / "tamborix-worker-bench.wav";
    if (!codec_core::encode::write_wav_file(p, r.audio)) std::fprintf(stderr, "cannot write %s\n", p.c_str());
    return p;
  }();
  return path;
}

const engine::infra::audio::decode::DecodedAudio& decoded() {
  static const auto audio = engine::infra::audio::decode::decode_source_audio(song()).value();
  return audio;
}

// The repaint callback wakes the waiting thread, as it wakes the UI, so no
// polling competes with the worker for the processor.
struct Wake {
  std::mutex mutex;
  std::condition_variable cv;
  std::uint64_t sends = 0;
  void notify() {
    std::lock_guard lock(mutex);
    ++sends;
    cv.notify_all();
  }
};

// Waits for the job's closing event; false when it is not a TranscriptionReady.
// The decoded audio is held until then, as the application holds it.
bool wait_ready(engine::worker::BackgroundWorker& worker, Wake& wake, std::uint64_t job_id) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  std::uint64_t seen = 0;
  std::optional<WorkerEvent> installed;
  for (;;) {
    while (auto e = worker.try_recv()) {
      if (e->job_id() == job_id && e->closes_job())
        return std::holds_alternative<WorkerEvent::TranscriptionReady>(e->value);
      if (std::holds_alternative<WorkerEvent::AudioDecoded>(e->value)) installed = std::move(e);
    }
    std::unique_lock lock(wake.mutex);
    if (!wake.cv.wait_until(lock, deadline, [&] { return wake.sends != seen; })) return false;
    seen = wake.sends;
  }
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

engine::analysis::TranscriptionOutcome direct(const pcm_core::AudioBuffer& audio) {
  return engine::analysis::transcribe_drums(audio, engine::domain::InputKind::audio_mix, "Bench",
                                            engine::domain::AnalysisOptions{}, std::nullopt, std::nullopt, {}, {});
}

// Each iteration runs the direct call and the worker's job back to back, in
// alternating order, so that a change of machine load hits both alike.
template <class Direct, class Submit>
void compare(benchmark::State& state, Direct&& run_direct, Submit&& make_job) {
  auto wake = std::make_shared<Wake>();
  auto worker = engine::worker::BackgroundWorker::start([wake] { wake->notify(); }).value();
  double direct_s = 0.0;
  double worker_s = 0.0;
  std::uint64_t job_id = 0;
  bool direct_first = true;
  for (auto _ : state) {
    for (const bool direct_turn : {direct_first, !direct_first}) {
      if (direct_turn) {
        const auto start = Clock::now();
        if (!run_direct()) state.SkipWithError("the direct transcription did not finish");
        direct_s += seconds_since(start);
      } else {
        WorkerJob job = make_job(++job_id);  // outside the timing: the application holds it already
        const auto start = Clock::now();
        if (!worker.submit(std::move(job)) || !wait_ready(worker, *wake, job_id)) state.SkipWithError("no result");
        worker_s += seconds_since(start);
      }
    }
    direct_first = !direct_first;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["direct_s"] = direct_s / n;
  state.counters["worker_s"] = worker_s / n;
  state.counters["overhead_pct"] = direct_s > 0 ? (worker_s / direct_s - 1.0) * 100.0 : 0.0;
}

// The worker against the pipeline on the decoded audio the application holds.
void BM_RetranscribeOverhead(benchmark::State& state) {
  compare(
      state, [] { return direct(*decoded().audio).ready(); },
      [](std::uint64_t id) {
        WorkerJob::Retranscribe job;
        job.audio = decoded().audio;  // shared, as the application holds it
        job.title = "Bench";
        job.job_id = id;
        return WorkerJob{std::move(job)};
      });
}

// Opening the file: decoding, the waveform and the analysis, on the worker or in a row here.
void BM_TranscribeFileOverhead(benchmark::State& state) {
  compare(
      state,
      [] {
        auto audio = engine::infra::audio::decode::decode_source_audio(song());
        return audio && direct(*audio->audio).ready();
      },
      [](std::uint64_t id) {
        WorkerJob::TranscribeAudio job;
        job.path = song().string();
        job.job_id = id;
        return WorkerJob{std::move(job)};
      });
}

// A field of /proc/self/status in kB.
long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return 0;
}

// Peak resident growth and minor faults of one run, in bytes. Free memory the
// allocator kept is returned and the peak mark reset first, so each run is
// measured from what is really in use before it.
struct MemoryUse {
  double peak_bytes = 0.0;
  double fault_bytes = 0.0;
};

template <class Run>
MemoryUse measure_memory(Run&& run) {
  ::malloc_trim(0);
  if (std::ofstream clear("/proc/self/clear_refs"); clear) clear << "5";
  const long base_kb = status_kb("VmRSS");
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  run();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  const auto page = static_cast<double>(::sysconf(_SC_PAGESIZE));
  return {static_cast<double>(status_kb("VmHWM") - base_kb) * 1024.0,
          static_cast<double>(after.ru_minflt - before.ru_minflt) * page};
}

// Opening the file once per side and turn: how much memory beyond what was
// resident each path takes, against the decoded audio's bytes.
void BM_TranscribeFileMemory(benchmark::State& state) {
  auto wake = std::make_shared<Wake>();
  auto worker = engine::worker::BackgroundWorker::start([wake] { wake->notify(); }).value();
  const double audio_bytes = static_cast<double>(decoded().audio->samples.size() * sizeof(float));
  MemoryUse direct_use, job_use;
  std::uint64_t job_id = 0;
  bool direct_first = true;
  for (auto _ : state) {
    for (const bool direct_turn : {direct_first, !direct_first}) {
      MemoryUse use;
      if (direct_turn) {
        use = measure_memory([&] {
          auto audio = engine::infra::audio::decode::decode_source_audio(song());
          if (!audio || !direct(*audio->audio).ready()) state.SkipWithError("the direct transcription did not finish");
        });
        direct_use.peak_bytes += use.peak_bytes;
        direct_use.fault_bytes += use.fault_bytes;
      } else {
        WorkerJob::TranscribeAudio job;
        job.path = song().string();
        job.job_id = ++job_id;
        use = measure_memory([&] {
          if (!worker.submit(WorkerJob{std::move(job)}) || !wait_ready(worker, *wake, job_id))
            state.SkipWithError("no result");
        });
        job_use.peak_bytes += use.peak_bytes;
        job_use.fault_bytes += use.fault_bytes;
      }
    }
    direct_first = !direct_first;
  }
  const double n = static_cast<double>(state.iterations()) * audio_bytes;
  state.counters["direct_peak_x"] = direct_use.peak_bytes / n;
  state.counters["job_peak_x"] = job_use.peak_bytes / n;
  state.counters["direct_faults_x"] = direct_use.fault_bytes / n;
  state.counters["job_faults_x"] = job_use.fault_bytes / n;
}

BENCHMARK(BM_RetranscribeOverhead)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_TranscribeFileOverhead)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();
BENCHMARK(BM_TranscribeFileMemory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // No model is found, so both sides analyse the full mix alone.
  ::setenv("TAMBORIX_HTDEMUCS_ORT_MODEL_PATH", "/nonexistent/tamborix-bench.onnx", 1);
  decoded();  // rendered and decoded once, outside the timed runs
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove(song(), ignored);

  std::printf("\n4 min stereo 44.1 kHz mix, no model: submission to TranscriptionReady against the direct call;\n"
              "the overhead_pct counter above is the worker's (goal: under 5%%);\n"
              "the *_peak_x and *_faults_x counters are peak resident growth and minor page faults of\n"
              "opening the file, as multiples of the decoded audio's bytes (goal for the job: at most 2)\n");
  return 0;
}
