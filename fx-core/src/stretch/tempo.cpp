#include "fx_core/stretch/tempo.hpp"

#include <SoundTouch.h>

#include <algorithm>
#include <array>
#include <new>
#include <utility>

#include "base_core/num.hpp"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace fx_core::stretch {

namespace num = base_core::num;

namespace {

#if defined(__SSE__)
// Debian's SoundTouch is built with fast math, whose start-up code turns on
// flush-to-zero and denormals-are-zero for the whole program as the library
// loads. Everything else here computes in plain IEEE arithmetic (the
// renderer turns both on for its own calls only), so they go off again
// before main runs, and every thread started later inherits that.
[[maybe_unused]] const bool ieee_arithmetic = [] {
  constexpr unsigned kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;
  _mm_setcsr(_mm_getcsr() & ~(kFlushToZero | kDenormalsAreZero));
  return true;
}();
#endif

// Short sequences keep a drum hit from coming back as a second copy at slow
// tempos, and a 16 ms seek window still covers a period of a 65 Hz bass note,
// so splices stay in phase. The quick seek costs a third of the full one for
// the same pitch and level.
constexpr int kSequenceMs = 25;
constexpr int kSeekWindowMs = 16;
constexpr int kOverlapMs = 6;

// Content ms the output runs ahead of k × tempo after a clear, measured with
// these settings on bursts every 197 ms (the spread within one sequence is
// about ±(1 - tempo) × 9.5 ms around these).
constexpr std::array<std::pair<double, double>, 12> kLeadMs = {{
    {0.25, 13.56},
    {0.375, 14.74},
    {0.5, 10.13},
    {0.625, 6.41},
    {0.75, 3.79},
    {0.875, 1.35},
    {1.0, -0.71},
    {1.125, -2.52},
    {1.25, -4.15},
    {1.5, -6.86},
    {1.75, -9.65},
    {2.0, -12.56},
}};

double held_tempo(double tempo) {
  return num::is_finite(tempo) ? std::clamp(tempo, TempoStretcher::kMinTempo, TempoStretcher::kMaxTempo) : 1.0;
}

}  // namespace

TempoStretcher::TempoStretcher(TempoStretcher&&) noexcept = default;
TempoStretcher& TempoStretcher::operator=(TempoStretcher&&) noexcept = default;
TempoStretcher::~TempoStretcher() = default;

std::expected<TempoStretcher, std::string> TempoStretcher::create(std::uint32_t sample_rate, std::size_t block) {
  TempoStretcher s;
  s.rate_ = std::clamp<std::uint32_t>(sample_rate, 8000, 384000);
  s.block_ = std::max<std::size_t>(block, 1);
  try {
    s.engine_ = std::make_unique<soundtouch::SoundTouch>();
    s.scratch_.assign(2 * s.block_, 0.0F);
    auto& e = *s.engine_;
    e.setSampleRate(s.rate_);
    e.setChannels(2);
    e.setSetting(SETTING_USE_QUICKSEEK, 1);
    e.setSetting(SETTING_SEQUENCE_MS, kSequenceMs);
    e.setSetting(SETTING_SEEKWINDOW_MS, kSeekWindowMs);
    e.setSetting(SETTING_OVERLAP_MS, kOverlapMs);
    // Its buffers grow once to far more than blocks of at most `block`
    // frames can ask of them: half a second of content at once, at the
    // slowest tempo (the most output) and at the fastest (the most input).
    // So they never grow on the audio thread.
    const std::vector<float> silence(static_cast<std::size_t>(s.rate_), 0.0F);
    for (const double tempo : {kMinTempo, kMaxTempo}) {
      s.clear();
      s.set_tempo(tempo);
      e.putSamples(silence.data(), s.rate_ / 2);
    }
    s.clear();
    s.set_tempo(1.0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("the practice-speed stretcher's buffers"));
  }
  return s;
}

void TempoStretcher::set_tempo(double tempo) {
  const double t = held_tempo(tempo);
  if (t == tempo_) return;
  tempo_ = t;
  engine_->setTempo(t);
}

void TempoStretcher::clear() { engine_->clear(); }

double TempoStretcher::lead_frames(double tempo, std::uint32_t sample_rate) {
  const double t = held_tempo(tempo);
  std::size_t i = 1;
  while (i + 1 < kLeadMs.size() && kLeadMs[i].first < t) ++i;
  const auto [t0, a] = kLeadMs[i - 1];
  const auto [t1, b] = kLeadMs[i];
  const double ms = a + (b - a) * std::clamp((t - t0) / (t1 - t0), 0.0, 1.0);
  return ms * static_cast<double>(sample_rate) / 1000.0;
}

std::size_t TempoStretcher::ready() const { return engine_->numSamples(); }

void TempoStretcher::put(std::span<const float> interleaved) {
  const std::size_t frames = std::min(interleaved.size() / 2, block_);
  if (frames > 0) engine_->putSamples(interleaved.data(), static_cast<unsigned>(frames));
}

std::size_t TempoStretcher::take(std::span<float> left, std::span<float> right) {
  const std::size_t want = std::min({left.size(), right.size(), block_});
  if (want == 0) return 0;
  const std::size_t got = engine_->receiveSamples(scratch_.data(), static_cast<unsigned>(want));
  for (std::size_t i = 0; i < got; ++i) {
    left[i] = scratch_[2 * i];
    right[i] = scratch_[2 * i + 1];
  }
  return got;
}

}  // namespace fx_core::stretch
