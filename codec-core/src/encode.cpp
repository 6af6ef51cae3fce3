/*
 * Writes an audio buffer as a 16-bit PCM WAV file, to a descriptor or to a path. checked_channels
 * guards each public function and makes sure that the header's 32-bit size fields can hold their
 * values. WavWriter then collects the header and the converted samples in one byte buffer and
 * empties it through flush, which also shows the written bytes to the observer. The header has to
 * go in first, and a last flush is needed to push out the remainder.
 */
#include "codec_core/encode.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "base_core/unique_fd.hpp"

namespace codec_core::encode {
namespace {

using pcm_core::AudioBuffer;
using pcm_core::ChannelLayout;

constexpr const char* kInvalidWav =
    "WAV export needs a valid sample rate, complete channel frames, and RIFF-bounded length";

CodecError os_error(int err) { return CodecError::io(IoError{std::error_code(err, std::system_category()), {}}); }

// Lowest byte first: 44100 is 0xAC44, so four bytes come out as 44 AC 00 00.
void put_le(std::uint8_t* p, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// RIFF, fmt and data chunk headers in front of the samples.
constexpr std::size_t kHeaderBytes = 44;

// clamp(x, -1, 1) x 32767 truncated toward zero; NaN gives 0.
std::int16_t to_pcm16(float x) {
  // NaN would slip through the clamp, since both comparisons are false, and converting it to an
  // integer is undefined.
  if (std::isnan(x)) return 0;
  const float clamped = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
  // The scale is the same on both sides, so -1 gives -32767 and -32768 is not produced; 0.5 gives
  // 16383.
  return static_cast<std::int16_t>(clamped * 32767.0f);
}

// Minimal buffered RIFF/WAVE writer for 16-bit integer PCM through a
// descriptor it does not own. The sizes are known before the first byte, so
// the header is written whole and every byte goes out once, in order.
class WavWriter {
 public:
  // Only a reference to the observer is kept, so it must outlive the writer.
  WavWriter(int fd, const Observer& observe) : fd_(fd), observe_(observe), buffer_(65536) {}

  // Appends without checking for room, so it must run once, on the empty buffer.
  void header(std::uint16_t channels, std::uint32_t rate, std::uint32_t data_bytes) {
    std::array<std::uint8_t, kHeaderBytes> h{};
    auto tag = [&](std::size_t at, const char* s) {
      for (std::size_t i = 0; i < 4; ++i) h[at + i] = static_cast<std::uint8_t>(s[i]);
    };
    tag(0, "RIFF");
    // The RIFF size leaves out its own tag and size field: 44 header bytes minus 8 is 36.
    put_le(&h[4], 36 + data_bytes, 4);
    tag(8, "WAVE");
    tag(12, "fmt ");
    put_le(&h[16], 16, 4);
    put_le(&h[20], 1, 2);
    put_le(&h[22], channels, 2);
    put_le(&h[24], rate, 4);
    // Bytes per second, 176400 for 44100 Hz stereo; checked_channels has ensured that it fits 32
    // bits.
    put_le(&h[28], rate * channels * 2u, 4);
    put_le(&h[32], channels * 2u, 2);
    put_le(&h[34], 16, 2);
    tag(36, "data");
    put_le(&h[40], data_bytes, 4);
    for (std::uint8_t b : h) buffer_[used_++] = b;
  }

  // Converts and writes the samples a buffer-full at a time.
  std::expected<void, CodecError> write_samples(std::span<const float> samples) {
    while (!samples.empty()) {
      // Ensures room for at least one sample, so each pass makes progress. After the 44 header
      // bytes the first fill takes (65536 - 44) / 2 = 32746 samples. What is left in the buffer at
      // the end waits for the caller's flush.
      if (used_ + 2 > buffer_.size()) {
        if (auto ok = flush(); !ok) return ok;
      }
      const std::size_t n = std::min(samples.size(), (buffer_.size() - used_) / 2);
      std::uint8_t* out = buffer_.data() + used_;
      for (std::size_t i = 0; i < n; ++i) {
        const auto u = static_cast<std::uint16_t>(to_pcm16(samples[i]));
        out[2 * i] = static_cast<std::uint8_t>(u & 0xff);
        out[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
      }
      used_ += 2 * n;
      samples = samples.subspan(n);
    }
    return {};
  }

  // write may take only part of the data or be interrupted by a signal, so the loop resumes at the
  // first unwritten byte. The observer is called once the whole buffer has gone out.
  std::expected<void, CodecError> flush() {
    std::size_t done = 0;
    while (done < used_) {
      const ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(os_error(errno));
      }
      done += static_cast<std::size_t>(n);
    }
    if (observe_) observe_(std::span<const std::uint8_t>(buffer_.data(), used_));
    used_ = 0;
    return {};
  }

 private:
  int fd_;
  const Observer& observe_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
};

// The channel count of a buffer the writer accepts.
std::expected<std::uint16_t, CodecError> checked_channels(const AudioBuffer& buffer) {
  std::uint64_t channels = 0;
  switch (buffer.layout.kind) {
    case ChannelLayout::Kind::Mono: channels = 1; break;
    case ChannelLayout::Kind::Stereo: channels = 2; break;
    case ChannelLayout::Kind::Multi: channels = buffer.layout.multi_count; break;
  }
  if (channels != 1 && channels != 2) {
    return std::unexpected(CodecError::unsupported_channel_layout("Only mono and stereo are supported for WAV export"));
  }
  const std::uint64_t rate = buffer.sample_rate;
  const std::uint64_t n = buffer.samples.size();
  // The largest accepted count, 2147483583 samples, makes 4294967166 data bytes, and adding 36
  // still fits 32 bits. An empty buffer passes and yields a bare header.
  if (rate == 0 || rate * channels * 2 > UINT32_MAX || n % channels != 0 || n >= 2147483584) {
    return std::unexpected(CodecError::invalid_input(kInvalidWav));
  }
  return static_cast<std::uint16_t>(channels);
}

}  // namespace

// Computed without writing: one second of 44100 Hz stereo is 88200 samples, so 44 + 176400 =
// 176444 bytes.
std::expected<std::uint64_t, CodecError> wav_file_size(const AudioBuffer& buffer) {
  if (auto channels = checked_channels(buffer); !channels) return std::unexpected(channels.error());
  return kHeaderBytes + 2 * std::uint64_t{buffer.samples.size()};
}

std::expected<void, CodecError> write_wav(int fd, const AudioBuffer& buffer, const Observer& observe) {
  const auto channels = checked_channels(buffer);
  if (!channels) return std::unexpected(channels.error());
  WavWriter writer(fd, observe);
  writer.header(*channels, buffer.sample_rate, static_cast<std::uint32_t>(2 * buffer.samples.size()));
  // The header already states the data size of the planar buffer, so the interleaved copy must
  // hold the same number of samples.
  if (buffer.planar) {
    const AudioBuffer interleaved = pcm_core::conversion::to_interleaved(buffer);
    if (auto ok = writer.write_samples(interleaved.samples); !ok) return ok;
  } else {
    if (auto ok = writer.write_samples(buffer.samples); !ok) return ok;
  }
  return writer.flush();
}

std::expected<void, CodecError> write_wav_file(const std::filesystem::path& path, const AudioBuffer& buffer) {
  // Checked before opening, because O_TRUNC would empty an existing file even for a buffer that is
  // then refused.
  if (auto channels = checked_channels(buffer); !channels) return std::unexpected(channels.error());
  base_core::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return std::unexpected(os_error(errno));
  if (auto ok = write_wav(fd.get(), buffer, {}); !ok) return ok;
  // Closed explicitly because some file systems report a failed write only at close.
  if (fd.close() != 0) return std::unexpected(os_error(errno));
  return {};
}

}  // namespace codec_core::encode
