#pragma once
// Dynamics and tone for the renderer: the per-track equaliser and compressor
// (`TrackEffects`), the shared feed-forward `Compressor`, and the master
// chain of compressor and `PeakLimiter` (`MasterDynamics`).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "fx_core/filter/biquad.hpp"

namespace fx_core::strip {

struct StereoFrame {
  float left = 0.0F;
  float right = 0.0F;

  bool operator==(const StereoFrame&) const = default;
};

struct CompressorSettings {
  float threshold_db = -18.0F;
  float ratio = 4.0F;
  float attack_ms = 10.0F;
  float release_ms = 120.0F;
  float knee_db = 6.0F;
  float makeup_gain_db = 0.0F;
  bool enabled = false;

  bool operator==(const CompressorSettings&) const = default;
};

// The defaults are the settings the renderer gives every track: flat,
// compressor off, bypassed, so the unit stays idle.
struct TrackEffectsSettings {
  std::uint32_t schema_version = 1;
  float low_shelf_gain_db = 0.0F;
  float middle_gain_db = 0.0F;
  float high_shelf_gain_db = 0.0F;
  CompressorSettings compressor;
  bool bypass = true;

  bool operator==(const TrackEffectsSettings&) const = default;
};

struct EffectsError {
  enum class Kind : std::uint8_t { InvalidSetting };

  Kind kind = Kind::InvalidSetting;
  std::string_view name;  // always a string literal, e.g. "compressor ratio"

  static EffectsError invalid_setting(std::string_view name) { return EffectsError{Kind::InvalidSetting, name}; }

  // The setting's name alone.
  std::string to_string() const { return std::string(name); }

  bool operator==(const EffectsError&) const = default;
};

// Checked in order: schema version, the three gains, then the compressor.
std::expected<TrackEffectsSettings, EffectsError> validate_track_effects_settings(const TrackEffectsSettings& settings);
std::expected<CompressorSettings, EffectsError> validate_compressor_settings(const CompressorSettings& settings);

// One-pole coefficient of a time constant: 1 - exp(-1 / (T x rate)), or 1
// when T x rate is at most 2^-23 (or not finite).
float smoothing_coefficient(float time_seconds, float sample_rate);

struct ParamSmoother {
  float current = 0.0F;
  float target = 0.0F;
  float coefficient = 1.0F;

  static ParamSmoother create(float value, float time_seconds, float sample_rate) {
    return ParamSmoother{value, value, smoothing_coefficient(time_seconds, sample_rate)};
  }

  // Sixteen frames at once, snapping within a relative 1e-6 of the target.
  void step_block();
  // One frame, snapping within 1e-6 of the target.
  void step_frame();
  void jump(float value) {
    current = value;
    target = value;
  }
};

// Feed-forward compressor on a stereo-linked peak level in decibels.
// Hold, range and program-dependent release are off (0) unless set.
struct Compressor {
  float threshold_db = -20.0F;  // -120 .. 0
  float ratio = 4.0F;           // 1 .. 100
  float attack_ms = 10.0F;      // 0.01 .. 1000
  float release_ms = 120.0F;    // 1 .. 5000
  float knee_db = 6.0F;         // 0 .. 48
  float makeup_gain_db = 0.0F;  // -24 .. 48
  std::uint64_t hold_samples = 0;
  std::uint64_t hold_counter = 0;
  float range_db = 0.0F;            // 0: no limit on the reduction
  float program_dependence = 0.0F;  // 0: off
  float program_amount = 0.0F;      // 0 .. 1
  float program_coefficient = 0.0F;
  float slow_release_coefficient = 0.0F;
  float sample_rate = 48000.0F;  // at least 1000
  float attack_coefficient = 0.0F;
  float release_coefficient = 0.0F;
  float makeup = 1.0F;  // linear
  float gain_db = 0.0F;  // the envelope

  // Envelope, hold and program state at 0; coefficients from the settings
  // (its `enabled` flag is not the compressor's business).
  static Compressor create(float sample_rate, const CompressorSettings& values);

  // Working values and coefficients from six values; the envelope continues.
  // A non-finite value takes its default (-20, 4, 10, 120, 6, 0).
  void set_parameters(const CompressorSettings& values);

  // Linear gain (makeup included) for one frame's detector peak; a
  // non-finite peak counts as -120 dB.
  float gain(float peak);

  void clear_envelope() {
    gain_db = 0.0F;
    program_amount = 0.0F;
    hold_counter = 0;
  }
};

enum class EffectsState : std::uint8_t {
  active = 0,
  idle = 1,
  absent = 2,  // used by the renderer's table for a track without a unit
};

class TrackEffects {
 public:
  static std::expected<TrackEffects, EffectsError> create(const TrackEffectsSettings& settings, float sample_rate);

  // On an error nothing changes.
  std::expected<void, EffectsError> apply_settings(const TrackEffectsSettings& settings);

  // Clears filter and envelope state; every smoother jumps to its target.
  void reset();

  StereoFrame process(float left, float right);

  EffectsState state() const { return state_; }
  const TrackEffectsSettings& applied() const { return applied_; }
  float sample_rate() const { return sample_rate_; }
  const filter::biquad::StereoBiquad& band(std::size_t index) const { return bands_[index % 3]; }
  const Compressor& compressor() const { return compressor_; }
  const ParamSmoother& band_gain(std::size_t index) const { return band_gains_[index % 3]; }
  const ParamSmoother& compressor_mix() const { return compressor_mix_; }
  const ParamSmoother& effect_mix() const { return effect_mix_; }

 private:
  TrackEffects() = default;

  enum CompressorValue : std::size_t { threshold, ratio, attack, release, knee, makeup, value_count };

  CompressorSettings current_compressor_values() const;

  filter::biquad::StereoBiquad bands_[3];  // low shelf, middle peak, high shelf
  Compressor compressor_;
  ParamSmoother compressor_values_[value_count];
  std::uint64_t update_countdown_ = 0;
  float sample_rate_ = 48000.0F;
  ParamSmoother band_gains_[3];
  ParamSmoother compressor_mix_;
  ParamSmoother effect_mix_;
  TrackEffectsSettings applied_;
  EffectsState state_ = EffectsState::idle;
};

struct MasterDynamicsSettings {
  bool enabled = false;
  float threshold_db = -18.0F;
  float ratio = 4.0F;
  float attack_ms = 10.0F;
  float release_ms = 120.0F;
  float knee_db = 6.0F;
  float makeup_gain_db = 0.0F;
  float limiter_ceiling = 0.95F;  // linear
  float limiter_release_ms = 60.0F;

  bool operator==(const MasterDynamicsSettings&) const = default;
};

struct PeakLimiter {
  float sample_rate = 48000.0F;
  float ceiling = 0.95F;  // linear, 0.01 .. 1
  float release_coefficient = 0.0F;
  float slow_release_coefficient = 0.0F;  // six times the release time
  std::uint64_t hold_samples = 0;
  float program_dependence = 0.0F;
  float program_coefficient = 0.0F;
  float program_amount = 0.0F;
  std::uint64_t hold_counter = 0;
  // At most 1. Kept in 64 bits: a 32-bit gain stalls short of 1 once a
  // release step falls below half its resolution.
  double gain = 1.0;

  // Ceiling 0.95, release 60 ms, no hold, no program dependence.
  static PeakLimiter create(float sample_rate);

  // A non-finite ceiling gives 0.95, a non-finite release 60 ms.
  void configure(float ceiling_linear, float release_ms);

  StereoFrame process(float left, float right);

  void clear_envelope() {
    gain = 1.0;
    program_amount = 0.0F;
    hold_counter = 0;
  }
};

enum class MasterState : std::uint8_t {
  off = 0,
  on = 1,
  absent = 2,  // used by the renderer's slot when it holds no unit
};

class MasterDynamics {
 public:
  // Off, with the limiter at its defaults.
  static MasterDynamics create(float output_rate);

  void apply_settings(const MasterDynamicsSettings& settings);

  StereoFrame process(float left, float right);

  // After a seek: the limiter recovers at once; when on, so does the compressor.
  void clear_envelopes();

  MasterState state() const { return state_; }
  const Compressor& compressor() const { return compressor_; }
  const PeakLimiter& limiter() const { return limiter_; }
  float output_rate() const { return output_rate_; }

 private:
  MasterDynamics() = default;

  MasterState state_ = MasterState::off;
  Compressor compressor_;
  PeakLimiter limiter_;
  float output_rate_ = 48000.0F;
};

}  // namespace fx_core::strip
