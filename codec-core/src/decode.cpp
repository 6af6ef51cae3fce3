/*
 * Turns encoded audio, from a file or from memory, into one buffer of interleaved f32 samples. The
 * entry points check the limits, run the AIFF step and hand a byte source to decode_source, which
 * passes each decoded block to append_block and closes with finish. A DecodeState carries the
 * limits, rate, channel count, frame total and samples from block to block. A block has to pass
 * the size checks before the sample vector grows, and only then does convert_block scale its
 * samples in behind the earlier ones.
 */
#include "codec_core/decode.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base_core/alloc.hpp"
#include "base_core/text.hpp"
#include "checks.hpp"
#include "codec_core/aiff.hpp"
#include "sample_growth.hpp"

namespace codec_core {
namespace {

using pcm_core::AudioBuffer;

// A sample without a finite f32 value (NaN, infinity, a double past the f32
// range) becomes silence, so that nothing downstream meets it.
inline float finite_or_silence(float x) { return base_core::num::is_finite(x) ? x : 0.0f; }
inline float to_f32(double x) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // The test is negated so that NaN, which fails both comparisons, takes this branch too. Casting
  // a double beyond the float range, such as 1e39, would be undefined behaviour.
  if (!(x >= -kMax && x <= kMax)) return 0.0f;
  return static_cast<float>(x);
}

// Interleaves n frames of C channels from the block's planes into out.
template <class T, class Convert>
void append_converted(float* out, const DecodedBlock& block, Convert convert) {
  // The caller must have sized out for n * c floats; nothing here checks it.
  const std::size_t n = static_cast<std::size_t>(block.frames);
  const std::size_t c = static_cast<std::size_t>(block.channels);
  // One planar channel has the same memory layout as interleaved data, so a single pass over plane
  // 0 serves both.
  if (!block.planar || c == 1) {
    const T* src = static_cast<const T*>(block.planes[0]);
    for (std::size_t i = 0; i < n * c; ++i) out[i] = convert(src[i]);
  } else if (c == 2) {
    const T* left = static_cast<const T*>(block.planes[0]);
    const T* right = static_cast<const T*>(block.planes[1]);
    for (std::size_t f = 0; f < n; ++f) {
      out[2 * f] = convert(left[f]);
      out[2 * f + 1] = convert(right[f]);
    }
  } else {
    // Walks one plane at a time and writes with a stride of c: with 6 channels, frame 1 of channel
    // 2 lands at out[1 * 6 + 2] = out[8].
    for (std::size_t ch = 0; ch < c; ++ch) {
      const T* src = static_cast<const T*>(block.planes[ch]);
      for (std::size_t f = 0; f < n; ++f) out[f * c + ch] = convert(src[f]);
    }
  }
}

// Unsigned formats are divided by half their range and shifted down by 1, so for U8 0 gives -1,
// 128 gives 0 and 255 gives 0.9921875. Signed formats only need the division.
void convert_block(float* out, const DecodedBlock& block) {
  switch (block.format) {
    case SampleFormat::U8:
      return append_converted<std::uint8_t>(out, block, [](std::uint8_t x) { return float(x) / 128.0f - 1.0f; });
    case SampleFormat::U16:
      return append_converted<std::uint16_t>(out, block,
                                             [](std::uint16_t x) { return float(x) / 32768.0f - 1.0f; });
    case SampleFormat::U24:
      return append_converted<std::uint32_t>(out, block, [](std::uint32_t x) {
        // The sample sits in a 32-bit word, so stray high bits could push it past the 24-bit
        // range; the cap keeps the result below 1.
        return float(std::min<std::uint32_t>(x, 16777215)) / 8388608.0f - 1.0f;
      });
    case SampleFormat::U32:
      return append_converted<std::uint32_t>(
          out, block, [](std::uint32_t x) { return static_cast<float>(double(x) / 2147483648.0 - 1.0); });
    case SampleFormat::S8:
      return append_converted<std::int8_t>(out, block, [](std::int8_t x) { return float(x) / 128.0f; });
    case SampleFormat::S16:
      return append_converted<std::int16_t>(out, block, [](std::int16_t x) { return float(x) / 32768.0f; });
    case SampleFormat::S24:
      return append_converted<std::int32_t>(out, block, [](std::int32_t x) {
        return float(std::clamp<std::int32_t>(x, -8388608, 8388607)) / 8388608.0f;
      });
    case SampleFormat::S32:
      return append_converted<std::int32_t>(
          out, block, [](std::int32_t x) { return static_cast<float>(double(x) / 2147483648.0); });
    case SampleFormat::S64:
      // Same scale as the other signed rows: full range onto -1..1.
      return append_converted<std::int64_t>(
          out, block, [](std::int64_t x) { return static_cast<float>(double(x) / 9223372036854775808.0); });
    case SampleFormat::F32:
      return append_converted<float>(out, block, [](float x) { return finite_or_silence(x); });
    case SampleFormat::F64:
      return append_converted<double>(out, block, [](double x) { return to_f32(x); });
  }
}

}  // namespace

namespace decode {

// The samples and state.frames change only after the checks have passed, so a refused block adds
// no audio. The rate and channel count are recorded earlier, right after their own checks.
std::expected<void, CodecError> append_block(DecodeState& state, const DecodedBlock& block) {
  const DecodeLimits& lim = state.limits;
  const std::uint32_t rate = block.sample_rate;
  const std::uint64_t c = block.channels;
  const std::uint64_t n = block.frames;
  const std::uint64_t k = block.capacity;

  if (auto ok = checks::rate(rate, lim); !ok) return ok;
  if (auto ok = checks::channels(c, lim); !ok) return ok;
  // The stored values may come from the track declaration as well as from an earlier block, so a
  // stream declared at 44100 Hz whose first block says 48000 Hz is refused here.
  if ((state.channels && *state.channels != c) || (state.sample_rate && *state.sample_rate != rate)) {
    return std::unexpected(
        CodecError::decode("decoded stream changed sample rate or channel count between packets"));
  }
  state.channels = c;
  state.sample_rate = rate;

  // Capacity is counted in frames, like n, and is held to the limits in its own right, even when
  // the block fills only part of it.
  std::uint64_t kc = 0;
  if (__builtin_mul_overflow(k, c, &kc)) {
    return std::unexpected(CodecError::invalid_input("decoded packet capacity multiplication overflowed"));
  }
  if (k > lim.max_frames) {
    return std::unexpected(CodecError::limit_exceeded("decoded packet frame capacity", k, lim.max_frames));
  }
  if (kc > lim.max_samples) {
    return std::unexpected(CodecError::limit_exceeded("decoded packet sample capacity", kc, lim.max_samples));
  }
  std::uint64_t nc = 0;
  if (__builtin_mul_overflow(n, c, &nc)) {
    return std::unexpected(CodecError::invalid_input("decoded packet frame/channel multiplication overflowed"));
  }
  // Kept in a local until the block has been stored, so a later refusal leaves the running total
  // as it was.
  std::uint64_t frames = 0;
  if (__builtin_add_overflow(state.frames, n, &frames)) {
    return std::unexpected(CodecError::invalid_input("decoded frame count overflowed"));
  }
  std::uint64_t total = 0;
  if (__builtin_add_overflow(std::uint64_t{state.samples.size()}, nc, &total)) {
    return std::unexpected(CodecError::invalid_input("decoded sample count overflowed"));
  }
  if (frames > lim.max_frames) {
    return std::unexpected(CodecError::limit_exceeded("decoded frame count", frames, lim.max_frames));
  }
  // A 32-bit rate times a 64-bit number of seconds can exceed 64 bits, hence u128. At 48000 Hz and
  // 10 seconds the bound is 480000 frames.
  const u128 duration_frames = u128{rate} * lim.max_duration_seconds;
  if (duration_frames < frames) {
    return std::unexpected(CodecError::limit_exceeded("decoded duration frame count", frames, duration_frames));
  }
  const u128 frame_samples = u128{frames} * c;
  if (frame_samples > lim.max_samples) {
    return std::unexpected(CodecError::limit_exceeded("decoded sample count", frame_samples, lim.max_samples));
  }
  if (total > lim.max_samples) {
    return std::unexpected(CodecError::limit_exceeded("decoded sample count", total, lim.max_samples));
  }

  // Grow geometrically, never past what the limits allow.
  const u128 ceiling = std::min(std::min(duration_frames, u128{lim.max_frames}) * c, u128{lim.max_samples});
  // Without this test the min below could pick a reservation smaller than total, and the resize
  // would then have to grow the vector past the ceiling.
  if (ceiling < total) {
    return std::unexpected(CodecError::limit_exceeded("decoded sample capacity", total, ceiling));
  }
  const std::uint64_t capacity = state.samples.capacity();
  if (capacity < total) {
    // Doubling keeps the number of reallocations low over many small blocks. With capacity 1000
    // and total 1200 it asks for 2000, with total 3000 for 3000, and with a ceiling of 1500 the
    // first case asks for 1500.
    const u128 wanted = std::min(std::max(u128{capacity} * 2, u128{total}), ceiling);
    // wanted <= ceiling <= max_samples fits 64 bits; past max_size() the
    // reservation fails like a refused allocation.
    if (!growth::reserve(state.samples, static_cast<std::uint64_t>(wanted))) {
      return std::unexpected(CodecError::allocation_failed("decoded audio samples", wanted * 4));
    }
  }

  // A block without frames needs no planes; it still fixes the rate and channel count. Planar data
  // needs one plane per channel, interleaved data just one.
  if (nc != 0) {
    if (block.planes.size() < (block.planar ? c : 1) || !block.planes[0]) {
      return std::unexpected(CodecError::decode("Decode error: decoded block lacks its channel planes"));
    }
    // Taken before the resize, because it marks where the new block starts.
    const std::size_t old_size = state.samples.size();
    state.samples.resize(static_cast<std::size_t>(total));
    convert_block(state.samples.data() + old_size, block);
  }
  state.frames = frames;
  return {};
}

// A stream that never stated a rate or channel count gets 44100 Hz stereo. These defaults face the
// limits as well, so a minimum rate of 48000 Hz turns them into an error.
std::expected<AudioBuffer, CodecError> finish(DecodeState&& state) {
  const std::uint32_t rate = state.sample_rate.value_or(44100);
  const std::uint64_t channels = state.channels.value_or(2);
  if (auto ok = checks::rate(rate, state.limits); !ok) return std::unexpected(ok.error());
  if (auto ok = checks::channels(channels, state.limits); !ok) return std::unexpected(ok.error());
  return AudioBuffer{pcm_core::ChannelLayout::from_count(channels), std::move(state.samples), rate, false};
}

std::expected<AudioBuffer, CodecError> decode_file(const std::filesystem::path& path, const DecodeLimits& limits) {
  if (auto ok = limits.validate(); !ok) return std::unexpected(ok.error());
  auto snapshot = source::open_snapshot(path, limits);
  if (!snapshot) return std::unexpected(snapshot.error());
  // The AIFF scan wants the first 12 bytes; a shorter file skips it and goes straight to the
  // decoder.
  if (snapshot->byte_len() >= 12) {
    std::array<std::uint8_t, 12> header{};
    if (auto r = read_exact(*snapshot, header); !r) return std::unexpected(CodecError::io(r.error()));
    if (auto r = aiff::scan_file(*snapshot, header); !r) return std::unexpected(r.error());
    // Reading the header moved the position, and decoding has to start from the first byte.
    if (auto r = snapshot->seek(SeekFrom::start(0)); !r) return std::unexpected(CodecError::io(r.error()));
  }
  std::optional<std::string> hint;
  if (path.has_extension()) {
    // Drops the leading dot, so "song.flac" gives the hint "flac". The hint is used only when
    // probing the content finds no accepted container.
    const std::string ext = path.extension().string().substr(1);
    if (base_core::text::is_valid_utf8(ext)) hint = ext;
  }
  return decode_source(*snapshot, hint, limits);
}

namespace {
std::expected<void, CodecError> check_encoded(std::size_t size, const DecodeLimits& limits) {
  if (auto ok = limits.validate(); !ok) return ok;
  if (size > limits.max_encoded_bytes) {
    return std::unexpected(CodecError::limit_exceeded("encoded byte count", size, limits.max_encoded_bytes));
  }
  return {};
}
}  // namespace

std::expected<AudioBuffer, CodecError> decode_snapshot(std::span<const std::uint8_t> bytes,
                                                       const DecodeLimits& limits) {
  // Checked before the copy, so input over the limit costs no allocation. The copy is needed
  // because decode_bytes owns and may alter its bytes, while the span belongs to the caller.
  if (auto ok = check_encoded(bytes.size(), limits); !ok) return std::unexpected(ok.error());
  std::vector<std::uint8_t> copy;
  if (!base_core::alloc::reserve(copy, bytes.size())) {
    return std::unexpected(CodecError::allocation_failed("encoded audio snapshot", bytes.size()));
  }
  copy.assign(bytes.begin(), bytes.end());
  return decode_bytes(std::move(copy), limits);
}

std::expected<AudioBuffer, CodecError> decode_bytes(std::vector<std::uint8_t> bytes, const DecodeLimits& limits) {
  if (auto ok = check_encoded(bytes.size(), limits); !ok) return std::unexpected(ok.error());
  // Works on the vector in place, so it has to come before the bytes are moved into the source. No
  // extension is known here, which leaves the container to be recognised by content alone.
  if (auto ok = aiff::repair_bytes(bytes); !ok) return std::unexpected(ok.error());
  MemorySource source(std::move(bytes));
  return decode_source(source, std::nullopt, limits);
}

}  // namespace decode
}  // namespace codec_core
