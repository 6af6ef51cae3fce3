#pragma once
// Plate reverb for the studio bus: a pre-delay, four input diffusers and a
// tank of four damped delay lines with modulated allpasses, mixed by a
// lossless matrix, then output diffusers and a tone and width stage.

#include <array>
#include <cmath>
#include <cstdint>
#include <expected>

#include "fx_core/history/buffer.hpp"
#include "fx_core/strip.hpp"

namespace fx_core::reverb::plate {

using history::buffer::AllocationError;
using history::buffer::HistoryBuffer;
using strip::StereoFrame;

// Reads its ring at the full length.
struct Allpass {
  HistoryBuffer ring;
  float coefficient = 0.0F;

  float process(float in) {
    const float v = ring.oldest() - coefficient * in;
    ring.write(history::buffer::flush_tiny(in + coefficient * v));
    ring.advance();
    return v;
  }
};

// Reads its ring `delay` samples back; the ring is longer than the base
// delay by the modulation depth and one.
struct ModulatedAllpass {
  HistoryBuffer ring;
  std::uint64_t base_delay = 1;
  float coefficient = 0.0F;

  float process(float in, std::uint64_t delay) {
    const float v = ring.tap(delay) - coefficient * in;
    ring.write(history::buffer::flush_tiny(in + coefficient * v));
    ring.advance();
    return v;
  }
};

struct Smoothed {
  float current = 0.0F;
  float target = 0.0F;
  float smoothing = 1.0F;

  void step() { current += (target - current) * smoothing; }
};

struct Smoothed64 {
  double current = 0.0;
  double target = 0.0;
  double smoothing = 1.0;

  // Lands on the target when the smoothing is 1 or the step gets too small
  // to matter, so a value never creeps toward its target in denormals.
  void step() {
    if (smoothing >= 1.0) {
      current = target;
      return;
    }
    current += (target - current) * smoothing;
    if (std::fabs(target - current) <= 1e-12) current = target;
  }
};

// A zero-delay-feedback one-pole of two channels, used as a high-pass or a
// low-pass blended with its input.
struct OnePoleStage {
  std::array<double, 2> state{};
  Smoothed64 coefficient;
  Smoothed64 blend;
};

class ReverbOutputStage {
 public:
  ReverbOutputStage() = default;

  // High-pass at 110 Hz and low-pass at 8 kHz, fully blended, width 1.
  static ReverbOutputStage create(double sample_rate);

  void process(double& left, double& right);
  void reset();

  const OnePoleStage& high_pass() const { return stages_[0]; }
  const OnePoleStage& low_pass() const { return stages_[1]; }
  const Smoothed64& width() const { return width_; }
  bool active() const { return active_; }

 private:
  std::array<OnePoleStage, 2> stages_{};  // high-pass, low-pass
  Smoothed64 width_;
  bool active_ = false;
};

class PlateReverb {
 public:
  // Rings sized for the rate (a non-finite rate runs at 48000 Hz; others
  // are clamped to 8000 .. 384000 Hz), decay 0.54, damping 0.48. The only
  // allocations of the reverb.
  static std::expected<PlateReverb, AllocationError> create(float sample_rate);

  // 0 .. 0.999; a non-finite value keeps the stored damping.
  void set_damping(float damping);
  // Feedback gain, 0 .. 0.999; a non-finite value keeps the stored decay.
  void set_decay(float decay);

  StereoFrame process(float left, float right);

  void reset();

  // Every ring is silent; with silent input the output is then zero.
  bool silent() const;

  float decay() const { return decay_; }
  float damping() const { return damping_; }
  float damping_coefficient() const { return damping_coefficient_; }
  float sample_rate() const { return sample_rate_; }
  float mix() const { return mix_; }
  bool active() const { return active_; }
  const Smoothed& diffusion() const { return diffusion_; }
  const Smoothed& decay_diffusion() const { return decay_diffusion_; }
  const std::array<double, 4>& lfo_phases() const { return lfo_phase_; }
  const HistoryBuffer& tank_line(std::size_t i) const { return tank_[i % 4]; }
  std::uint64_t modulation_depth() const { return modulation_depth_; }
  const ReverbOutputStage& output_stage() const { return output_stage_; }

 private:
  PlateReverb() = default;

  bool quiet_state() const;

  std::array<ModulatedAllpass, 4> modulated_{};
  std::array<Allpass, 4> input_{};
  std::array<HistoryBuffer, 4> tank_{};
  std::array<float, 4> damped_{};
  std::array<float, 4> second_{};
  std::array<double, 4> lfo_phase_{};
  std::array<double, 4> lfo_increment_{};
  std::array<Allpass, 4> output_{};  // two for the left side, two for the right
  HistoryBuffer predelay_;
  std::uint64_t modulation_depth_ = 0;
  ReverbOutputStage output_stage_;
  float damping_coefficient_ = 1.0F;
  float second_coefficient_ = 0.0F;
  Smoothed diffusion_;
  Smoothed decay_diffusion_;
  float decay_ = 0.54F;
  float damping_ = 0.48F;
  float mix_ = 1.0F;
  float predelay_ms_ = 10.0F;
  float sample_rate_ = 48000.0F;
  bool active_ = false;
};

}  // namespace fx_core::reverb::plate
