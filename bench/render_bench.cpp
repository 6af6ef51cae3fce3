// Cost of the render callback: three 48 kHz stereo stems, the synthesised
// score and the metronome click (voice tracks) mixed in 512-frame blocks,
// offline, as the fraction of each block's real-time budget: at speed 1, and
// at practice speeds 0.75 and 0.5 with the pitch kept (the stems stretched).

#include <benchmark/benchmark.h>

#include "mean_time_reporter.hpp"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/infra/audio/synthesis.hpp"
#include "playback_core/buffer_player/program.hpp"
#include "practice_material.hpp"

namespace {

using namespace playback_core;
using namespace playback_core::buffer_player;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 512;
// The cast comes before the division because 512 / 48000 in integers would give 0. The result is
// about 0.01067 s, the time one block lasts when played.
constexpr double kBudget = static_cast<double>(kBlock) / kRate;  // seconds per block

// Answers each notice with success, so the render program can be built with nobody listening.
struct NoStartup final : device_core::StartupSender {
  std::expected<void, device_core::OutputError> announce(device_core::StartupNotice) override { return {}; }
};

PlaybackTrack stem(const char* name, double hz, std::size_t frames) {
  return {std::string(name), std::make_shared<BufferSource>(bench::tone_buffer(hz, frames))};
}

// A voice track has a null source and takes over the built voices. A failed build ends the whole
// process, as no benchmark state is passed in that could be marked as skipped.
PlaybackTrack voices(const char* name, engine::infra::audio::synthesis::VoicesBuilt built) {
  if (!built) {
    std::fprintf(stderr, "render_bench: %s\n", built.error().to_string().c_str());
    std::exit(1);
  }
  return {std::string(name), nullptr, std::move(*built)};
}

// The argument is the practice speed in hundredths.
void BM_RenderBlock(benchmark::State& state) {
  namespace synthesis = engine::infra::audio::synthesis;
  const auto score = bench::long_score(1.0);
  // Multiplying before dividing keeps the integer result exact: 60000 ms * 48000 / 1000 =
  // 2,880,000 frames.
  const std::size_t frames = static_cast<std::size_t>(score.durationMs) * kRate / 1000;
  RenderRequest request;
  request.tracks = {stem("drums", 110, frames), stem("other", 220, frames), stem("full_mix", 330, frames),
                    voices("synth", synthesis::score_voices(score, kRate)),
                    voices("click", synthesis::click_voices(score, score.durationMs, kRate))};
  const double speed = static_cast<double>(state.range(0)) / 100.0;
  // One gain per track, in the order of the list above: the full mix sits at 0 while the other
  // four have a level.
  request.mix.track_gains = {0.8F, 0.8F, 0.0F, 0.9F, 0.65F};
  request.mix.speed = speed;
  request.mix.playing = true;
  request.mix.loop_frames = FrameRegion{0, frames};  // plays on without ending
  NoStartup startup;
  auto renderer = build_render_program(startup, std::move(request), {"bench", kRate, kBlock, 2});
  if (!renderer) {
    state.SkipWithError("the render program could not be built");
    return;
  }
  // Slower playback lowers the pitch by 12 * log2(speed) semitones, so the opposite shift is
  // stored: 0 at speed 1, about 4.98 at 0.75 and 12 at 0.5.
  renderer->pitch()->store(-12.0F * std::log2(static_cast<float>(speed)));
  // Allocated once before the loop, so the timing covers rendering alone.
  std::vector<float> left(kBlock), right(kBlock);
  for (auto _ : state) {
    renderer->render(left, right);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBlock));
}
BENCHMARK(BM_RenderBlock)->Arg(100)->Arg(75)->Arg(50)->MinTime(0.5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Each key ends in a slash because the benchmark's full name goes on after the argument with its
  // minimum time and real-time parts.
  bench::print_budget_shares(reporter, "render callback, 3 stems + synth + click, 512-frame blocks at 48 kHz", kBudget,
                             {{"BM_RenderBlock/100/", "speed 1"},
                              {"BM_RenderBlock/75/", "speed 0.75 (goal under 1%)"},
                              {"BM_RenderBlock/50/", "speed 0.5"}});
  return 0;
}
