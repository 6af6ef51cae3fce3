/*
 * Mixes blocks of track audio into a stereo output. StudioMixer holds one allocation for the track
 * and bus blocks; the caller fills them, and mix() sends each track through its optional external
 * processor and its TrackStrip, which adds to a main and a reverb send sum. The main sum passes
 * the optional bus processor, and StudioBus then adds reverb, tone, width, saturation, compression
 * and limiting frame by frame. Settings are normalised before use, and coefficients are derived
 * when settings are applied, so the sample loop only reads them. Filters, envelopes and meters
 * carry over between blocks until a reset.
 */
#include "fx_core/studio.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "base_core/alloc.hpp"
#include "base_core/num.hpp"

namespace fx_core::studio {

namespace num = base_core::num;
namespace biquad = filter::biquad;
using history::buffer::flush_tiny;

namespace {

constexpr double kMeterSeconds = 0.3;
constexpr double kLimiterReleaseSeconds = 0.08;
constexpr double kFixedMainHz = 20.0;  // keeps DC and subsonics off the bus
constexpr double kSendHighPassHz = 160.0;
constexpr double kSendLowPassHz = 8500.0;
// Limits the boost of a panned channel. Uncapped, the pan law in TrackStrip::apply_settings()
// would reach 1.41 at either end.
constexpr float kPanCap = 1.18F;

float rate_of(float sample_rate) {
  return num::is_finite(sample_rate) ? std::clamp(sample_rate, 8000.0F, 384000.0F) : 48000.0F;
}

// The share of a meter reading kept per frame, such that about 37% is left after 0.3 s. At 48000
// Hz that is exp(-1/14400), about 0.99993.
float meter_decay_of(float sample_rate) {
  return static_cast<float>(std::exp(-1.0 / (kMeterSeconds * static_cast<double>(sample_rate))));
}

// Cookbook coefficients are bounded for every frequency and gain the mixer
// designs; the clamp only guards the conversion.
float narrow(double v) {
  constexpr double kMax = static_cast<double>(std::numeric_limits<float>::max());
  return static_cast<float>(num::is_finite(v) ? std::clamp(v, -kMax, kMax) : 0.0);
}

float finite_or_zero(float v) { return num::is_finite(v) ? v : 0.0F; }

float clamp_or(float v, float lo, float hi, float fallback) {
  return num::is_finite(v) ? std::clamp(v, lo, hi) : fallback;
}

}  // namespace

BiquadCoefficients32 BiquadCoefficients32::from(const biquad::BiquadCoefficients& c) {
  return {narrow(c.b0), narrow(c.b1), narrow(c.b2), narrow(c.a1), narrow(c.a2)};
}

void Meters::update(float left, float right, float decay) {
  const float keep = 1.0F - decay;
  // The peak rises at once and falls by the decay factor, while the mean square approaches new
  // values gradually in both directions. The latter holds squares, so an RMS level needs a square
  // root.
  peak_left = flush_tiny(std::max(std::fabs(left), peak_left * decay));
  peak_right = flush_tiny(std::max(std::fabs(right), peak_right * decay));
  mean_square_left = flush_tiny(left * left * keep + mean_square_left * decay);
  mean_square_right = flush_tiny(right * right * keep + mean_square_right * decay);
}

StripSettings normalise_strip_settings(const StripSettings& s) {
  StripSettings n;
  n.pan = clamp_or(s.pan, -1.0F, 1.0F, 0.0F);
  // Anything under 20 Hz, and a non-finite value, becomes 0, which means off. The strip's own
  // tests for 20 or more rely on that.
  n.high_pass_hz = num::is_finite(s.high_pass_hz) && s.high_pass_hz >= 20.0F ? std::min(s.high_pass_hz, 260.0F) : 0.0F;
  n.reverb_send = clamp_or(s.reverb_send, 0.0F, 1.0F, 0.0F);
  return n;
}

TrackStrip TrackStrip::create(float sample_rate) {
  TrackStrip t;
  t.sample_rate_ = rate_of(sample_rate);
  t.meter_decay_ = meter_decay_of(t.sample_rate_);
  // Comes after the rate is stored, because the filter design uses it.
  t.apply_settings(StripSettings{});
  return t;
}

void TrackStrip::apply_settings(const StripSettings& settings) {
  settings_ = normalise_strip_settings(settings);
  if (settings_.high_pass_hz >= 20.0F) {
    const float f = std::min(0.44F * sample_rate_, settings_.high_pass_hz);
    // The comparison is with the frequency last designed, not the last one requested, so a slow
    // sweep in tiny steps still leads to a new design once they add up to more than 0.25 Hz.
    // Turning the filter off and on at the same frequency reuses the coefficients.
    if (std::fabs(f - designed_hz_) > 0.25F) {
      high_pass_ = BiquadCoefficients32::from(
          biquad::high_pass_coefficients(static_cast<double>(f), static_cast<double>(sample_rate_), 0.707));
      designed_hz_ = f;
    }
  }
  // Maps pan from -1 to 1 onto an angle from 0 to a quarter turn. Pan 0 gives both sides a gain of
  // 1. Pan 0.5 gives the left about 0.54, while the right would get 1.31 and is held at 1.18.
  const double t = (static_cast<double>(settings_.pan) + 1.0) * std::numbers::pi / 4.0;
  gain_left_ = std::min(static_cast<float>(std::numbers::sqrt2 * std::cos(t)), kPanCap);
  gain_right_ = std::min(static_cast<float>(std::numbers::sqrt2 * std::sin(t)), kPanCap);
}

// Adds to main and send rather than overwriting them, so the caller has to clear both before the
// first track.
void TrackStrip::process(float left, float right, float gain, StereoFrame& main, StereoFrame& send) {
  float l = finite_or_zero(left);
  float r = finite_or_zero(right);
  if (settings_.high_pass_hz >= 20.0F) {
    l = filter_sample(high_pass_, history_[0], l);
    r = filter_sample(high_pass_, history_[1], r);
  }
  l *= gain_left_;
  r *= gain_right_;
  // The meters read the signal after filter and pan but before the track gain, so a fader pulled
  // down doesn't lower them.
  meters_.update(l, r, meter_decay_);
  main.left += l * gain;
  main.right += r * gain;
  // The send follows the track gain, so fading a track out also fades what it feeds to the reverb.
  const float s = settings_.reverb_send * gain;
  send.left += l * s;
  send.right += r * s;
}

// Clears only what past sound left behind; settings, coefficients and pan gains stay valid.
void TrackStrip::reset() {
  history_[0] = {};
  history_[1] = {};
  meters_ = {};
}

StudioBusSettings normalise_bus_settings(const StudioBusSettings& s) {
  const StudioBusSettings d;
  // Starts from a copy so that the on/off switches carry over; the numbers are then replaced one
  // by one, with the default standing in for a non-finite value.
  StudioBusSettings n = s;
  n.reverb_return = clamp_or(s.reverb_return, 0.0F, 0.6F, d.reverb_return);
  n.reverb_decay = clamp_or(s.reverb_decay, 0.15F, 0.92F, d.reverb_decay);
  n.reverb_damping = clamp_or(s.reverb_damping, 0.1F, 0.95F, d.reverb_damping);
  n.low_gain_db = clamp_or(s.low_gain_db, -6.0F, 6.0F, d.low_gain_db);
  n.mid_gain_db = clamp_or(s.mid_gain_db, -6.0F, 4.0F, d.mid_gain_db);
  n.high_gain_db = clamp_or(s.high_gain_db, -6.0F, 6.0F, d.high_gain_db);
  n.drive = clamp_or(s.drive, 0.0F, 1.0F, d.drive);
  n.width = clamp_or(s.width, 0.5F, 1.6F, d.width);
  // Up to 20 Hz means off, and anything above is raised to at least 60: a request for 30 becomes
  // 60. The result is therefore 0 or from 60 to 220, which is why later code tests for 60.
  n.bass_mono_hz = num::is_finite(s.bass_mono_hz) && s.bass_mono_hz > 20.0F ? std::clamp(s.bass_mono_hz, 60.0F, 220.0F)
                                                                             : 0.0F;
  n.bus_threshold_db = clamp_or(s.bus_threshold_db, -30.0F, -4.0F, d.bus_threshold_db);
  n.bus_ratio = clamp_or(s.bus_ratio, 1.2F, 6.0F, d.bus_ratio);
  n.bus_makeup_db = clamp_or(s.bus_makeup_db, -3.0F, 6.0F, d.bus_makeup_db);
  n.ceiling = clamp_or(s.ceiling, 0.5F, 0.99F, d.ceiling);
  return n;
}

std::expected<StudioBus, AllocationError> StudioBus::create(float sample_rate) {
  const float checked_rate = rate_of(sample_rate);
  // The reverb is the one part whose failure is passed on here, so it is made before the bus that
  // takes it over.
  auto reverb = reverb::plate::PlateReverb::create(checked_rate);
  if (!reverb) return std::unexpected(reverb.error());
  StudioBus b(std::move(*reverb));
  b.sample_rate_ = checked_rate;
  const double rate = static_cast<double>(b.sample_rate_);
  // Keeps the corner frequencies under half the sample rate. At 8000 Hz the limit is 3520, which
  // replaces the 8500 Hz of the send's low pass.
  const double top = 0.44 * rate;
  b.coefficients_[fixed_main] = BiquadCoefficients32::from(biquad::high_pass_coefficients(kFixedMainHz, rate, 0.707));
  b.coefficients_[send_high_pass] =
      BiquadCoefficients32::from(biquad::high_pass_coefficients(std::min(kSendHighPassHz, top), rate, 0.707));
  b.coefficients_[send_low_pass] =
      BiquadCoefficients32::from(biquad::low_pass_coefficients(std::min(kSendLowPassHz, top), rate, 0.707));
  b.limiter_release_coefficient_ = 1.0 - std::exp(-1.0 / (kLimiterReleaseSeconds * rate));
  b.meter_decay_ = meter_decay_of(b.sample_rate_);
  b.compressor_ = strip::Compressor::create(b.sample_rate_, strip::CompressorSettings{});
  b.apply_settings(StudioBusSettings{});
  return b;
}

// Derives the coefficients that depend on settings; those of the fixed filters come from create().
// Filter histories, the compressor envelope and the limiter gain are kept, so it can be called
// while sound is running.
void StudioBus::apply_settings(const StudioBusSettings& settings) {
  const StudioBusSettings s = normalise_bus_settings(settings);
  const double rate = static_cast<double>(sample_rate_);
  const auto hz = [&](double f) { return std::clamp(f, 20.0, 0.44 * rate); };
  coefficients_[low_shelf] = BiquadCoefficients32::from(
      biquad::low_shelf_coefficients(hz(85.0), static_cast<double>(s.low_gain_db), rate, 0.707));
  coefficients_[peak] =
      BiquadCoefficients32::from(biquad::peaking_coefficients(hz(320.0), static_cast<double>(s.mid_gain_db), rate, 0.95));
  coefficients_[high_shelf] = BiquadCoefficients32::from(
      biquad::high_shelf_coefficients(hz(9500.0), static_cast<double>(s.high_gain_db), rate, 0.707));
  // With mono bass off, side_ keeps its old coefficients, which process() doesn't use in that
  // case.
  if (s.bass_mono_hz >= 60.0F)
    side_ = BiquadCoefficients32::from(
        biquad::high_pass_coefficients(hz(static_cast<double>(s.bass_mono_hz)), rate, 0.707));

  reverb_.set_decay(s.reverb_decay);
  reverb_.set_damping(s.reverb_damping);

  strip::CompressorSettings c;
  c.threshold_db = s.bus_threshold_db;
  c.ratio = s.bus_ratio;
  c.attack_ms = 14.0F;
  c.release_ms = 110.0F;
  c.knee_db = 5.0F;
  c.makeup_gain_db = s.bus_makeup_db;
  c.enabled = s.bus_compressor_enabled;
  compressor_.set_parameters(c);

  saturation_k_ = s.drive * 1.15F + 1.0F;
  // Scales the curve so that an input of 1 comes out as 1 at any drive. saturation_k_ is at least
  // 1, so tanh() is never zero here. At full drive k is 2.15 and the factor about 1.03.
  saturation_n_ = 1.0F / std::tanh(saturation_k_);
  saturation_a_ = s.drive * 0.55F;
  settings_ = s;
}

StereoFrame StudioBus::process(StereoFrame main, StereoFrame send) {
  float l = finite_or_zero(main.left);
  float r = finite_or_zero(main.right);
  const StudioBusSettings& s = settings_;
  // With the bus off the signal is only clamped and metered. Reverb, filters and envelopes stand
  // still and keep what they held.
  if (!s.bus_enabled) {
    l = std::clamp(l, -1.0F, 1.0F);
    r = std::clamp(r, -1.0F, 1.0F);
    meters_.update(l, r, meter_decay_);
    return {l, r};
  }

  // At a return this low the reverb isn't run at all, which saves its cost. Its contents wait
  // unchanged until the return is raised or reset() clears them.
  if (s.reverb_return > 0.001F) {
    float sl = finite_or_zero(send.left);
    float sr = finite_or_zero(send.right);
    // The send is narrowed before the reverb, so low rumble and sharp highs do not build up in its
    // tail; the dry signal isn't touched by these two filters.
    sl = filter(send_low_pass, 0, filter(send_high_pass, 0, sl));
    sr = filter(send_low_pass, 1, filter(send_high_pass, 1, sr));
    const StereoFrame wet = reverb_.process(sl, sr);
    l += wet.left * s.reverb_return;
    r += wet.right * s.reverb_return;
  }

  l = filter(fixed_main, 0, l);
  r = filter(fixed_main, 1, r);
  const Filter tone[3] = {low_shelf, peak, high_shelf};
  const float gains[3] = {s.low_gain_db, s.mid_gain_db, s.high_gain_db};
  for (std::size_t i = 0; i < 3; ++i) {
    // Gains within 0.05 dB of flat are skipped to save the work, and the band's history then stays
    // as it was.
    if (std::fabs(gains[i]) <= 0.05F) continue;
    l = filter(tone[i], 0, l);
    r = filter(tone[i], 1, r);
  }

  float side = (l - r) * 0.5F;
  const bool mono_bass = s.bass_mono_hz >= 60.0F;
  if (mono_bass || std::fabs(s.width - 1.0F) > 0.005F) {
    // Filtering lows out of the difference between the channels leaves them only in the shared
    // mid, so the bass becomes mono while higher sounds keep their width.
    if (mono_bass) side = filter_sample(side_, side_history_, side);
    const float mid = (l + r) * 0.5F;
    // Left 0.8 and right 0.4 give a mid of 0.6 and a side of 0.2; a width of 1.5 turns them into
    // 0.9 and 0.3. A width of 1 restores the input.
    l = mid + s.width * side;
    r = mid - s.width * side;
  }

  if (s.drive > 0.005F) {
    const float a = saturation_a_;
    // Blends the straight signal with the curved one. At full drive the share is 0.55, so an input
    // of 0.5 rises to about 0.67 while 1 stays 1.
    l = l * (1.0F - a) + std::tanh(saturation_k_ * l) * saturation_n_ * a;
    r = r * (1.0F - a) + std::tanh(saturation_k_ * r) * saturation_n_ * a;
  }

  if (s.bus_compressor_enabled) {
    const float g = compressor_.gain(std::max(std::fabs(l), std::fabs(r)));
    l = finite_or_zero(l * g);
    r = finite_or_zero(r * g);
  }

  const float c = s.ceiling;
  // The gain that fits the louder channel under the ceiling, at most 1. A ceiling of 0.5 and a
  // peak of 1 give 0.5.
  const double wanted = static_cast<double>(c / std::max(c, std::max(std::fabs(l), std::fabs(r))));
  const double candidate = limiter_gain_ + (1.0 - limiter_gain_) * limiter_release_coefficient_;
  // The smaller value wins: a loud frame pulls the gain down at once, and otherwise it recovers
  // towards 1 with a time constant of 80 ms.
  limiter_gain_ = num::min_ignore_nan(wanted, candidate);
  if (wanted == 1.0 && limiter_gain_ > 0.999999) limiter_gain_ = 1.0;
  const auto g = static_cast<float>(limiter_gain_);
  l = std::clamp(l * g, -c, c);
  r = std::clamp(r * g, -c, c);

  meters_.update(l, r, meter_decay_);
  return {l, r};
}

void StudioBus::reset() {
  for (auto& channels : histories_) {
    channels[0] = {};
    channels[1] = {};
  }
  side_history_ = {};
  reverb_.reset();
  compressor_.clear_envelope();
  // Unity gain, so the first frame after a reset isn't turned down by an earlier peak.
  limiter_gain_ = 1.0;
  meters_ = {};
}

std::expected<StudioMixer, AllocationError> StudioMixer::create(std::size_t track_count, float sample_rate) {
  auto bus = StudioBus::create(sample_rate);
  if (!bus) return std::unexpected(bus.error());
  StudioMixer m(std::move(*bus));
  // Three blocks per track (left, right, gain) and five for the bus (master gain, main left and
  // right, send left and right). The 128-bit type keeps a huge track count from wrapping round to
  // a small allocation.
  const num::u128 blocks = num::u128{track_count} * 3 + 5;
  const num::u128 samples = blocks * kBlockFrames;
  const auto bytes = [](num::u128 count, std::size_t size) {
    const num::u128 b = count * size;
    // A size beyond 64 bits is reported as the largest 64-bit number.
    return b > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                           : static_cast<std::uint64_t>(b);
  };
  if (!base_core::alloc::resize(m.storage_, samples, 0.0F))
    return std::unexpected(AllocationError{"studio mixer blocks", bytes(samples, sizeof(float))});
  if (!base_core::alloc::resize(m.strips_, track_count, TrackStrip::create(sample_rate)))
    return std::unexpected(AllocationError{"studio mixer strips", bytes(track_count, sizeof(TrackStrip))});
  if (!base_core::alloc::resize(m.processors_, track_count, static_cast<ExternalProcessor*>(nullptr)))
    return std::unexpected(AllocationError{"studio mixer processors", bytes(track_count, sizeof(ExternalProcessor*))});
  return m;
}

TrackBlock StudioMixer::track_block(std::size_t track) {
  // An unknown track gets empty spans, so the caller must check the size before writing.
  if (track >= strips_.size()) return {};
  return {block(3 * track), block(3 * track + 1), block(3 * track + 2)};
}

void StudioMixer::apply_strip_settings(std::size_t track, const StripSettings& settings) {
  if (track < strips_.size()) strips_[track].apply_settings(settings);
}

ExternalProcessor* StudioMixer::exchange_track_processor(std::size_t track, ExternalProcessor* processor) {
  // An unknown track hands the caller's own pointer back. Either way the caller receives the
  // processor that the mixer is not using.
  if (track >= processors_.size()) return processor;
  return std::exchange(processors_[track], processor);
}

ExternalProcessor* StudioMixer::exchange_bus_processor(ExternalProcessor* processor) {
  return std::exchange(bus_processor_, processor);
}

// Handles at most kBlockFrames frames and no more than the shorter output holds; output beyond
// that is left unwritten. The caller has to fill the track blocks and the master gain first.
void StudioMixer::mix(std::size_t frames, std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min({frames, kBlockFrames, left.size(), right.size()});
  const std::size_t bus_at = 3 * strips_.size();
  const std::span<float> master = block(bus_at).first(n);
  const std::span<float> main_l = block(bus_at + 1).first(n);
  const std::span<float> main_r = block(bus_at + 2).first(n);
  const std::span<float> send_l = block(bus_at + 3).first(n);
  const std::span<float> send_r = block(bus_at + 4).first(n);
  // The strips add to these sums, so what the previous block left in them must go.
  std::fill(main_l.begin(), main_l.end(), 0.0F);
  std::fill(main_r.begin(), main_r.end(), 0.0F);
  std::fill(send_l.begin(), send_l.end(), 0.0F);
  std::fill(send_r.begin(), send_r.end(), 0.0F);

  for (std::size_t k = 0; k < strips_.size(); ++k) {
    const std::span<float> tl = block(3 * k).first(n);
    const std::span<float> tr = block(3 * k + 1).first(n);
    const std::span<float> tg = block(3 * k + 2).first(n);
    // Works in place on the track's own block. The caller has to write fresh audio before the next
    // mix(), or the processed sound would go through again.
    if (processors_[k] != nullptr) processors_[k]->process(tl, tr);
    TrackStrip& strip = strips_[k];
    for (std::size_t i = 0; i < n; ++i) {
      StereoFrame main{main_l[i], main_r[i]};
      StereoFrame send{send_l[i], send_r[i]};
      strip.process(tl[i], tr[i], tg[i], main, send);
      main_l[i] = main.left;
      main_r[i] = main.right;
      send_l[i] = send.left;
      send_r[i] = send.right;
    }
  }
  // Sees the finished sum of the tracks before master gain and reverb; the sends do not pass
  // through it.
  if (bus_processor_ != nullptr) bus_processor_->process(main_l, main_r);

  for (std::size_t i = 0; i < n; ++i) {
    const float m = master[i];
    // Master gain is applied ahead of the bus, so the ceiling still holds when it is raised, and a
    // fade lowers the reverb's input while its tail rings on.
    const StereoFrame out = bus_.process({main_l[i] * m, main_r[i] * m}, {send_l[i] * m, send_r[i] * m});
    left[i] = out.left;
    right[i] = out.right;
  }
}

// Settings, attached processors and the contents of the blocks stay; only the memory of past sound
// is cleared.
void StudioMixer::reset() {
  for (TrackStrip& strip : strips_) strip.reset();
  for (ExternalProcessor* p : processors_)
    if (p != nullptr) p->reset();
  if (bus_processor_ != nullptr) bus_processor_->reset();
  bus_.reset();
}

}  // namespace fx_core::studio
