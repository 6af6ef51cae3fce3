/*
 * Processes stereo sound frame by frame: three equaliser bands and a compressor for a track, then
 * a compressor and a peak limiter for the master. TrackEffects checks new settings and only sets
 * targets from them; its process() moves smoothed values towards those targets and refreshes the
 * filters and the compressor every 16 frames. Compressor and PeakLimiter turn the level of the
 * louder channel into one gain for both, and carry an envelope from frame to frame, so frames must
 * arrive in order. Coefficients depend on the sample rate, so the rate has to be stored before
 * they are derived.
 */
#include "fx_core/strip.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base_core/num.hpp"

namespace fx_core::strip {

namespace num = base_core::num;
using filter::biquad::BiquadKind;
using filter::biquad::BiquadParams;
using filter::biquad::Channel;
using filter::biquad::StereoBiquad;

namespace {

constexpr float kParameterSmoothing = 0.012F;  // seconds
constexpr float kMixSmoothing = 0.008F;        // seconds
// A new set of compressor coefficients costs several exp() calls and a pow(), so it is worked out
// at this interval and not for each frame. step_block() uses the same number as its exponent, so
// the two have to stay in step.
constexpr std::uint64_t kUpdateFrames = 16;

struct Band {
  double frequency_hz;
  double q;
  BiquadKind kind;
};
// The index of a band here is also the index gains_of() switches on, so the order of the rows must
// match the cases there.
constexpr Band kBands[3] = {
    {120.0, 0.707, BiquadKind::low_shelf},
    {1000.0, 0.8, BiquadKind::peaking},
    {8000.0, 0.707, BiquadKind::high_shelf},
};

bool within(float v, float lo, float hi) { return v >= lo && v <= hi; }  // false for NaN

std::expected<void, EffectsError> check(float v, float lo, float hi, std::string_view name) {
  if (!within(v, lo, hi)) return std::unexpected(EffectsError::invalid_setting(name));
  return {};
}

// 1 - exp(-1 / (seconds x rate)) in 64-bit, so short constants keep their digits.
float one_pole(double seconds, double rate) {
  const double span = seconds * rate;
  // The negated comparison also catches NaN. A result of 1 makes the smoothed value reach its
  // target in one step. For 0.012 s at 48000 Hz the span is 576 frames and the coefficient about
  // 0.0017.
  if (!(span > 0x1p-23) || !num::is_finite(span)) return 1.0F;
  return static_cast<float>(1.0 - std::exp(-1.0 / span));
}

float finite_or(float v, float fallback) { return num::is_finite(v) ? v : fallback; }

// Beyond the float range a filter output is infinite, which the caller then replaces.
float to_float(double v) {
  // Converting a double outside the range of float is undefined in C++, so both limits are tested
  // before the cast.
  constexpr double kMax = static_cast<double>(std::numeric_limits<float>::max());
  if (v > kMax) return std::numeric_limits<float>::infinity();
  if (v < -kMax) return -std::numeric_limits<float>::infinity();
  if (v != v) return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(v);
}

float zero_if_not_finite(float v) { return num::is_finite(v) ? v : 0.0F; }

float gains_of(const TrackEffectsSettings& s, std::size_t band) {
  switch (band) {
    case 0:
      return s.low_shelf_gain_db;
    case 1:
      return s.middle_gain_db;
    default:
      return s.high_shelf_gain_db;
  }
}

BiquadParams band_params(std::size_t band, float gain_db) {
  const Band& b = kBands[band];
  return {b.frequency_hz, static_cast<double>(gain_db), b.q, b.kind};
}

// Flat bands are not enough: bypass must be on and the compressor off as well. A flat unit that
// isn't bypassed therefore counts as active and runs its filters.
bool is_idle(const TrackEffectsSettings& s) {
  return s.low_shelf_gain_db == 0.0F && s.middle_gain_db == 0.0F && s.high_shelf_gain_db == 0.0F && s.bypass &&
         !s.compressor.enabled;
}

}  // namespace

// Settings are either returned unchanged or refused; nothing is clamped here. The tests run in
// order, so the error names the first value out of range, and a NaN is refused too.
std::expected<CompressorSettings, EffectsError> validate_compressor_settings(const CompressorSettings& s) {
  if (auto r = check(s.threshold_db, -60.0F, 0.0F, "compressor threshold"); !r) return std::unexpected(r.error());
  if (auto r = check(s.ratio, 1.0F, 20.0F, "compressor ratio"); !r) return std::unexpected(r.error());
  if (auto r = check(s.attack_ms, 0.1F, 200.0F, "compressor attack"); !r) return std::unexpected(r.error());
  if (auto r = check(s.release_ms, 1.0F, 2000.0F, "compressor release"); !r) return std::unexpected(r.error());
  if (auto r = check(s.knee_db, 0.0F, 24.0F, "compressor knee"); !r) return std::unexpected(r.error());
  if (auto r = check(s.makeup_gain_db, -12.0F, 12.0F, "compressor makeup gain"); !r)
    return std::unexpected(r.error());
  return s;
}

std::expected<TrackEffectsSettings, EffectsError> validate_track_effects_settings(const TrackEffectsSettings& s) {
  if (s.schema_version != 1) return std::unexpected(EffectsError::invalid_setting("schema version"));
  if (auto r = check(s.low_shelf_gain_db, -12.0F, 12.0F, "low shelf gain"); !r) return std::unexpected(r.error());
  if (auto r = check(s.middle_gain_db, -12.0F, 12.0F, "middle gain"); !r) return std::unexpected(r.error());
  if (auto r = check(s.high_shelf_gain_db, -12.0F, 12.0F, "high shelf gain"); !r) return std::unexpected(r.error());
  if (auto r = validate_compressor_settings(s.compressor); !r) return std::unexpected(r.error());
  return s;
}

float smoothing_coefficient(float time_seconds, float sample_rate) {
  return one_pole(static_cast<double>(time_seconds), std::max(static_cast<double>(sample_rate), 1.0));
}

// Covers 16 calls of step_frame() at once by raising the remaining share to the 16th power. With a
// coefficient of 0.0017 about 0.97 of the distance is left after one call.
void ParamSmoother::step_block() {
  if (current == target) return;
  current = target + (current - target) * std::pow(1.0F - coefficient, static_cast<float>(kUpdateFrames));
  // The tolerance grows with the target but not below that for 1, so that a target of 0 can still
  // be met. Once the values are equal, the early return above saves the pow().
  if (num::is_finite(target) && std::fabs(current - target) <= std::max(std::fabs(target), 1.0F) * 0.000001F)
    current = target;
}

void ParamSmoother::step_frame() {
  if (current == target) return;
  current = target + (current - target) * (1.0F - coefficient);
  // Here the tolerance is absolute, which suits the mixes between 0 and 1 that are stepped this
  // way. A fade towards 0 ends on exactly 0, which TrackEffects::process() tests for.
  if (std::fabs(current - target) <= 0.000001F) current = target;
}

Compressor Compressor::create(float sample_rate, const CompressorSettings& values) {
  Compressor c;
  // The rate must be in place before set_parameters(), which derives the time coefficients from
  // it.
  c.sample_rate = num::is_finite(sample_rate) ? std::max(sample_rate, 1000.0F) : 48000.0F;
  c.set_parameters(values);
  return c;
}

// Accepts unchecked values: a non-finite one falls back to a default and the others are clamped,
// to wider limits than the validation allows. The envelope is left alone, so parameters can change
// while sound is running. The enabled flag isn't read; the caller decides whether to use the gain.
void Compressor::set_parameters(const CompressorSettings& values) {
  const double rate = static_cast<double>(sample_rate);
  const float attack = std::clamp(finite_or(values.attack_ms, 10.0F), 0.01F, 1000.0F);
  const float release = std::clamp(finite_or(values.release_ms, 120.0F), 1.0F, 5000.0F);
  const float m = std::clamp(finite_or(values.makeup_gain_db, 0.0F), -24.0F, 48.0F);
  attack_coefficient = one_pole(std::max(static_cast<double>(attack) / 1000.0, 0.000001), rate);
  release_coefficient = one_pole(std::max(static_cast<double>(release) / 1000.0, 0.000001), rate);
  // The slow release takes four times as long: a release of 120 ms gets a slow partner of 480 ms.
  // gain() blends between the two.
  slow_release_coefficient = one_pole(std::max(4.0 * static_cast<double>(release) / 1000.0, 0.000001), rate);
  makeup = std::pow(10.0F, m / 20.0F);
  program_coefficient = one_pole(0.12, rate);
  threshold_db = std::clamp(finite_or(values.threshold_db, -20.0F), -120.0F, 0.0F);
  ratio = std::clamp(finite_or(values.ratio, 4.0F), 1.0F, 100.0F);
  attack_ms = attack;
  release_ms = release;
  knee_db = std::clamp(finite_or(values.knee_db, 6.0F), 0.0F, 48.0F);
  makeup_gain_db = m;
}

// Takes a linear peak and returns a linear gain, makeup included, and advances the envelope by one
// frame. Call it once per frame, since a second call would speed up attack, hold and release.
float Compressor::gain(float peak) {
  // The floor of 0.000001 is -120 dB and keeps log10() away from zero. A non-finite peak is
  // treated as that same silence, so it cannot get into the envelope.
  const float level_db = num::is_finite(peak) ? 20.0F * std::log10(std::max(peak, 0.000001F)) : -120.0F;
  const float over = level_db - threshold_db;
  // The slope is zero or negative. At a ratio of 4 it is -0.75, so a level 12 dB over the
  // threshold, beyond the knee, asks for -9 dB.
  const float slope = 1.0F / ratio - 1.0F;
  const float k = knee_db;
  float gr = 0.0F;
  if (k > 0.0F && std::fabs(over) < k / 2.0F) {
    // The quadratic meets both straight parts: it gives 0 at the lower edge of the knee and slope
    // × k / 2 at the upper one. With a knee of 6 dB and a ratio of 4, a level right at the
    // threshold gets about -0.56 dB.
    const float into = over + k / 2.0F;
    gr = slope * into * into / (2.0F * k);
  } else if (over > 0.0F) {
    gr = slope * over;
  }
  if (range_db > 0.0F) gr = std::max(gr, -range_db);
  if (program_dependence > 0.0F)
    program_amount += (std::clamp(gr / -12.0F, 0.0F, 1.0F) - program_amount) * program_coefficient;
  else
    program_amount = 0.0F;

  float c = 0.0F;
  // Equality counts as attack, so a steady reduction keeps restarting the hold time and release
  // starts only after the level has fallen.
  if (gr < 0.0F && gain_db >= gr) {
    c = attack_coefficient;
    hold_counter = hold_samples;
  } else if (hold_counter > 0) {
    // c stays 0 here, which freezes the gain until the hold has run out.
    --hold_counter;
  } else {
    // Long or heavy reduction raises program_amount and so moves the release towards the slow
    // coefficient. If the product of amount and dependence is 0.5, the coefficient lies halfway
    // between the two.
    c = release_coefficient + program_amount * program_dependence * (slow_release_coefficient - release_coefficient);
  }
  gain_db += (gr - gain_db) * c;
  // A released envelope would otherwise settle on a denormal just short of
  // 0 dB and stay there, slowing every later frame.
  if (std::fabs(gain_db) < 1e-20F) gain_db = 0.0F;
  if (program_amount < 1e-20F) program_amount = 0.0F;
  return std::pow(10.0F, gain_db / 20.0F) * makeup;
}

std::expected<TrackEffects, EffectsError> TrackEffects::create(const TrackEffectsSettings& settings,
                                                                float sample_rate) {
  if (auto v = validate_track_effects_settings(settings); !v) return std::unexpected(v.error());
  if (!within(sample_rate, 8000.0F, 384000.0F)) return std::unexpected(EffectsError::invalid_setting("sample rate"));

  TrackEffects t;
  t.sample_rate_ = sample_rate;
  for (std::size_t b = 0; b < 3; ++b) {
    const float gain = gains_of(settings, b);
    t.bands_[b] = StereoBiquad::create(band_params(b, gain), sample_rate);
    t.band_gains_[b] = ParamSmoother::create(gain, kParameterSmoothing, sample_rate);
  }
  t.compressor_ = Compressor::create(std::max(sample_rate, 1000.0F), settings.compressor);
  const CompressorSettings& c = settings.compressor;
  const float values[value_count] = {c.threshold_db, c.ratio, c.attack_ms, c.release_ms, c.knee_db, c.makeup_gain_db};
  for (std::size_t i = 0; i < value_count; ++i)
    t.compressor_values_[i] = ParamSmoother::create(values[i], kParameterSmoothing, sample_rate);
  t.compressor_mix_ = ParamSmoother::create(c.enabled ? 1.0F : 0.0F, kMixSmoothing, sample_rate);
  t.effect_mix_ = ParamSmoother::create(settings.bypass ? 0.0F : 1.0F, kMixSmoothing, sample_rate);
  // Zero makes the first active frame run a parameter update.
  t.update_countdown_ = 0;
  t.applied_ = settings;
  t.state_ = is_idle(settings) ? EffectsState::idle : EffectsState::active;
  return t;
}

// Refused settings leave the unit as it was, because the check comes before the first change.
// Accepted ones set targets only; process() does the moving, so the filters and the compressor
// keep their history.
std::expected<void, EffectsError> TrackEffects::apply_settings(const TrackEffectsSettings& n) {
  if (auto v = validate_track_effects_settings(n); !v) return std::unexpected(v.error());
  if (n == applied_) return {};
  // Idle stays idle only while there is nothing to do; an active unit never
  // goes back to idle, it fades to its input through the effect mix instead.
  state_ = state_ == EffectsState::idle && is_idle(n) ? EffectsState::idle : EffectsState::active;
  for (std::size_t b = 0; b < 3; ++b) band_gains_[b].target = gains_of(n, b);
  const CompressorSettings& c = n.compressor;
  const float values[value_count] = {c.threshold_db, c.ratio, c.attack_ms, c.release_ms, c.knee_db, c.makeup_gain_db};
  for (std::size_t i = 0; i < value_count; ++i)
    if (num::is_finite(values[i])) compressor_values_[i].target = values[i];
  compressor_mix_.target = c.enabled ? 1.0F : 0.0F;
  effect_mix_.target = n.bypass ? 0.0F : 1.0F;
  applied_ = n;
  return {};
}

// Goes straight to the applied settings without a fade and forgets past sound. The filters and the
// compressor must be set here directly: after the jump process() sees no value change and would
// not refresh them.
void TrackEffects::reset() {
  for (std::size_t b = 0; b < 3; ++b) {
    const float gain = gains_of(applied_, b);
    bands_[b].clear_history();
    bands_[b].set_params(band_params(b, gain));
    if (num::is_finite(gain)) band_gains_[b].jump(gain);
  }
  compressor_.clear_envelope();
  compressor_.set_parameters(applied_.compressor);
  const CompressorSettings& c = applied_.compressor;
  const float values[value_count] = {c.threshold_db, c.ratio, c.attack_ms, c.release_ms, c.knee_db, c.makeup_gain_db};
  for (std::size_t i = 0; i < value_count; ++i)
    if (num::is_finite(values[i])) compressor_values_[i].jump(values[i]);
  compressor_mix_.jump(c.enabled ? 1.0F : 0.0F);
  effect_mix_.jump(applied_.bypass ? 0.0F : 1.0F);
  update_countdown_ = 0;
}

// The slots follow the order of the values arrays in create(), apply_settings() and reset(). The
// enabled flag keeps its default, as the compressor's fade is handled by compressor_mix_.
CompressorSettings TrackEffects::current_compressor_values() const {
  CompressorSettings c;
  c.threshold_db = compressor_values_[threshold].current;
  c.ratio = compressor_values_[ratio].current;
  c.attack_ms = compressor_values_[attack].current;
  c.release_ms = compressor_values_[release].current;
  c.knee_db = compressor_values_[knee].current;
  c.makeup_gain_db = compressor_values_[makeup].current;
  return c;
}

StereoFrame TrackEffects::process(float left, float right) {
  // An idle unit passes its input through untouched, non-finite samples included.
  if (state_ != EffectsState::active) return {left, right};

  if (update_countdown_ == 0) {
    for (std::size_t b = 0; b < 3; ++b) {
      const float before = band_gains_[b].current;
      band_gains_[b].step_block();
      // The filter is redesigned only when its gain has really moved, so settled bands cost no
      // design work.
      if (band_gains_[b].current != before) bands_[b].set_params(band_params(b, band_gains_[b].current));
    }
    bool moved = false;
    for (auto& v : compressor_values_) {
      const float before = v.current;
      v.step_block();
      moved = moved || v.current != before;
    }
    if (moved) compressor_.set_parameters(current_compressor_values());
    // The update frame is followed by 15 that count down to 0, which makes the period 16.
    update_countdown_ = kUpdateFrames - 1;
  } else {
    --update_countdown_;
  }

  // A NaN fed to a recursive filter would stay in its history and spoil later frames, so it is
  // replaced before the bands.
  const float x = zero_if_not_finite(left);
  const float y = zero_if_not_finite(right);
  float eq_l = x;
  float eq_r = y;
  for (auto& band : bands_) {
    eq_l = to_float(band.process(Channel::left, static_cast<double>(eq_l)));
    eq_r = to_float(band.process(Channel::right, static_cast<double>(eq_r)));
  }

  // The envelope runs even while the compressor is mixed out, so its gain already fits the signal
  // when it is faded in. Using the louder channel for both keeps the stereo balance.
  const float g = compressor_.gain(std::max(std::fabs(eq_l), std::fabs(eq_r)));
  compressor_mix_.step_frame();
  // Blends the gain with unity: a gain of 0.5 at a mix of 0.5 gives 0.75, and a mix of 0 gives 1.
  const float total = (g - 1.0F) * compressor_mix_.current + 1.0F;
  const float p_l = zero_if_not_finite(eq_l * total);
  const float p_r = zero_if_not_finite(eq_r * total);

  effect_mix_.step_frame();
  const float w = effect_mix_.current;
  // Everything above has already run, so filters and envelope stay current during bypass and a
  // return from it doesn't start from old history.
  if (w == 0.0F) return {left, right};
  if (w == 1.0F) return {p_l, p_r};
  return {x + (p_l - x) * w, y + (p_r - y) * w};
}

PeakLimiter PeakLimiter::create(float sample_rate) {
  PeakLimiter l;
  l.sample_rate = num::is_finite(sample_rate) ? std::max(sample_rate, 1000.0F) : 48000.0F;
  l.program_coefficient = one_pole(0.12, static_cast<double>(l.sample_rate));
  l.configure(0.95F, 60.0F);
  return l;
}

// Needs sample_rate to be set. Since r is in ms × Hz, the exponent carries the 1000: 60 ms at
// 48000 Hz gives -1/2880. The slow release takes six times as long.
void PeakLimiter::configure(float ceiling_linear, float release_ms) {
  ceiling = num::is_finite(ceiling_linear) ? std::clamp(ceiling_linear, 0.01F, 1.0F) : 0.95F;
  const double r =
      static_cast<double>(num::is_finite(release_ms) ? std::clamp(release_ms, 1.0F, 5000.0F) : 60.0F) *
      static_cast<double>(sample_rate);
  release_coefficient = static_cast<float>(1.0 - std::exp(-1000.0 / r));
  slow_release_coefficient = static_cast<float>(1.0 - std::exp(-1000.0 / (6.0 * r)));
}

StereoFrame PeakLimiter::process(float left, float right) {
  const float l = zero_if_not_finite(left);
  const float r = zero_if_not_finite(right);
  const float peak = std::max(std::fabs(l), std::fabs(r));
  // The gain that brings this peak down to the ceiling, or 1 if it is already below. With a
  // ceiling of 0.95 a peak of 1.9 gives 0.5.
  const float wanted = std::min(ceiling / std::max(ceiling, peak), 1.0F);
  if (program_dependence > 0.0F)
    program_amount += (std::min((1.0F - wanted) * 2.0F, 1.0F) - program_amount) * program_coefficient;
  if (wanted < 1.0F && static_cast<double>(wanted) <= gain) {
    // The drop takes effect in the same frame, so the limiter needs no look-ahead to keep peaks
    // under the ceiling.
    gain = static_cast<double>(wanted);
    hold_counter = hold_samples;
  } else if (hold_counter > 0) {
    --hold_counter;
  } else {
    const float rel =
        release_coefficient + (slow_release_coefficient - release_coefficient) * program_dependence * program_amount;
    // Taking the smaller value keeps a rising gain from passing what the current peak permits. The
    // gain is a double because near 1 the release steps become too small for a float to register.
    gain = std::min(static_cast<double>(wanted), gain + (1.0 - gain) * static_cast<double>(rel));
  }
  if (wanted == 1.0F && gain > 0.999999) gain = 1.0;
  const auto g = static_cast<float>(gain);
  // The gain is at most the wanted one in each branch, so the clamp only has rounding errors to
  // catch.
  return {std::clamp(l * g, -ceiling, ceiling), std::clamp(r * g, -ceiling, ceiling)};
}

namespace {

CompressorSettings compressor_values(const MasterDynamicsSettings& s) {
  CompressorSettings c;
  c.threshold_db = s.threshold_db;
  c.ratio = s.ratio;
  c.attack_ms = s.attack_ms;
  c.release_ms = s.release_ms;
  c.knee_db = s.knee_db;
  c.makeup_gain_db = s.makeup_gain_db;
  c.enabled = s.enabled;
  return c;
}

}  // namespace

MasterDynamics MasterDynamics::create(float output_rate) {
  MasterDynamics m;
  m.output_rate_ = num::is_finite(output_rate) ? output_rate : 48000.0F;
  m.compressor_ = Compressor::create(std::max(m.output_rate_, 1000.0F), compressor_values(MasterDynamicsSettings{}));
  m.limiter_ = PeakLimiter::create(m.output_rate_);
  return m;
}

// Settings aren't validated here; the compressor and the limiter clamp them. While on, new values
// keep the running envelope. Switching on builds a new compressor, so no old gain reduction is
// heard, but anything set on the old one beyond these settings is lost as well.
void MasterDynamics::apply_settings(const MasterDynamicsSettings& s) {
  if (s.enabled) {
    if (state_ == MasterState::on) {
      compressor_.set_parameters(compressor_values(s));
    } else {
      state_ = MasterState::on;
      compressor_ = Compressor::create(std::max(output_rate_, 1000.0F), compressor_values(s));
    }
  } else {
    state_ = MasterState::off;
  }
  limiter_.configure(s.limiter_ceiling, s.limiter_release_ms);
}

StereoFrame MasterDynamics::process(float left, float right) {
  if (state_ == MasterState::on) {
    left = zero_if_not_finite(left);
    right = zero_if_not_finite(right);
    const float g = compressor_.gain(std::max(std::fabs(left), std::fabs(right)));
    left *= g;
    right *= g;
  }
  // Also reached with the compressor off; the limiter replaces non-finite samples itself.
  return limiter_.process(left, right);
}

void MasterDynamics::clear_envelopes() {
  limiter_.clear_envelope();
  // An envelope left over while off does no harm, because apply_settings() builds a new compressor
  // when it switches on.
  if (state_ == MasterState::on) compressor_.clear_envelope();
}

}  // namespace fx_core::strip
