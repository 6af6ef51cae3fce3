#pragma once
// FLAC files made byte by byte for the tests: a stream info that declares
// whatever it is asked to, and frames of silence (constant subframes, a few
// bytes for up to 65535 frames) or of given 16-bit samples (verbatim).

#include <cstdint>
#include <span>
#include <vector>

namespace flac_bytes {

class Writer {
 public:
  // Stream info of `channels` at `rate` and `bits` per sample, declaring
  // `total_frames` (0: unknown) and blocks of at most `max_block` frames.
  Writer(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits, std::uint64_t total_frames,
         std::uint32_t max_block = 4096)
      : channels_(channels), bits_(bits) {
    bytes_ = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
    put(max_block, 16);
    put(max_block, 16);
    put(0, 24);
    put(0, 24);
    put(rate, 20);
    put(channels - 1, 3);
    put(bits - 1, 5);
    put(total_frames, 36);
    for (int i = 0; i < 16; ++i) put(0, 8);  // no MD5
  }

  // One block of `frames` frames (1..65535): silence, or the interleaved samples.
  void block(std::uint32_t frames, std::span<const std::int16_t> samples = {}) {
    const std::size_t start = bytes_.size();
    put(0xFFF8, 16);                     // sync, fixed block size
    put(0b0111, 4);                      // block size - 1 follows in 16 bits
    put(0, 4);                           // rate from the stream info
    put(channels_ - 1, 4);               // independent channels
    put(0, 4);                           // sample size from the stream info
    put_frame_number(frame_number_++);
    put(frames - 1, 16);
    put(crc8(start), 8);
    for (std::uint32_t c = 0; c < channels_; ++c) {
      if (samples.empty()) {
        put(0, 8);  // constant subframe
        put(0, bits_);
      } else {
        put(0b00000010, 8);  // verbatim subframe
        for (std::uint32_t f = 0; f < frames; ++f)
          put(static_cast<std::uint16_t>(samples[f * channels_ + c]), bits_);
      }
    }
    if (fill_ != 0) put(0, 8 - fill_);
    put(crc16(start), 16);
  }

  // Silence for `frames` frames in blocks of at most `max_block`.
  void silence(std::uint64_t frames, std::uint32_t max_block) {
    for (; frames > 0; frames -= std::min<std::uint64_t>(frames, max_block))
      block(static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, max_block)));
  }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  void put(std::uint64_t v, std::uint32_t n) {
    for (std::uint32_t i = n; i-- > 0;) {
      acc_ = static_cast<std::uint8_t>((static_cast<std::uint64_t>(acc_) << 1U) | ((v >> i) & 1U));
      if (++fill_ == 8) {
        bytes_.push_back(acc_);
        acc_ = 0;
        fill_ = 0;
      }
    }
  }
  // The frame number in FLAC's UTF-8-like form.
  void put_frame_number(std::uint64_t n) {
    if (n < 0x80) return put(n, 8);
    int extra = n < 0x800 ? 1 : n < 0x10000 ? 2 : n < 0x200000 ? 3 : n < 0x4000000 ? 4 : 5;
    const std::uint64_t lead = (0xFF00U >> (extra + 1)) & 0xFFU;
    put(lead | (n >> (6 * extra)), 8);
    for (int k = extra - 1; k >= 0; --k) put(0x80 | ((n >> (6 * k)) & 0x3F), 8);
  }
  std::uint8_t crc8(std::size_t from) const {
    std::uint8_t crc = 0;
    for (std::size_t i = from; i < bytes_.size(); ++i) {
      crc ^= bytes_[i];
      for (int k = 0; k < 8; ++k) crc = static_cast<std::uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
  }
  std::uint16_t crc16(std::size_t from) const {
    std::uint16_t crc = 0;
    for (std::size_t i = from; i < bytes_.size(); ++i) {
      crc = static_cast<std::uint16_t>(crc ^ (bytes_[i] << 8));
      for (int k = 0; k < 8; ++k) crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
  }

  std::uint32_t channels_;
  std::uint32_t bits_;
  std::vector<std::uint8_t> bytes_;
  std::uint8_t acc_ = 0;
  std::uint32_t fill_ = 0;
  std::uint64_t frame_number_ = 0;
};

// A FLAC file of silence whose stream info declares `total_frames`, holding a
// single constant frame: enough for the decoder to open it and read what is declared.
inline std::vector<std::uint8_t> declaring(std::uint32_t channels, std::uint32_t rate, std::uint64_t total_frames) {
  Writer w(channels, rate, 8, total_frames);
  w.block(4096);
  return w.bytes();
}

}  // namespace flac_bytes
