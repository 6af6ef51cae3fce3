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

// Prepares the audio as stereo 44.1 kHz, binds the exact runtime when one is
// given, separates the drum stem and adds the accompaniment. Progress goes
// to the sink as 0.10 + 0.44 × the separation's own fraction.
std::expected<std::vector<demix_core::SeparatedStem>, std::string> separate_drums(
    const pcm_core::AudioBuffer& audio, const std::filesystem::path& model_path,
    const std::optional<onnx_core::RuntimeExpectation>& runtime, const sync_core::CancellationToken& token,
    const analysis::ProgressSink& progress);

// The same without progress, for rebuilding the stems of a reopened project.
std::expected<std::vector<demix_core::SeparatedStem>, std::string> separate_for_restore(
    const pcm_core::AudioBuffer& audio, const std::filesystem::path& model_path,
    const std::optional<onnx_core::RuntimeExpectation>& runtime, const sync_core::CancellationToken& token);

// Appends mix − drums (clamped to −1..1) as an Other stem when the list holds
// drums only; the drum stem's confidence is then cleared.
std::expected<void, std::string> add_accompaniment(const pcm_core::AudioBuffer& prepared_mix,
                                                   std::vector<demix_core::SeparatedStem>& stems,
                                                   const sync_core::CancellationToken& token);

// "operation cancelled" once the token is cancelled.
std::expected<void, std::string> check_cancelled(const sync_core::CancellationToken& token);

}  // namespace engine::separation

namespace engine::stems {

// The first drums stem as "Drums", everything else summed into "Accompaniment".
std::vector<infra::playback::PlaybackStem> playback_stems(std::vector<demix_core::SeparatedStem> stems);

}  // namespace engine::stems
