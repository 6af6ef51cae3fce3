// Windowed separation outside the model: windowing, overlap-add,
// normalisation and stem building for one minute of audio, as a share of
// that minute; the same call through ONNX Runtime with the generated
// identity model; and the peak memory of a five-minute song against its
// input and output buffers.
//
// The model and runtime are found beside the build: <build>/onnx-core/test-models
// and <build>/app/resources/onnxruntime. Without them the model figures are skipped.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <vector>

#include "demix_core/normalization.hpp"
#include "demix_core/separation.hpp"
#include "onnx_core/identity.hpp"
#include "onnx_core/runtime.hpp"

// Live and peak bytes handed out by operator new in this program.
namespace {
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void note_alloc(void* p) {
  if (p == nullptr) return;
  const auto n = static_cast<std::int64_t>(malloc_usable_size(p));
  const std::int64_t live = g_live.fetch_add(n, std::memory_order_relaxed) + n;
  std::int64_t peak = g_peak.load(std::memory_order_relaxed);
  while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
}
void note_free(void* p) {
  if (p != nullptr) g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}
}  // namespace

// Out of line, so the compiler does not pair an inlined malloc with a
// delete it cannot see through.
[[gnu::noinline]] void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
[[gnu::noinline]] void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  void* p = std::malloc(n == 0 ? 1 : n);
  note_alloc(p);
  return p;
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
[[gnu::noinline]] void operator delete(void* p) noexcept {
  note_free(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kRate = 44100;
constexpr std::uint64_t kMinute = 60 * kRate;
constexpr std::uint64_t kSegment = demix_core::kSegmentFrames;
constexpr std::uint64_t kHop = kSegment / 2;

pcm_core::AudioBuffer song(std::uint64_t frames) {
  pcm_core::AudioBuffer b{pcm_core::ChannelLayout::stereo(), std::vector<float>(2 * frames), 44100, false};
  for (std::uint64_t f = 0; f < frames; ++f) {
    b.samples[2 * f] = 0.5F * std::sin(0.01F * static_cast<float>(f % 100000));
    b.samples[2 * f + 1] = 0.3F * std::cos(0.013F * static_cast<float>(f % 100000));
  }
  return b;
}

fs::path build_dir() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
}
fs::path identity_model() { return build_dir() / "onnx-core/test-models/identity_stems.onnx"; }
fs::path runtime_library() { return build_dir() / "app/resources/onnxruntime/linux-x64/libonnxruntime.so.1.26.0"; }
bool have_model() { return fs::is_regular_file(identity_model()) && fs::is_regular_file(runtime_library()); }

struct Bound {
  onnx_core::RuntimeExpectation runtime;
  std::string digest;
  std::string error;
};

const Bound& bound() {
  static const Bound b = [] {
    Bound out;
    auto e = onnx_core::RuntimeExpectation::measure(runtime_library());
    if (!e) {
      out.error = e.error().fmt();
      return out;
    }
    out.runtime = *e;
    if (auto r = onnx_core::identity::bind_exact_runtime(out.runtime); !r) out.error = r.error().fmt();
    auto d = onnx_core::identity::sha256_file(identity_model());
    out.digest = d ? *d : std::string();
    return out;
  }();
  return b;
}

demix_core::SeparationRequest identity_request() {
  demix_core::SeparationRequest r;
  r.model_id = "htdemucs-ft-drums";
  r.model_name = "htdemucs_ft_drums";
  r.expected_sha256 = bound().digest;
  r.declared_stems = {"drums", "bass", "other", "vocals"};
  r.model_path = identity_model();
  r.runtime = &bound().runtime;
  return r;
}

demix_core::SeparationContext context() {
  demix_core::SeparationContext c;
  c.cancel = sync_core::CancellationToken();
  c.hop_mode = demix_core::HopMode::HalfSegment;
  return c;
}

// The window loop that run_request runs once the model is open, with the
// model's place taken by the window itself, handed back as the drum row of
// the output (what the identity model returns, without its copy).
void BM_OverheadPerMinuteOfAudio(benchmark::State& state) {
  const auto input = song(kMinute);
  const auto ctx = context();
  const std::vector<demix_core::SelectedStem> selection = {{"drums", 0}};
  const demix_core::splitter::WindowRun window_as_output =
      [](std::span<float> planar, std::uint64_t valid, const demix_core::session::AccumulateStep& accumulate) {
        const demix_core::output::Stems out{planar, 1, planar.size() / 2};
        return accumulate(out, std::min(out.frames, valid));
      };
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto stems = demix_core::splitter::separate_windows(input, kSegment, kHop, selection, ctx, window_as_output);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!stems) {
      state.SkipWithError(stems.error().fmt().c_str());
      return;
    }
    benchmark::DoNotOptimize(stems->front().audio.samples.data());
  }
  const double per_minute = seconds / static_cast<double>(state.iterations());
  state.counters["minute_share_pct"] = 100.0 * per_minute / 60.0;
  state.counters["x_realtime"] = 60.0 / per_minute;
}
BENCHMARK(BM_OverheadPerMinuteOfAudio)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole call, the identity model included (its own cost is copying and
// multiplying every window).
void BM_IdentityModelPerMinuteOfAudio(benchmark::State& state) {
  if (!have_model()) {
    state.SkipWithError("identity model or runtime not built");
    return;
  }
  if (!bound().error.empty()) {
    state.SkipWithError(bound().error.c_str());
    return;
  }
  const auto input = song(kMinute);
  const auto request = identity_request();
  const auto ctx = context();
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = demix_core::splitter::run_request(request, input, ctx);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!r) {
      state.SkipWithError(r.error().fmt().c_str());
      return;
    }
    benchmark::DoNotOptimize(r->stems.front().audio.samples.data());
  }
  state.counters["x_realtime"] = 60.0 * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(BM_IdentityModelPerMinuteOfAudio)->Unit(benchmark::kMillisecond)->UseRealTime();

long max_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// In a child of its own, so the high-water mark starts at the bound runtime
// and belongs to this one call.
void report_five_minute_peak() {
  if (!have_model()) {
    std::printf("peak memory, 5-minute song: skipped (identity model or runtime not built)\n");
    return;
  }
  int fds[2];
  if (pipe(fds) != 0) return;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    double figures[5] = {0, 0, 0, 0, -1};
    if (bound().error.empty()) {
      const long base = max_rss_kib();
      const std::uint64_t frames = 5 * kMinute;
      const auto input = song(frames);
      const auto request = identity_request();
      const auto ctx = context();
      const std::int64_t live_before = g_live.load();
      g_peak.store(live_before);
      const auto r = demix_core::splitter::run_request(request, input, ctx);
      const double in_mib = static_cast<double>(input.samples.size() * sizeof(float)) / (1 << 20);
      const double out_mib = r ? static_cast<double>(r->stems.front().audio.samples.size() * sizeof(float)) / (1 << 20) : 0;
      figures[0] = in_mib;
      figures[1] = out_mib;
      figures[2] = static_cast<double>(max_rss_kib() - base) / 1024.0;
      figures[3] = static_cast<double>(g_peak.load() - live_before) / (1 << 20) + in_mib;
      figures[4] = r ? 1 : 0;
    }
    (void)!write(fds[1], figures, sizeof figures);
    _exit(0);
  }
  close(fds[1]);
  double figures[5] = {0, 0, 0, 0, -1};
  const ssize_t got = read(fds[0], figures, sizeof figures);
  close(fds[0]);
  waitpid(child, nullptr, 0);
  if (got != static_cast<ssize_t>(sizeof figures) || figures[4] != 1) {
    std::printf("peak memory, 5-minute song: the separation failed\n");
    return;
  }
  const double buffers = figures[0] + figures[1];
  std::printf(
      "peak memory, 5-minute song: input %.1f MiB + stem %.1f MiB = %.1f MiB of buffers; "
      "resident peak growth %.1f MiB (%.2fx the buffers, runtime and model included); "
      "heap peak of this program's allocations, input included, %.1f MiB (%.2fx)\n",
      figures[0], figures[1], buffers, figures[2], figures[2] / buffers, figures[3], figures[3] / buffers);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything here starts the runtime's threads: the child must be forked from one thread.
  report_five_minute_peak();
  std::fflush(stdout);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
