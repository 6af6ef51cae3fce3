// The decoding run over FFmpeg: a custom AVIOContext over the program's own
// byte sources, the demuxer's best audio stream, and libavcodec's decoder.

#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base_core/text.hpp"
#include "checks.hpp"
#include "codec_core/decode.hpp"
#include "sample_growth.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace codec_core::decode {
namespace {

using base_core::text::fill;

constexpr int kReadBufferSize = 65536;

// The containers this program accepts; anything else FFmpeg recognises
// (playlists, images, video-only formats, ...) is refused after probing.
constexpr std::string_view kAcceptedDemuxers[] = {
    "wav", "aiff", "caf", "mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", "ogg", "flac", "mp3", "aac",
};

bool accepted(const AVInputFormat* format) {
  if (!format || !format->name) return false;
  for (auto name : kAcceptedDemuxers) {
    if (name == format->name) return true;
  }
  return false;
}

void silence_ffmpeg_log() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Bridges AVIOContext callbacks to a ByteSource and keeps the last I/O
// failure, whose text is more telling than FFmpeg's errno string.
struct IoBridge {
  ByteSource* source = nullptr;
  std::optional<IoError> last_error;
  int last_code = 0;

  int fail(IoError error) {
    last_code = error.code == std::errc::invalid_argument ? AVERROR(EINVAL) : AVERROR(EIO);
    last_error = std::move(error);
    return last_code;
  }
  void clear() { last_error.reset(); }

  std::string text(int err) const {
    if (last_error && err == last_code) return last_error->text();
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(err, buf, sizeof buf) < 0) return fill("FFmpeg error {}", err);
    return buf;
  }
};

int read_packet(void* opaque, std::uint8_t* buf, int size) {
  auto* io = static_cast<IoBridge*>(opaque);
  if (size <= 0) return 0;
  auto got = io->source->read(std::span<std::uint8_t>(buf, static_cast<std::size_t>(size)));
  if (!got) return io->fail(got.error());
  if (*got == 0) return AVERROR_EOF;
  return static_cast<int>(*got);
}

std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
  auto* io = static_cast<IoBridge*>(opaque);
  if (whence & AVSEEK_SIZE) {
    const std::uint64_t len = io->source->byte_len();
    if (len > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return AVERROR(ENOSYS);
    return static_cast<std::int64_t>(len);
  }
  SeekFrom target;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      if (offset < 0) {
        return io->fail(IoError{std::make_error_code(std::errc::invalid_argument),
                                "invalid seek to a negative position"});
      }
      target = SeekFrom::start(static_cast<std::uint64_t>(offset));
      break;
    case SEEK_CUR:
      target = SeekFrom::current(offset);
      break;
    case SEEK_END:
      target = SeekFrom::end(offset);
      break;
    default:
      return AVERROR(EINVAL);
  }
  auto pos = io->source->seek(target);
  if (!pos) return io->fail(pos.error());
  if (*pos > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return AVERROR(EINVAL);
  return static_cast<std::int64_t>(*pos);
}

// Demuxers may try to open further files or URLs (playlists, references);
// decoding reads nothing but the given source.
int refuse_io_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

struct AvioDeleter {
  void operator()(AVIOContext* ctx) const {
    if (!ctx) return;
    av_freep(&ctx->buffer);
    avio_context_free(&ctx);
  }
};
struct FormatDeleter {
  void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
struct CodecDeleter {
  void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

CodecError decode_failure(std::string_view what, std::string text) {
  return CodecError::decode(fill("{}: {}", what, text));
}

// The demuxer with an extension matching `hint`, among the accepted ones.
const AVInputFormat* format_for_hint(std::string_view hint) {
  if (hint.empty()) return nullptr;
  const std::string name = fill("x.{}", hint);
  void* it = nullptr;
  while (const AVInputFormat* f = av_demuxer_iterate(&it)) {
    if (accepted(f) && f->extensions && av_match_ext(name.c_str(), f->extensions) > 0) return f;
  }
  return nullptr;
}

// Frames of a declared duration in the stream's time base, when known.
std::optional<std::uint64_t> declared_frames(const AVStream* st, std::uint32_t rate) {
  if (st->duration <= 0 || st->duration == AV_NOPTS_VALUE || rate == 0) return std::nullopt;
  if (st->time_base.num <= 0 || st->time_base.den <= 0) return std::nullopt;
  const auto duration = static_cast<std::uint64_t>(st->duration);
  const auto num = static_cast<std::uint64_t>(st->time_base.num);
  const auto den = static_cast<std::uint64_t>(st->time_base.den);
  const u128 frames = u128{duration} * u128{num} * u128{rate} / u128{den};
  if (frames > std::numeric_limits<std::uint64_t>::max()) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(frames);
}

std::expected<void, CodecError> check_declared_frames(std::uint64_t n, std::optional<std::uint32_t> rate,
                                                      std::optional<std::uint64_t> channels,
                                                      const DecodeLimits& lim) {
  if (n > lim.max_frames) return std::unexpected(CodecError::limit_exceeded("decoded frame count", n, lim.max_frames));
  if (rate) {
    const u128 duration_frames = u128{*rate} * lim.max_duration_seconds;
    if (duration_frames < n) {
      return std::unexpected(CodecError::limit_exceeded("decoded duration frame count", n, duration_frames));
    }
  }
  if (channels) {
    const u128 samples = u128{n} * *channels;
    if (samples > lim.max_samples) {
      return std::unexpected(CodecError::limit_exceeded("decoded sample count", samples, lim.max_samples));
    }
  }
  return {};
}

struct FrameFormat {
  SampleFormat format;
  bool planar;
};

std::optional<FrameFormat> frame_format(int format) {
  switch (format) {
    case AV_SAMPLE_FMT_U8: return FrameFormat{SampleFormat::U8, false};
    case AV_SAMPLE_FMT_U8P: return FrameFormat{SampleFormat::U8, true};
    case AV_SAMPLE_FMT_S16: return FrameFormat{SampleFormat::S16, false};
    case AV_SAMPLE_FMT_S16P: return FrameFormat{SampleFormat::S16, true};
    // 24-bit PCM arrives left-justified in 32 bits; the 32-bit row gives
    // the same value as the 24-bit one.
    case AV_SAMPLE_FMT_S32: return FrameFormat{SampleFormat::S32, false};
    case AV_SAMPLE_FMT_S32P: return FrameFormat{SampleFormat::S32, true};
    case AV_SAMPLE_FMT_S64: return FrameFormat{SampleFormat::S64, false};
    case AV_SAMPLE_FMT_S64P: return FrameFormat{SampleFormat::S64, true};
    case AV_SAMPLE_FMT_FLT: return FrameFormat{SampleFormat::F32, false};
    case AV_SAMPLE_FMT_FLTP: return FrameFormat{SampleFormat::F32, true};
    case AV_SAMPLE_FMT_DBL: return FrameFormat{SampleFormat::F64, false};
    case AV_SAMPLE_FMT_DBLP: return FrameFormat{SampleFormat::F64, true};
    default: return std::nullopt;
  }
}

class Run {
 public:
  Run(ByteSource& source, const DecodeLimits& limits) { io_.source = &source; state_.limits = limits; }

  std::expected<pcm_core::AudioBuffer, CodecError> go(std::optional<std::string_view> hint) {
    if (auto ok = open(hint); !ok) return std::unexpected(ok.error());
    if (auto ok = open_decoder(); !ok) return std::unexpected(ok.error());
    if (auto ok = packet_loop(); !ok) return std::unexpected(ok.error());
    return finish(std::move(state_));
  }

 private:
  std::expected<void, CodecError> open(std::optional<std::string_view> hint) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBufferSize));
    if (!buffer) return std::unexpected(CodecError::allocation_failed("decoder read buffer", kReadBufferSize));
    avio_.reset(avio_alloc_context(buffer, kReadBufferSize, 0, &io_, read_packet, nullptr, seek));
    if (!avio_) {
      av_free(buffer);
      return std::unexpected(CodecError::allocation_failed("decoder read buffer", kReadBufferSize));
    }

    // Content first; the extension only decides when the content does not.
    const AVInputFormat* format = nullptr;
    io_.clear();
    const int probed = av_probe_input_buffer2(avio_.get(), &format, "", nullptr, 0, 0);
    std::string probe_text = probed < 0 ? io_.text(probed) : std::string();
    if (probed >= 0 && !accepted(format)) {
      probe_text = fill("unsupported container format '{}'", format && format->name ? format->name : "?");
      format = nullptr;
    }
    if (!format && hint) {
      format = format_for_hint(*hint);
      if (format && avio_seek(avio_.get(), 0, SEEK_SET) < 0) format = nullptr;
    }
    if (!format) return std::unexpected(decode_failure("Probe failed", probe_text));

    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) return std::unexpected(CodecError::allocation_failed("demuxer context", sizeof(AVFormatContext)));
    ctx->pb = avio_.get();
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    ctx->io_open = refuse_io_open;
    io_.clear();
    // On failure the context is freed by FFmpeg; the AVIOContext stays ours.
    const int opened = avformat_open_input(&ctx, "", format, nullptr);
    if (opened < 0) return std::unexpected(decode_failure("Probe failed", io_.text(opened)));
    format_.reset(ctx);
    // Fills in what the headers leave open (FLAC and ADTS give their rate and
    // channels only through the first frames); packets read here are kept
    // and returned again by av_read_frame. A failure here is not fatal: the
    // packet loop reports what is really broken.
    io_.clear();
    avformat_find_stream_info(format_.get(), nullptr);
    return {};
  }

  std::expected<void, CodecError> open_decoder() {
    const int index = av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return std::unexpected(CodecError::decode("No default track"));
    stream_ = format_->streams[index];
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
      if (static_cast<int>(i) != index) format_->streams[i]->discard = AVDISCARD_ALL;
    }

    // FFmpeg uses 0 for an unknown rate or channel count.
    const AVCodecParameters* par = stream_->codecpar;
    const DecodeLimits& lim = state_.limits;
    if (par->sample_rate > 0) {
      const auto rate = static_cast<std::uint32_t>(par->sample_rate);
      if (auto ok = checks::rate(rate, lim); !ok) return ok;
      state_.sample_rate = rate;
    }
    if (par->ch_layout.nb_channels > 0) {
      const auto channels = static_cast<std::uint64_t>(par->ch_layout.nb_channels);
      if (auto ok = checks::channels(channels, lim); !ok) return ok;
      state_.channels = channels;
    }
    // A duration guessed from the bit rate is no declaration.
    const bool estimated = format_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    expected_frames_ = declared_frames(stream_, state_.sample_rate.value_or(0));
    if (expected_frames_ && !estimated) {
      if (auto ok = check_declared_frames(*expected_frames_, state_.sample_rate, state_.channels, lim); !ok) return ok;
    }
    if (par->frame_size > 0) {
      const auto n = static_cast<std::uint64_t>(par->frame_size);
      if (auto ok = check_declared_frames(n, state_.sample_rate, state_.channels, lim); !ok) return ok;
    }

    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
      return std::unexpected(
          decode_failure("Decoder creation failed", fill("no decoder for codec '{}'", avcodec_get_name(par->codec_id))));
    }
    codec_.reset(avcodec_alloc_context3(codec));
    if (!codec_) return std::unexpected(CodecError::allocation_failed("decoder context", sizeof(AVCodecContext)));
    if (const int r = avcodec_parameters_to_context(codec_.get(), par); r < 0) {
      return std::unexpected(decode_failure("Decoder creation failed", io_.text(r)));
    }
    codec_->pkt_timebase = stream_->time_base;
    codec_->thread_count = 1;  // decoding stays on the caller's thread
    if (const int r = avcodec_open2(codec_.get(), codec, nullptr); r < 0) {
      return std::unexpected(decode_failure("Decoder creation failed", io_.text(r)));
    }
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet_ || !frame_) return std::unexpected(CodecError::allocation_failed("decoder frame", sizeof(AVFrame) + sizeof(AVPacket)));
    // Even a bit-rate estimate is good enough to size the sample vector.
    if (expected_frames_) growth::reserve_expected(state_, *expected_frames_, io_.source->byte_len());
    return {};
  }

  // FFmpeg's demuxers have no reset-required signal: a stream whose
  // parameters change shows up in its frames and is refused by append_block.
  std::expected<void, CodecError> packet_loop() {
    for (;;) {
      io_.clear();
      const int r = av_read_frame(format_.get(), packet_.get());
      if (r == AVERROR_EOF) break;
      if (r < 0) return std::unexpected(decode_failure("Packet error", io_.text(r)));
      if (packet_->stream_index != stream_->index) {
        av_packet_unref(packet_.get());
        continue;
      }
      auto ok = send(packet_.get());
      av_packet_unref(packet_.get());
      if (!ok) return ok;
    }
    // Flush the decoder so its delayed frames are not lost.
    return send(nullptr);
  }

  // Sends one packet (nullptr drains) and takes every frame it yields.
  // A packet the decoder finds malformed is dropped.
  std::expected<void, CodecError> send(AVPacket* packet) {
    int r = avcodec_send_packet(codec_.get(), packet);
    if (r == AVERROR(EAGAIN)) {
      // Output is still pending: take it, then hand the packet over again.
      if (auto ok = receive(); !ok) return ok;
      r = avcodec_send_packet(codec_.get(), packet);
    }
    if (r == AVERROR_INVALIDDATA && packet) return {};
    if (r < 0 && r != AVERROR_EOF && r != AVERROR_INVALIDDATA) {
      return std::unexpected(decode_failure("Decode error", io_.text(r)));
    }
    return receive();
  }

  // Receives frames until the decoder wants input or has no more.
  std::expected<void, CodecError> receive() {
    for (;;) {
      const int r = avcodec_receive_frame(codec_.get(), frame_.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
      // The decoder has dropped the malformed rest of its packet.
      if (r == AVERROR_INVALIDDATA) return {};
      if (r < 0) return std::unexpected(decode_failure("Decode error", io_.text(r)));
      auto ok = append_frame();
      av_frame_unref(frame_.get());
      if (!ok) return ok;
    }
  }

  std::expected<void, CodecError> append_frame() {
    const AVFrame* f = frame_.get();
    const auto format = frame_format(f->format);
    if (!format) {
      const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(f->format));
      return std::unexpected(decode_failure("Decode error", fill("unsupported sample format '{}'", name ? name : "?")));
    }
    const std::uint64_t channels = f->ch_layout.nb_channels > 0 ? static_cast<std::uint64_t>(f->ch_layout.nb_channels) : 0;
    const std::uint64_t frames = f->nb_samples > 0 ? static_cast<std::uint64_t>(f->nb_samples) : 0;
    const std::size_t plane_count = format->planar ? static_cast<std::size_t>(channels) : (channels ? 1 : 0);
    planes_.assign(f->extended_data, f->extended_data + (f->extended_data ? plane_count : 0));
    DecodedBlock block;
    block.sample_rate = f->sample_rate > 0 ? static_cast<std::uint32_t>(f->sample_rate) : 0;
    block.channels = channels;
    block.frames = frames;
    // FFmpeg exposes no frame capacity beyond the samples it holds.
    block.capacity = frames;
    block.format = format->format;
    block.planar = format->planar;
    block.planes = planes_;
    return append_block(state_, block);
  }

  IoBridge io_;
  DecodeState state_;
  // Declared in release order: the demuxer and decoder go before the
  // AVIOContext they read through.
  std::unique_ptr<AVIOContext, AvioDeleter> avio_;
  std::unique_ptr<AVFormatContext, FormatDeleter> format_;
  std::unique_ptr<AVCodecContext, CodecDeleter> codec_;
  std::unique_ptr<AVPacket, PacketDeleter> packet_;
  std::unique_ptr<AVFrame, FrameDeleter> frame_;
  AVStream* stream_ = nullptr;
  std::optional<std::uint64_t> expected_frames_;  // from the track's duration
  std::vector<const void*> planes_;
};

}  // namespace

std::expected<pcm_core::AudioBuffer, CodecError> decode_source(ByteSource& source, std::optional<std::string_view> hint,
                                                               const DecodeLimits& limits) {
  silence_ffmpeg_log();
  Run run(source, limits);
  return run.go(hint);
}

}  // namespace codec_core::decode
