// Cost of the device callback around the renderer: claiming nothing, the pace
// monitor, block splitting, sanitising and converting 512 stereo frames at
// 48 kHz into each device format. Reported as a fraction of the buffer's
// real-time budget, so it compares across machines.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "device_core/device/callback/buffer.hpp"
#include "device_core/fake_backend.hpp"

namespace {

using device_core::OutputSampleFormat;

constexpr std::size_t kFrames = 512;
constexpr double kBudgetSeconds = static_cast<double>(kFrames) / 48000.0;

// A cheap, varying signal so the conversion cannot be folded away.
class SweepRenderer final : public device_core::device::callback::Renderer {
 public:
  void render(std::span<float> left, std::span<float> right) noexcept override {
    for (std::size_t i = 0; i < left.size(); ++i) {
      phase_ += 0.01F;
      if (phase_ > 1.2F) phase_ = -1.2F;  // crosses full scale: the clip path runs too
      left[i] = phase_;
      right[i] = -phase_;
    }
  }

 private:
  float phase_ = 0.0F;
};

template <OutputSampleFormat F>
void BM_CallbackFill(benchmark::State& state) {
  device_core::ManualClock clock;
  device_core::device::callback::CallbackBuffer buffer(
      std::make_unique<SweepRenderer>(), kFrames, 2,
      device_core::PaceMonitor(std::make_shared<device_core::ThreadHandoff>(), clock));
  std::vector<device_core::sample_t<F>> out(kFrames * 2);
  for (auto _ : state) {
    buffer.fill<F>(out, 48000);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["budget_fraction"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kBudgetSeconds,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CallbackFill<OutputSampleFormat::i16>);
BENCHMARK(BM_CallbackFill<OutputSampleFormat::i32>);
BENCHMARK(BM_CallbackFill<OutputSampleFormat::u8>);
BENCHMARK(BM_CallbackFill<OutputSampleFormat::f32>);
BENCHMARK(BM_CallbackFill<OutputSampleFormat::f64>);

}  // namespace

BENCHMARK_MAIN();
