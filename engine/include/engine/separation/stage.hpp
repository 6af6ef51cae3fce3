#pragma once
// The engine's side of drum separation: the stems the mixer plays come from here.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "demix_core/stems.hpp"
#include "engine/analysis/progress.hpp"
#include "engine/infra/playback/stem.hpp"
#include "onnx_core/runtime.hpp"
#include "pcm_core/audio_buffer.hpp"
#include "sync_core/cancellation.hpp"

namespace engine::separation {

// Separates the drum stem (and an accompaniment) from a song.
std::expected<std::vector<demix_core::SeparatedStem>, std::string> separate_drums(
    const pcm_core::AudioBuffer& audio, const std::filesystem::path& model_path,
    const std::optional<onnx_core::RuntimeExpectation>& runtime, const sync_core::CancellationToken& token,
    const analysis::ProgressSink& progress);

}  // namespace engine::separation

namespace engine::stems {

// The first drums stem as "Drums", everything else summed into "Accompaniment".
std::vector<infra::playback::PlaybackStem> playback_stems(std::vector<demix_core::SeparatedStem> stems);

}  // namespace engine::stems
