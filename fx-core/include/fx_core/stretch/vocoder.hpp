#pragma once
// Pitch shifter for practice playback: a two-tap modulated delay line with a
// raised-cosine crossfade between the taps, one channel, sample by sample.

#include <cstdint>
#include <vector>

namespace fx_core::stretch::vocoder {

class PitchShifter {
 public:
  // Builds a shifter in the no-shift state. The only allocation of the shifter;
  // when it fails the shifter passes its input through unshifted.
  static PitchShifter create(float sample_rate);

  // Cheap inside a 0.001-semitone dead band; call once per block before process().
  void set_semitones(float semitones);

  // One input sample in, one output sample out; latency at most one window.
  float process(float x);

  std::uint64_t window() const { return window_; }
  std::uint64_t length() const { return buffer_.size(); }
  std::uint64_t write_index() const { return write_index_; }
  float sample_rate() const { return sample_rate_; }
  float phase() const { return phase_; }
  float semitones() const { return semitones_; }
  float ratio() const { return ratio_; }
  float increment() const { return increment_; }

 private:
  PitchShifter() = default;

  std::vector<float> buffer_;      // 4 x window samples
  std::uint64_t write_index_ = 0;  // slot of the next input sample
  std::uint64_t window_ = 0;       // longest delay in samples
  float sample_rate_ = 48000.0F;
  float phase_ = 0.0F;  // [0, 1)
  float semitones_ = 0.0F;
  float ratio_ = 1.0F;
  float increment_ = 0.0F;  // 0: input passes through unshifted
};

}  // namespace fx_core::stretch::vocoder
