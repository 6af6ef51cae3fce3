#pragma once
// Band-limited sinc resampler and the chunked two-channel conversion built on it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pcm_core/audio_buffer.hpp"
#include "resample_core/error.hpp"

namespace resample_core::sinc {

inline constexpr std::size_t kSincLength = 256;    // taps
inline constexpr std::size_t kOversampling = 256;  // table positions per input sample
inline constexpr double kCutoff = 0.95;            // of the lower rate's Nyquist frequency
inline constexpr double kMaxRelativeRatio = 2.0;
inline constexpr std::size_t kPlaybackChunk = 4096;  // input frames per call when streaming
inline constexpr std::size_t kOfflineChunk = 8192;   // input frames per call converting a whole buffer

// Centred (zero-delay) windowed-sinc interpolator: output frame j is the
// band-limited input evaluated at input time j * input_rate / output_rate,
// kept as an exact fraction, so output 0 lines up with input 0 and nothing
// drifts however long the stream. Input before the first frame counts as
// silence. The kernel reaches kSincLength / 2 frames ahead, so an output is
// emitted only once its look-ahead has arrived; later chunks (or trailing
// silence) release the rest. Feeding a signal in one chunk or in many yields
// the same samples.
class Resampler {
 public:
  // The ratio output_rate / input_rate is fixed for the resampler's life.
  static std::expected<Resampler, std::string> create(std::uint32_t input_rate, std::uint32_t output_rate,
                                                      double max_relative_ratio, std::size_t chunk_size,
                                                      std::size_t channels);

  // Consumes exactly chunk_size() frames per channel; every output span must
  // hold at least output_frames_max() frames. Returns the frames written per channel.
  std::expected<std::size_t, std::string> process(std::span<const std::span<const float>> input,
                                                  std::span<const std::span<float>> output);

  // The most frames one call of process() can write per channel.
  std::size_t output_frames_max() const { return output_max_; }
  std::size_t chunk_size() const { return chunk_; }
  std::size_t channels() const { return channels_; }
  double ratio() const { return static_cast<double>(out_step_) / static_cast<double>(in_step_); }

 private:
  Resampler() = default;

  // Output j sits at input time j * in_step_ / out_step_ (the reduced rates):
  // frame next_frame_ plus next_phase_ / out_step_.
  std::uint64_t in_step_ = 1;
  std::uint64_t out_step_ = 1;
  std::uint64_t next_frame_ = 0;
  std::uint64_t next_phase_ = 0;
  std::size_t chunk_ = 0;
  std::size_t channels_ = 0;
  std::size_t output_max_ = 0;
  std::uint64_t received_ = 0;  // input frames consumed so far
  // With few distinct phases: one ready row of kSincLength coefficients per
  // phase. Otherwise (kOversampling + 1) table rows, row p for a fractional
  // position of p / kOversampling, blended per output. Shared between copies.
  std::shared_ptr<const std::vector<float>> rows_;
  bool per_phase_ = false;
  // Per channel: the last kSincLength input frames, then the head of the
  // current chunk, so taps straddling the chunk start read one contiguous run.
  std::vector<float> edge_;
  std::vector<float> coefficients_;  // blended taps for the current output
};

// Streams the source through a two-channel resampler in kPlaybackChunk-frame
// chunks (then one chunk of silence to flush) and appends exactly
// required_frames frames to left and right.
std::expected<void, ResampleError> resample_frames(const pcm_core::AudioBuffer& source, std::uint32_t output_rate,
                                                   std::uint64_t required_frames, std::vector<float>& left,
                                                   std::vector<float>& right);

}  // namespace resample_core::sinc
