#include "fx_core/reverb/plate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base_core/num.hpp"

namespace fx_core::reverb::plate {

namespace num = base_core::num;
using history::buffer::flush_tiny;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Ring lengths in milliseconds; no two share a common period, so the
// echoes of the lines do not pile up on each other.
constexpr double kInputMs[4] = {4.3, 3.1, 11.2, 8.1};
constexpr double kTankMs[4] = {131.7, 113.3, 147.1, 121.9};
constexpr double kModulatedMs[4] = {27.1, 33.7, 22.9, 30.3};
constexpr double kOutputMs[4] = {7.9, 5.3, 8.7, 6.1};
constexpr double kLfoHz[4] = {0.47, 0.59, 0.71, 0.83};
constexpr double kDepthMs = 0.4;
constexpr double kPredelayMaxMs = 100.0;
constexpr float kOutputCoefficient = 0.5F;
constexpr float kDiffusion = 0.9F;
constexpr float kDecayDiffusion = 0.9F;
constexpr double kSmoothingSeconds = 0.012;
constexpr double kSecondHz = 30.0;  // keeps DC and rumble out of the tank
constexpr double kOutputHighPassHz = 110.0;
constexpr double kOutputLowPassHz = 8000.0;

// Rounds to whole samples but never to 0: 0.4 ms at 48000 Hz is 19.2, so 19 samples.
std::uint64_t samples_of(double ms, double rate) {
  return std::max<std::uint64_t>(num::round_to<std::uint64_t>(ms * rate / 1000.0), 1);
}

double one_pole(double seconds, double rate) { return 1.0 - std::exp(-1.0 / (seconds * rate)); }

// Zero-delay-feedback one-pole gain g / (1 + g), g = tan(pi f / rate).
double zdf_coefficient(double hz, double rate) {
  // The cap keeps the tangent away from its pole at half the rate. At a rate of 8000 Hz a cutoff
  // of 8000 Hz becomes 3600 Hz, where g is 6.31 and the result 0.86.
  const double g = std::tan(std::numbers::pi * std::min(hz, 0.45 * rate) / rate);
  return g / (1.0 + g);
}

// Current and target start equal, so a new smoother does not glide.
Smoothed64 settled(double value, double smoothing) { return {value, value, smoothing}; }

// Beyond the float range a wet sample is infinite, which process() then catches.
float to_float(double v) {
  constexpr double kMax = static_cast<double>(std::numeric_limits<float>::max());
  // The negated comparison also catches NaN, and the early return avoids a cast of an out-of-range
  // double, which is undefined.
  if (!(std::fabs(v) <= kMax)) return std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

}  // namespace

ReverbOutputStage ReverbOutputStage::create(double sample_rate) {
  const double smoothing = one_pole(kSmoothingSeconds, sample_rate);
  ReverbOutputStage s;
  s.stages_[0].coefficient = settled(zdf_coefficient(kOutputHighPassHz, sample_rate), smoothing);
  s.stages_[0].blend = settled(1.0, smoothing);
  s.stages_[1].coefficient = settled(zdf_coefficient(kOutputLowPassHz, sample_rate), smoothing);
  s.stages_[1].blend = settled(1.0, smoothing);
  s.width_ = settled(1.0, smoothing);
  return s;
}

void ReverbOutputStage::process(double& left, double& right) {
  active_ = true;
  double* channels[2] = {&left, &right};
  for (std::size_t k = 0; k < 2; ++k) {
    OnePoleStage& stage = stages_[k];
    stage.blend.step();
    // Once a stage has faded out its state is cleared, so fading it in again does not release old
    // signal.
    if (stage.blend.target == 0.0 && stage.blend.current <= 1e-10) {
      stage.state = {};
      continue;
    }
    stage.coefficient.step();
    const double c = stage.coefficient.current;
    const double blend = stage.blend.current;
    for (std::size_t ch = 0; ch < 2; ++ch) {
      double& s = stage.state[ch];
      const double x = *channels[ch];
      // One trapezoidal low-pass step serves both stages: stage 0 subtracts the result to form a
      // high-pass, stage 1 crossfades towards it. A blend of 0 leaves x as it was in either case.
      const double v = (x - s) * c;
      const double lp = s + v;
      s = lp + v;
      if (std::fabs(s) < 1e-24) s = 0.0;
      *channels[ch] = k == 0 ? x - blend * lp : x + blend * (lp - x);
    }
  }
  width_.step();
  const double w = width_.current;
  if (w == 0.0) {
    const double mean = (left + right) * 0.5;
    left = mean;
    right = mean;
  } else if (w != 1.0) {
    // Scales the difference of the channels and keeps their sum. With w = 1.5, left 1 and right 0
    // move by 0.25 to 1.25 and -0.25.
    const double move = (w - 1.0) * (left - right) * 0.5;
    left += move;
    right -= move;
  }
}

void ReverbOutputStage::reset() {
  for (OnePoleStage& stage : stages_) {
    stage.state = {};
    stage.coefficient.current = stage.coefficient.target;
    stage.blend.current = stage.blend.target;
  }
  width_.current = width_.target;
  active_ = false;
}

std::expected<PlateReverb, AllocationError> PlateReverb::create(float sample_rate) {
  PlateReverb r;
  r.sample_rate_ = num::is_finite(sample_rate) ? std::clamp(sample_rate, 8000.0F, 384000.0F) : 48000.0F;
  const double rate = static_cast<double>(r.sample_rate_);
  // Needed before the rings are sized, since the modulated ones must hold the full swing.
  r.modulation_depth_ = samples_of(kDepthMs, rate);

  auto ring = [](std::uint64_t length, std::string_view what, HistoryBuffer& into) -> bool {
    auto made = HistoryBuffer::create(length, what);
    if (!made) return false;
    into = std::move(*made);
    return true;
  };
  AllocationError failed{};
  auto need = [&](std::uint64_t length, std::string_view what, HistoryBuffer& into) {
    // Only the first failure is kept and later rings are not attempted. The byte count can serve
    // as the flag because every length is at least 1.
    if (failed.bytes != 0) return;
    if (!ring(length, what, into)) failed = AllocationError{what, num::saturating_mul(length, sizeof(float))};
  };
  // The extra sample lets the tap reach the full 100 ms: at 48000 Hz the ring has 4801 slots and
  // the longest tap is 4800.
  need(samples_of(kPredelayMaxMs, rate) + 1, "reverb pre-delay", r.predelay_);
  for (std::size_t i = 0; i < 4; ++i) {
    need(samples_of(kInputMs[i], rate), "reverb input diffuser", r.input_[i].ring);
    need(samples_of(kTankMs[i], rate), "reverb tank line", r.tank_[i]);
    r.modulated_[i].base_delay = samples_of(kModulatedMs[i], rate);
    // Room for the longest modulated read plus one slot, so 1301 + 19 + 1 = 1321 samples for the
    // first line at 48000 Hz.
    need(r.modulated_[i].base_delay + r.modulation_depth_ + 1, "reverb tank diffuser", r.modulated_[i].ring);
    need(samples_of(kOutputMs[i], rate), "reverb output diffuser", r.output_[i].ring);
    r.output_[i].coefficient = kOutputCoefficient;
    r.lfo_increment_[i] = kTwoPi * kLfoHz[i] / rate;
  }
  if (failed.bytes != 0) return std::unexpected(failed);

  const auto smoothing = static_cast<float>(one_pole(kSmoothingSeconds, rate));
  r.diffusion_ = {kDiffusion, kDiffusion, smoothing};
  r.decay_diffusion_ = {kDecayDiffusion, kDecayDiffusion, smoothing};
  r.second_coefficient_ = static_cast<float>(1.0 - std::exp(-kTwoPi * kSecondHz / rate));
  r.output_stage_ = ReverbOutputStage::create(rate);
  // Depends on sample_rate_ being set. The reset() after it gives the LFOs their starting phases.
  r.set_damping(0.48F);
  r.reset();
  return r;
}

// A non-finite value keeps the previous damping. More damping lowers the cutoff in a straight line
// from 11000 Hz at 0; 0.48 gives 1500 + 9500 x 0.52 = 6440 Hz.
void PlateReverb::set_damping(float damping) {
  if (num::is_finite(damping)) damping_ = std::clamp(damping, 0.0F, 0.999F);
  const double cutoff = 1500.0 + 9500.0 * (1.0 - static_cast<double>(damping_));
  damping_coefficient_ = static_cast<float>(1.0 - std::exp(-kTwoPi * cutoff / static_cast<double>(sample_rate_)));
}

void PlateReverb::set_decay(float decay) {
  // Staying below 1 makes the feedback lose energy on every pass, so the tail dies away.
  if (num::is_finite(decay)) decay_ = std::clamp(decay, 0.0F, 0.999F);
}

// The filter state of the output stage is not part of this test, which is why process() runs that
// stage even when the tank is skipped.
bool PlateReverb::quiet_state() const {
  if (!predelay_.silent()) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!input_[i].ring.silent() || !tank_[i].silent() || !modulated_[i].ring.silent() ||
        !output_[i].ring.silent() || damped_[i] != 0.0F || second_[i] != 0.0F)
      return false;
  }
  return true;
}

bool PlateReverb::silent() const { return quiet_state(); }

StereoFrame PlateReverb::process(float left, float right) {
  active_ = true;
  const float dry_l = num::is_finite(left) ? left : 0.0F;
  const float dry_r = num::is_finite(right) ? right : 0.0F;
  // Stepped before the silence test, so a glide goes on while the reverb is quiet.
  diffusion_.step();
  decay_diffusion_.step();

  std::array<float, 4> o{};
  if (dry_l == 0.0F && dry_r == 0.0F && quiet_state()) {
    // Nothing in any ring: the tank would only move zeros around. Rings of
    // zeros look the same at any write index, so only the LFOs advance.
    for (std::size_t i = 0; i < 4; ++i) {
      lfo_phase_[i] += lfo_increment_[i];
      if (lfo_phase_[i] > kTwoPi) lfo_phase_[i] -= kTwoPi;
    }
  } else {
    predelay_.write((dry_l + dry_r) * 0.5F);
    const auto wanted = num::saturating_cast<std::uint64_t>(static_cast<double>(predelay_ms_) *
                                                            static_cast<double>(sample_rate_) / 1000.0);
    // A longer pre-delay than the ring can hold is cut to its last slot.
    float u = predelay_.tap(std::min(wanted, predelay_.length() - 1));
    predelay_.advance();

    const float g1 = 0.75F * diffusion_.current;
    const float g2 = 0.625F * diffusion_.current;
    input_[0].coefficient = g1;
    input_[1].coefficient = g1;
    input_[2].coefficient = g2;
    input_[3].coefficient = g2;
    for (Allpass& a : input_) u = a.process(u);

    const float g = 0.618F * decay_diffusion_.current;
    const auto depth = static_cast<double>(modulation_depth_);
    // All four lines are read before the loop further down writes any of them, because each line's
    // feedback needs all four outputs.
    for (std::size_t i = 0; i < 4; ++i) {
      const float x = tank_[i].oldest();
      damped_[i] = flush_tiny(damped_[i] + (x - damped_[i]) * damping_coefficient_);
      second_[i] = flush_tiny(second_[i] + (damped_[i] - second_[i]) * second_coefficient_);
      // The slower low-pass follows only the lowest frequencies, so subtracting it leaves the
      // damped signal without DC and rumble.
      const float t = damped_[i] - second_[i];
      const double phase = lfo_phase_[i];
      lfo_phase_[i] += lfo_increment_[i];
      if (lfo_phase_[i] > kTwoPi) lfo_phase_[i] -= kTwoPi;
      // Maps the sine from -1 .. 1 to 0 .. depth, so the delay only ever grows from its base, by
      // up to 19 samples at 48000 Hz.
      const auto swing = num::round_to<std::uint64_t>((std::sin(phase) + 1.0) * 0.5 * depth);
      modulated_[i].coefficient = g;
      o[i] = modulated_[i].process(t, modulated_[i].base_delay + std::min(modulation_depth_, swing));
    }
    // Half the sum minus each output is an energy-preserving mix: outputs 1, 0, 0, 0 feed back as
    // -0.5, 0.5, 0.5, 0.5, whose squares still add up to 1. Loss therefore comes from decay_ and
    // the filters, not from this step.
    const float s = 0.5F * (o[0] + o[1] + o[2] + o[3]);
    for (std::size_t i = 0; i < 4; ++i) {
      const float back = (s - o[i]) * decay_ + (i % 2 == 0 ? u : 0.0F);
      tank_[i].write(flush_tiny(back));
      tank_[i].advance();
    }
  }

  const float wet_l = output_[1].process(output_[0].process((o[0] + o[1]) * 0.7F));
  const float wet_r = output_[3].process(output_[2].process((o[2] + o[3]) * 0.7F));
  double w_l = static_cast<double>(wet_l);
  double w_r = static_cast<double>(wet_r);
  output_stage_.process(w_l, w_r);
  const float mix = mix_;
  // With a mix of 0 an infinite wet sample turns into NaN here, which the test below catches as
  // well.
  const float out_l = to_float(w_l) * mix + dry_l * (1.0F - mix);
  const float out_r = to_float(w_r) * mix + dry_r * (1.0F - mix);
  if (!num::is_finite(out_l) || !num::is_finite(out_r)) {
    // An input near the float limit overflowed the tank: start it afresh
    // rather than let the overflow ring on.
    reset();
    return {dry_l * (1.0F - mix), dry_r * (1.0F - mix)};
  }
  return {out_l, out_r};
}

// Clears the signal and lets the smoothers jump to their targets, while decay, damping and mix
// keep their settings. The LFOs restart at phases 60 degrees apart, so the four delays do not
// swing together.
void PlateReverb::reset() {
  active_ = false;
  diffusion_.current = diffusion_.target;
  decay_diffusion_.current = decay_diffusion_.target;
  output_stage_.reset();
  predelay_.clear();
  for (std::size_t i = 0; i < 4; ++i) {
    input_[i].ring.clear();
    tank_[i].clear();
    modulated_[i].ring.clear();
    output_[i].ring.clear();
    damped_[i] = 0.0F;
    second_[i] = 0.0F;
  }
  lfo_phase_ = {0.0, std::numbers::pi / 3.0, 2.0 * std::numbers::pi / 3.0, std::numbers::pi};
}

}  // namespace fx_core::reverb::plate
