#include "engine/separation/stage.hpp"

#include <algorithm>

namespace engine::separation {

std::expected<std::vector<demix_core::SeparatedStem>, std::string> separate_drums(
    const pcm_core::AudioBuffer&, const std::filesystem::path&, const std::optional<onnx_core::RuntimeExpectation>&,
    const sync_core::CancellationToken&, const analysis::ProgressSink&) {
  // The separation engine is not part of this build yet.
  return std::unexpected(std::string("HTDemucs drum separation model is not installed."));
}

}  // namespace engine::separation

namespace engine::stems {

std::vector<infra::playback::PlaybackStem> playback_stems(std::vector<demix_core::SeparatedStem> stems) {
  using infra::playback::PlaybackStem;
  using Known = demix_core::StemKind::Known;
  std::vector<PlaybackStem> out;
  auto drums = std::find_if(stems.begin(), stems.end(), [](const auto& s) { return s.kind.is(Known::Drums); });
  std::optional<demix_core::SeparatedStem> drum_stem;
  if (drums != stems.end()) {
    drum_stem = std::move(*drums);
    stems.erase(drums);
  }
  if (drum_stem) {
    const auto confidence = drum_stem->confidence;
    out.push_back(PlaybackStem::create("drums", "drums", "Drums", confidence, std::move(drum_stem->audio)));
  }
  if (!stems.empty()) {
    std::size_t longest = 0;
    for (const auto& s : stems) longest = std::max(longest, s.audio.samples.size());
    const pcm_core::AudioBuffer& first = stems.front().audio;  // its layout, rate and arrangement
    pcm_core::AudioBuffer sum{first.layout, std::vector<float>(longest, 0.0F), first.sample_rate, first.planar};
    for (const auto& s : stems) {
      for (std::size_t i = 0; i < s.audio.samples.size(); ++i) sum.samples[i] += s.audio.samples[i];
    }
    out.push_back(PlaybackStem::create("other", "other", "Accompaniment", std::nullopt, std::move(sum)));
  }
  return out;
}

}  // namespace engine::stems
