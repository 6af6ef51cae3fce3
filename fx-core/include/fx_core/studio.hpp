#pragma once
// The studio mixer: a channel strip per track (pan, high-pass, reverb send,
// meters) feeding a main bus and a reverb send bus, and the bus chain
// (plate reverb return, tone, bass mono and width, saturation, bus
// compressor, ceiling limiter, meters). Everything runs in 32-bit floats
// on the device callback thread; settings arrive between render calls.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "fx_core/filter/biquad.hpp"
#include "fx_core/history/buffer.hpp"
#include "fx_core/reverb/plate.hpp"
#include "fx_core/strip.hpp"

namespace fx_core::studio {

using history::buffer::AllocationError;
using strip::StereoFrame;

struct BiquadCoefficients32 {
  float b0 = 1.0F;
  float b1 = 0.0F;
  float b2 = 0.0F;
  float a1 = 0.0F;
  float a2 = 0.0F;

  static BiquadCoefficients32 from(const filter::biquad::BiquadCoefficients& c);

  bool operator==(const BiquadCoefficients32&) const = default;
};

struct BiquadHistory32 {
  float x1 = 0.0F;
  float x2 = 0.0F;
  float y1 = 0.0F;
  float y2 = 0.0F;

  bool operator==(const BiquadHistory32&) const = default;
};

// Direct Form I on a finite sample; a non-finite output clears the history
// and gives 0.
inline float filter_sample(const BiquadCoefficients32& c, BiquadHistory32& h, float x) {
  const float y = c.b0 * x + c.b1 * h.x1 + c.b2 * h.x2 - c.a1 * h.y1 - c.a2 * h.y2;
  if (!(y == y && y - y == 0.0F)) {
    h = {};
    return 0.0F;
  }
  h.x2 = h.x1;
  h.x1 = x;
  h.y2 = h.y1;
  h.y1 = history::buffer::flush_tiny(y);
  return y;
}

// Peak and mean-square meters of one stereo signal.
struct Meters {
  float peak_left = 0.0F;
  float peak_right = 0.0F;
  float mean_square_left = 0.0F;
  float mean_square_right = 0.0F;

  void update(float left, float right, float decay);

  bool operator==(const Meters&) const = default;
};

struct StripSettings {
  float pan = 0.0F;           // -1 (left) .. 1 (right)
  float high_pass_hz = 0.0F;  // 0 off, else 20 .. 260
  float reverb_send = 0.0F;   // 0 .. 1

  bool operator==(const StripSettings&) const = default;
};

StripSettings normalise_strip_settings(const StripSettings& settings);

class TrackStrip {
 public:
  TrackStrip() = default;

  // Centre, high-pass off, no send. A non-finite rate runs at 48000 Hz;
  // others are clamped to 8000 .. 384000 Hz.
  static TrackStrip create(float sample_rate);

  void apply_settings(const StripSettings& settings);

  // One frame of the track (after its effects unit) at the track gain:
  // adds the panned frame to the main bus and its send to the send bus.
  void process(float left, float right, float gain, StereoFrame& main, StereoFrame& send);

  // High-pass history and meters at 0.
  void reset();

  const StripSettings& settings() const { return settings_; }
  float gain_left() const { return gain_left_; }
  float gain_right() const { return gain_right_; }
  float designed_hz() const { return designed_hz_; }
  const BiquadCoefficients32& high_pass() const { return high_pass_; }
  const BiquadHistory32& history(std::size_t channel) const { return history_[channel % 2]; }
  const Meters& meters() const { return meters_; }
  float sample_rate() const { return sample_rate_; }

 private:
  BiquadHistory32 history_[2];
  float sample_rate_ = 48000.0F;
  StripSettings settings_;
  float designed_hz_ = 0.0F;
  BiquadCoefficients32 high_pass_;
  float gain_left_ = 1.0F;
  float gain_right_ = 1.0F;
  Meters meters_;
  float meter_decay_ = 0.0F;
};

struct StudioBusSettings {
  float reverb_return = 0.16F;    // 0 .. 0.6; at most 0.001 is off
  float reverb_decay = 0.54F;     // 0.15 .. 0.92
  float reverb_damping = 0.48F;   // 0.1 .. 0.95
  float low_gain_db = 0.0F;       // -6 .. 6, shelf at 85 Hz
  float mid_gain_db = 0.0F;       // -6 .. 4, peak at 320 Hz
  float high_gain_db = 0.0F;      // -6 .. 6, shelf at 9500 Hz
  float drive = 0.0F;             // 0 .. 1
  float width = 1.0F;             // 0.5 .. 1.6
  float bass_mono_hz = 0.0F;      // 0 off, else 60 .. 220
  float bus_threshold_db = -15.5F;  // -30 .. -4
  float bus_ratio = 2.2F;           // 1.2 .. 6
  float bus_makeup_db = 1.2F;       // -3 .. 6
  float ceiling = 0.94F;            // 0.5 .. 0.99, linear
  bool bus_enabled = true;
  bool bus_compressor_enabled = true;

  bool operator==(const StudioBusSettings&) const = default;
};

// A non-finite value takes its default; any other is clamped.
StudioBusSettings normalise_bus_settings(const StudioBusSettings& settings);

class StudioBus {
 public:
  // With the default settings; a rate as for `TrackStrip::create`.
  static std::expected<StudioBus, AllocationError> create(float sample_rate);

  void apply_settings(const StudioBusSettings& settings);

  // One frame of the main and the send bus, both already at the master gain.
  StereoFrame process(StereoFrame main, StereoFrame send);

  // Filter histories, reverb, compressor envelope, limiter and meters.
  void reset();

  const StudioBusSettings& settings() const { return settings_; }
  const strip::Compressor& compressor() const { return compressor_; }
  const reverb::plate::PlateReverb& reverb() const { return reverb_; }
  double limiter_gain() const { return limiter_gain_; }
  const Meters& meters() const { return meters_; }
  float sample_rate() const { return sample_rate_; }
  const BiquadCoefficients32& side_high_pass() const { return side_; }

 private:
  explicit StudioBus(reverb::plate::PlateReverb reverb) : reverb_(std::move(reverb)) {}

  enum Filter : std::size_t { fixed_main, low_shelf, peak, high_shelf, send_high_pass, send_low_pass, filter_count };

  float filter(Filter f, std::size_t channel, float x) { return filter_sample(coefficients_[f], histories_[f][channel], x); }

  BiquadHistory32 histories_[filter_count][2];
  BiquadHistory32 side_history_;
  strip::Compressor compressor_;
  reverb::plate::PlateReverb reverb_;
  float sample_rate_ = 48000.0F;
  BiquadCoefficients32 coefficients_[filter_count];
  BiquadCoefficients32 side_;
  // Kept in 64 bits: a 32-bit gain stalls short of 1 once a release step
  // falls below half its resolution.
  double limiter_gain_ = 1.0;
  double limiter_release_coefficient_ = 0.0;
  Meters meters_;
  float meter_decay_ = 0.0F;
  float saturation_k_ = 1.0F;
  float saturation_n_ = 1.0F;
  float saturation_a_ = 0.0F;
  StudioBusSettings settings_;
};

// Audio from outside the mixer, run over a block in place. The mixer does
// not own its processors.
class ExternalProcessor {
 public:
  virtual void process(std::span<float> left, std::span<float> right) = 0;
  virtual void reset() = 0;

 protected:
  ~ExternalProcessor() = default;
};

// One track's frames of the current chunk, written by the render program:
// samples after the track's effects unit, and its smoothed gain per frame.
struct TrackBlock {
  std::span<float> left;
  std::span<float> right;
  std::span<float> gain;
};

class StudioMixer {
 public:
  static constexpr std::size_t kBlockFrames = 512;

  // One strip and one block per track and the bus; the only allocations.
  static std::expected<StudioMixer, AllocationError> create(std::size_t track_count, float sample_rate);

  std::size_t track_count() const { return strips_.size(); }

  // Blocks of kBlockFrames frames; an index beyond the tracks gives empty spans.
  TrackBlock track_block(std::size_t track);
  // The master gain per frame of the current chunk.
  std::span<float> master_block() { return block(3 * strips_.size()); }

  void apply_strip_settings(std::size_t track, const StripSettings& settings);
  void apply_bus_settings(const StudioBusSettings& settings) { bus_.apply_settings(settings); }

  // Puts a processor in place (null: none) and returns the one it replaces.
  ExternalProcessor* exchange_track_processor(std::size_t track, ExternalProcessor* processor);
  ExternalProcessor* exchange_bus_processor(ExternalProcessor* processor);

  // Mixes the first `frames` frames of the track and master blocks through
  // the strips and the bus chain into `left` and `right` (at most
  // kBlockFrames, and no more than either output holds).
  void mix(std::size_t frames, std::span<float> left, std::span<float> right);

  // On a seek or a swapped-in program that asks for it.
  void reset();

  const TrackStrip& strip(std::size_t track) const { return strips_[track]; }
  const StudioBus& bus() const { return bus_; }

 private:
  explicit StudioMixer(StudioBus bus) : bus_(std::move(bus)) {}

  std::vector<TrackStrip> strips_;
  std::vector<ExternalProcessor*> processors_;
  ExternalProcessor* bus_processor_ = nullptr;
  // Left, right and gain of every track, then the master gain, the main
  // bus (left, right) and the send bus (left, right).
  std::span<float> block(std::size_t index) { return {storage_.data() + index * kBlockFrames, kBlockFrames}; }

  std::vector<float> storage_;
  StudioBus bus_;
};

}  // namespace fx_core::studio
