/*
 * Turns source files or embedded bytes into PCM audio, and files also into metadata and a zoomable
 * waveform. Limits come first: a source file may use about half the memory the process can get,
 * while bundle audio draws on an EmbeddedBudget whose caller spends it after each decode. A
 * decoded file is summarised into points, the points are halved into coarser levels, and the
 * samples are then moved into shared ownership, so the summary has to be taken before that move.
 */
#include "engine/infra/audio/decode.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "base_core/alloc.hpp"
#include "base_core/num.hpp"
#include "base_core/paths.hpp"
#include "base_core/text.hpp"
#include "engine/infra/bundle/assets.hpp"

namespace engine::infra::audio::decode {

namespace num = base_core::num;
using domain::WaveformLevel;
using domain::WaveformPoint;

namespace {

constexpr std::uint64_t kMaxDurationSeconds = drum_score::kMaxScoreMs / 1000;
// When the machine's memory cannot be read: 8 GiB of floats.
constexpr std::uint64_t kFallbackSamples = std::uint64_t{1} << 31;

// The memory limit of this process's control group (cgroup v2), if any.
std::optional<std::uint64_t> cgroup_memory_limit() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  while (std::getline(groups, line)) {
    if (!line.starts_with("0::")) continue;
    // What follows "0::" starts with a slash, so "0::/app" reads /sys/fs/cgroup/app/memory.max.
    std::ifstream max("/sys/fs/cgroup" + line.substr(3) + "/memory.max");
    std::uint64_t bytes = 0;
    if (max >> bytes) return bytes;  // "max" reads as nothing: no limit
  }
  return std::nullopt;
}

}  // namespace

// Takes the smallest of physical memory, the process's soft limits and its control group's limit,
// then grants half of that as floats. With 16 GiB and no lower limit this gives 2^34 / 2 / 4 =
// 2^31 samples. The result is at least 1.
std::uint64_t memory_budget_samples() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return kFallbackSamples;
  std::uint64_t bytes = num::saturating_mul(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(page_size));
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    // A limit that cannot be read, or is infinite, leaves the figure as it was.
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      bytes = std::min<std::uint64_t>(bytes, limit.rlim_cur);
  }
  if (const auto group = cgroup_memory_limit()) bytes = std::min(bytes, *group);
  return std::max<std::uint64_t>(bytes / 2 / sizeof(float), 1);
}

codec_core::DecodeLimits source_limits() {
  codec_core::DecodeLimits limits = codec_core::DecodeLimits::unlimited();
  limits.max_duration_seconds = kMaxDurationSeconds;
  limits.max_samples = memory_budget_samples();
  return limits;
}

// Allows the smaller of the asset's own allowance and what is left of the shared budget. The
// floors of 1 keep both limits above zero, even for an empty asset or a spent budget.
codec_core::DecodeLimits EmbeddedBudget::limits(std::uint64_t samples, std::uint64_t stored_bytes) const {
  codec_core::DecodeLimits limits = codec_core::DecodeLimits::unlimited();
  limits.max_duration_seconds = kMaxDurationSeconds;
  limits.max_encoded_bytes = std::max<std::uint64_t>(stored_bytes, 1);
  limits.max_samples = std::max<std::uint64_t>(std::min(samples, left_), 1);
  return limits;
}

// The allowance grows with the stored size, since compressed audio expands, but a small file still
// gets kFloorSamples. The product saturates, so a huge recorded size cannot wrap to a small limit.
codec_core::DecodeLimits EmbeddedBudget::source(std::uint64_t stored_bytes) const {
  return limits(std::max(num::saturating_mul(stored_bytes, kSamplesPerByte), kFloorSamples), stored_bytes);
}

// Grants one sample per two stored bytes, the density of 16-bit PCM: a stem of 1,000,000 bytes may
// decode to 500,000 samples.
codec_core::DecodeLimits EmbeddedBudget::stem(std::uint64_t stored_bytes) const {
  return limits(stored_bytes / 2, stored_bytes);
}

// Aims at one point per 18 ms within fixed bounds: three minutes give 180000 / 18 = 10000 points,
// while ten seconds would give 556 and are raised to 1024.
std::uint64_t waveform_point_count(std::uint64_t duration_ms) {
  return std::clamp<std::uint64_t>(num::round_to<std::uint64_t>(static_cast<double>(duration_ms) / 18.0), 1024, 24576);
}

std::expected<DecodedAudio, std::string> decode_source_audio(const std::filesystem::path& path) {
  auto audio = codec_core::decode::decode_file(path, source_limits());
  if (!audio) return std::unexpected(base_core::text::fill("Audio decode failed: {}", audio.error().fmt()));

  DecodedAudio out;
  domain::AudioMetadata& meta = out.metadata;
  // A file whose metadata cannot be read still opens, without size and time.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    meta.fileSize = static_cast<std::uint64_t>(st.st_size);
    meta.sourceModifiedUnixMs = infra::bundle::audio_modified_ms(st);
  }
  meta.path = base_core::paths::display(path);
  meta.durationMs = audio->duration_ms();
  meta.sampleRate = audio->sample_rate;
  meta.channels = audio->channels();
  const auto ext = base_core::paths::extension(path.native());
  if (ext && base_core::text::is_valid_utf8(*ext)) {
    meta.format = base_core::text::ascii_lower(*ext);
  } else {
    meta.format = "audio";
  }
  // Both waveform steps read the samples, so they must come before the move into shared ownership
  // below.
  out.waveform = waveform::summarize_points(*audio, waveform_point_count(meta.durationMs));
  out.waveform_levels = waveform::build_levels(out.waveform);
  out.audio = pcm_core::share(std::move(*audio));
  return out;
}

std::expected<pcm_core::AudioBuffer, codec_core::CodecError> decode_embedded_audio(
    std::vector<std::uint8_t> bytes, const codec_core::DecodeLimits& limits) {
  return codec_core::decode::decode_bytes(std::move(bytes), limits);
}

// Drops the last extension and its dot, so "take.wav" gives "take". A path without a file name, or
// a stem that is not UTF-8, gives no title.
std::optional<std::string> title_from_path(const std::filesystem::path& path) {
  const auto name = base_core::paths::file_name(path.native());
  if (!name) return std::nullopt;
  std::string_view stem = *name;
  if (const auto ext = base_core::paths::extension(stem)) stem.remove_suffix(ext->size() + 1);
  if (!base_core::text::is_valid_utf8(stem)) return std::nullopt;
  return std::string(stem);
}

namespace waveform {

namespace {

constexpr std::size_t kTopLevelPoints = 256;

// The frame's mean over its channels, summed in channel order as the mono
// conversion does, so that no mono copy of a long file is needed.
float mono_sample(const pcm_core::AudioBuffer& b, std::uint64_t channels, std::uint64_t frames, std::uint64_t f) {
  if (b.layout.kind == pcm_core::ChannelLayout::Kind::Mono) return b.samples[f];
  float sum = 0.0F;
  // In a stereo buffer of 1000 frames, channel 1 of frame 5 is sample 1005 when planar and sample
  // 11 when interleaved.
  for (std::uint64_t k = 0; k < channels; ++k) sum += b.samples[b.planar ? k * frames + f : f * channels + k];
  return sum / static_cast<float>(channels);
}

}  // namespace

// Returns at most n points, each covering the same number of frames except perhaps the last. An
// empty buffer, or a failed reservation, gives an empty vector.
std::vector<WaveformPoint> summarize_points(const pcm_core::AudioBuffer& buffer, std::uint64_t n) {
  const std::uint64_t channels = buffer.channels();
  const std::uint64_t total = buffer.frames();
  n = std::max<std::uint64_t>(n, 1);
  // Rounded up so that the count stays within n: 1000 frames for 300 points means 4 frames a point
  // and 250 points.
  const std::uint64_t per_point = std::max<std::uint64_t>(total / n + (total % n != 0), 1);
  std::vector<WaveformPoint> points;
  const std::uint64_t count = total / per_point + (total % per_point != 0);
  if (!base_core::alloc::reserve(points, count)) return points;
  const double rate = static_cast<double>(buffer.sample_rate);
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint64_t begin = k * per_point;
    const std::uint64_t end = std::min(total, begin + per_point);
    WaveformPoint p;
    p.offsetMs = num::round_to<std::uint64_t>(static_cast<double>(begin) / rate * 1000.0);
    // The bounds start inverted so that the first sample within -1..1 replaces both. A NaN sample
    // compares false and changes neither.
    p.min = 1.0F;
    p.max = -1.0F;
    double squares = 0.0;
    for (std::uint64_t f = begin; f < end; ++f) {
      const float x = mono_sample(buffer, channels, total, f);
      if (x < p.min) p.min = x;
      if (x > p.max) p.max = x;
      squares += static_cast<double>(x) * static_cast<double>(x);
    }
    // Divides by the frames really covered, as the last point may hold fewer; begin is below
    // total, so this is at least 1.
    p.rms = static_cast<float>(std::sqrt(squares / static_cast<double>(end - begin)));
    points.push_back(p);
  }
  return points;
}

// Expects a to be the earlier point, whose offset is kept. The rms values are averaged as squares
// with equal weight: 0.3 and 0.4 give the root of 0.125, about 0.354.
WaveformPoint merge_points(const WaveformPoint& a, const WaveformPoint& b) {
  WaveformPoint p;
  p.offsetMs = a.offsetMs;
  p.min = num::min_ignore_nan(num::min_ignore_nan(1.0F, a.min), b.min);
  p.max = num::max_ignore_nan(num::max_ignore_nan(-1.0F, a.max), b.max);
  p.rms = std::sqrt((a.rms * a.rms + b.rms * b.rms) / 2.0F);
  return p;
}

// Builds levels from finest to coarsest, halving until one has 256 points or fewer: 1024 points
// give levels of 1024, 512 and 256 with factors 1, 2 and 4. No points give no levels.
std::vector<WaveformLevel> build_levels(const std::vector<WaveformPoint>& points) {
  std::vector<WaveformLevel> levels;
  if (points.empty()) return levels;
  // The second point's offset serves as the spacing, which holds because summarize_points puts the
  // first point at 0. At least 1 ms is used.
  const float spacing =
      points.size() == 1 ? 1.0F : static_cast<float>(std::max<std::uint64_t>(points[1].offsetMs, 1));
  std::vector<WaveformPoint> current = points;
  std::uint64_t factor = 1;
  while (true) {
    const bool last = current.size() <= kTopLevelPoints;
    WaveformLevel level;
    // Counts points of the finest level, not audio frames.
    level.samplesPerPoint = factor;
    level.msPerPoint = static_cast<float>(factor) * spacing;
    if (last) {
      level.points = std::move(current);
      levels.push_back(std::move(level));
      return levels;
    }
    level.points = current;
    levels.push_back(std::move(level));
    std::vector<WaveformPoint> merged;
    merged.reserve(current.size() / 2 + 1);
    for (std::size_t i = 0; i < current.size(); i += 2) {
      // An odd last point has no partner and passes on unchanged.
      merged.push_back(i + 1 < current.size() ? merge_points(current[i], current[i + 1]) : current[i]);
    }
    current = std::move(merged);
    factor = num::saturating_mul(factor, 2);
  }
}

}  // namespace waveform

}  // namespace engine::infra::audio::decode
