#pragma once
// Practice speed with the pitch kept: stereo content played faster or slower
// by waveform-similarity overlap-add (SoundTouch). Built off the audio
// thread, where its buffers are settled; putting and taking frames after
// that allocates nothing, frees nothing and never waits.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace soundtouch {
class SoundTouch;
}

namespace fx_core::stretch {

class TempoStretcher {
 public:
  static constexpr double kMinTempo = 0.25;
  static constexpr double kMaxTempo = 2.0;

  // For blocks of up to `block` frames (at least 1) at the rate (held to
  // 8000..384000 Hz). The error names what could not be had.
  static std::expected<TempoStretcher, std::string> create(std::uint32_t sample_rate, std::size_t block);

  TempoStretcher(TempoStretcher&&) noexcept;
  TempoStretcher& operator=(TempoStretcher&&) noexcept;
  ~TempoStretcher();

  // Content frames per output frame, held to 0.25..2; not finite: 1.
  void set_tempo(double tempo);
  double tempo() const { return tempo_; }

  // Forgets everything held: the next output begins with the next input.
  void clear();

  // Where the output sits on the content: after a clear at tempo t, output
  // frame k carries about content frame first_input + k t + lead(t). Taken
  // from measurements of these settings; it moves by the overlap when the
  // tempo changes later.
  static double lead_frames(double tempo, std::uint32_t sample_rate);

  // Output frames ready to take.
  std::size_t ready() const;
  // Interleaved stereo frames, at most `block` per call.
  void put(std::span<const float> interleaved);
  // Into planar buffers; fewer than asked when fewer are ready.
  std::size_t take(std::span<float> left, std::span<float> right);

  std::size_t block() const { return block_; }
  std::uint32_t sample_rate() const { return rate_; }

 private:
  TempoStretcher() = default;

  std::unique_ptr<soundtouch::SoundTouch> engine_;
  std::vector<float> scratch_;  // interleaved, one block
  std::size_t block_ = 0;
  std::uint32_t rate_ = 48000;
  double tempo_ = 1.0;
};

}  // namespace fx_core::stretch
