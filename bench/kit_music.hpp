#pragma once
// Music for the benchmarks that decode: grooves played on Debian's sampled
// drum kits under timidity's bass and chords (the transcription evaluation's
// kit set), one after another until the length asked for.

#include <filesystem>
#include <optional>
#include <string>

#include "kit_render.hpp"
#include "pcm_core/audio_buffer.hpp"

namespace bench {

// 44.1 kHz stereo interleaved of exactly `seconds`; none when the kits or
// timidity are missing. Renders are cached in build/kit-cache.
inline std::optional<pcm_core::AudioBuffer> kit_music(double seconds) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path cache = (ec ? std::filesystem::current_path() : self.parent_path().parent_path()) / "kit-cache";
  pcm_core::AudioBuffer out{pcm_core::ChannelLayout::stereo(), {}, 44100, false};
  const auto wanted = static_cast<std::size_t>(seconds * 44100.0) * 2;
  while (out.samples.size() < wanted) {
    const std::size_t before = out.samples.size();
    for (const std::string_view kit : {"colombo", "bja", "freepats"}) {
      for (const std::string_view groove : kit_render::grooves()) {
        auto song = kit_render::render_song(kit, groove, true, cache);
        if (!song) continue;
        out.samples.insert(out.samples.end(), song->audio.samples.begin(), song->audio.samples.end());
        if (out.samples.size() >= wanted) break;
      }
      if (out.samples.size() >= wanted) break;
    }
    if (out.samples.size() == before) return std::nullopt;
  }
  out.samples.resize(wanted);
  return out;
}

}  // namespace bench
