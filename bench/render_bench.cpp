// Cost of the render callback: three 48 kHz stereo stems, the synthesised
// score and the metronome click mixed in 512-frame blocks, offline, as the
// fraction of each block's real-time budget, with the pitch shifters idle
// and shifting (practice speed 0.5, +12 semitones).

#include <benchmark/benchmark.h>

#include "mean_time_reporter.hpp"

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/domain/demo.hpp"
#include "engine/infra/audio/synthesis.hpp"
#include "playback_core/buffer_player/program.hpp"

namespace {

using namespace playback_core;
using namespace playback_core::buffer_player;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 512;
constexpr double kBudget = static_cast<double>(kBlock) / kRate;  // seconds per block

struct NoStartup final : device_core::StartupSender {
  std::expected<void, device_core::OutputError> announce(device_core::StartupNotice) override { return {}; }
};

std::shared_ptr<const TrackSource> tone_stem(double f, std::size_t frames) {
  pcm_core::AudioBuffer b{pcm_core::ChannelLayout::stereo(), std::vector<float>(2 * frames), kRate, false};
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    b.samples[2 * i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * f * t));
    b.samples[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * f * 1.5 * t));
  }
  return std::make_shared<BufferSource>(std::move(b));
}

std::shared_ptr<const TrackSource> rendered(engine::infra::audio::synthesis::Rendered r) {
  if (!r) {
    std::fprintf(stderr, "render_bench: %s\n", r.error().to_string().c_str());
    std::exit(1);
  }
  return std::make_shared<BufferSource>(std::move(*r));
}

// The argument is the practice speed in hundredths.
void BM_RenderBlock(benchmark::State& state) {
  namespace synthesis = engine::infra::audio::synthesis;
  const auto score = engine::domain::demo::demo_groove();
  const std::size_t frames = static_cast<std::size_t>(score.durationMs) * kRate / 1000;
  RenderRequest request;
  request.tracks = {{std::string("drums"), tone_stem(110, frames)},
                    {std::string("other"), tone_stem(220, frames)},
                    {std::string("full_mix"), tone_stem(330, frames)},
                    {std::string("synth"), rendered(synthesis::render_score(score, kRate))},
                    {std::string("click"), rendered(synthesis::render_click_track(score, score.durationMs, kRate))}};
  const double speed = static_cast<double>(state.range(0)) / 100.0;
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
  renderer->pitch()->store(-12.0F * std::log2(static_cast<float>(speed)));
  std::vector<float> left(kBlock), right(kBlock);
  for (auto _ : state) {
    renderer->render(left, right);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBlock));
}
BENCHMARK(BM_RenderBlock)->Arg(100)->Arg(50)->MinTime(0.5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nrender callback, 3 stems + synth + click, 512-frame blocks at 48 kHz (budget %.3f ms)\n",
              kBudget * 1e3);
  const struct {
    const char* name;
    const char* label;
  } rows[] = {{"BM_RenderBlock/100", "no pitch shift"}, {"BM_RenderBlock/50", "speed 0.5, +12 st"}};
  for (const auto& r : rows) {
    for (const auto& [name, s] : reporter.seconds) {
      if (name.rfind(r.name, 0) != 0 || s <= 0) continue;
      std::printf("  %-18s %8.2f us per block, %.3f%% of the budget, %.0fx real time\n", r.label, s * 1e6,
                  100.0 * s / kBudget, kBudget / s);
    }
  }
  return 0;
}
