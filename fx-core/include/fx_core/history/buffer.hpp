#pragma once
// Delay lines for the reverb: a ring of samples that counts how many of them
// are non-zero, so a silent line is known without scanning it.

#include <cmath>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace fx_core::history::buffer {

// A buffer that could not be had; the text follows the playback core's
// allocation error, which the renderer's builder turns it into.
struct AllocationError {
  std::string_view what;  // always a string literal
  std::uint64_t bytes = 0;

  std::string to_string() const;

  bool operator==(const AllocationError&) const = default;
};

// Values this small are inaudible; flushing them keeps feedback paths out of
// the denormal range, where the processor slows down.
inline float flush_tiny(float x) { return std::fabs(x) < 1e-20F ? 0.0F : x; }

class HistoryBuffer {
 public:
  HistoryBuffer() = default;  // no samples: only a target for assignment

  // `length` samples of silence (at least 1); the only allocation.
  static std::expected<HistoryBuffer, AllocationError> create(std::uint64_t length, std::string_view what);

  // The sample at the write index: written `length` writes ago.
  float oldest() const { return samples_[write_index_]; }

  // The sample written `delay` writes before the one at the write index (0
  // is the write index itself); a delay beyond the ring wraps.
  float tap(std::uint64_t delay) const {
    const std::uint64_t n = samples_.size();
    const std::uint64_t d = delay % n;
    return samples_[write_index_ >= d ? write_index_ - d : write_index_ + n - d];
  }

  // Overwrites the sample at the write index; the index stays.
  void write(float x) {
    float& slot = samples_[write_index_];
    non_zero_ = non_zero_ - (slot != 0.0F ? 1U : 0U) + (x != 0.0F ? 1U : 0U);
    slot = x;
  }

  void advance() { write_index_ = write_index_ + 1 == samples_.size() ? 0 : write_index_ + 1; }

  // Silence, write index 0.
  void clear();

  bool silent() const { return non_zero_ == 0; }
  std::uint64_t length() const { return samples_.size(); }
  std::uint64_t write_index() const { return write_index_; }
  std::uint64_t non_zero_count() const { return non_zero_; }

 private:
  std::vector<float> samples_;
  std::uint64_t write_index_ = 0;
  std::uint64_t non_zero_ = 0;
};

}  // namespace fx_core::history::buffer
