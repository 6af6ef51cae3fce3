#pragma once
// The audio of a reopened project: a legacy project re-attaches its source
// file from disk, a bundle decodes what it carries. Both rebuild the stems the
// playback engine plays.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/domain/project.hpp"
#include "engine/infra/audio/decode.hpp"
#include "engine/infra/bundle/format.hpp"
#include "engine/infra/playback/stem.hpp"
#include "onnx_core/runtime.hpp"
#include "sync_core/cancellation.hpp"

namespace engine::infra::audio::restore {

struct RestoreOutcome {
  decode::DecodedAudio decoded;
  std::vector<playback::PlaybackStem> stems;  // may be empty: the full mix plays
  std::optional<std::string> source_path;     // legacy projects: the re-attached file
  // Legacy projects whose separated mix could not be rebuilt keep the saved
  // controls here.
  std::optional<domain::MixerState> kept_mixer;
};

struct SourceRestore {
  std::optional<RestoreOutcome> outcome;  // none: the project opens without audio
  std::vector<std::string> warnings;      // none or one
};

// Never fails: every problem costs the audio or the stems and gives one warning.
SourceRestore restore_source_audio(const domain::TamborixProjectDocument& document,
                                   const std::filesystem::path& project_path,
                                   const std::optional<std::filesystem::path>& model_path,
                                   const std::optional<onnx_core::RuntimeExpectation>& runtime);
// The same; cancelling the token stops the rebuilding of a separated mix.
SourceRestore restore_source_audio(const domain::TamborixProjectDocument& document,
                                   const std::filesystem::path& project_path,
                                   const std::optional<std::filesystem::path>& model_path,
                                   const std::optional<onnx_core::RuntimeExpectation>& runtime,
                                   const sync_core::CancellationToken& cancel);

// The bundle at `project_path` was verified already; any problem fails the open.
std::expected<std::optional<RestoreOutcome>, std::string> restore_embedded_audio(
    const domain::TamborixProjectDocument& document, const std::string& project_path,
    const bundle::TamborixBundleManifest& manifest);

// Existing regular files the document names: the relative path beside the
// project first, then the recorded absolute path unless it is the same.
std::vector<std::filesystem::path> source_candidates(const domain::TamborixProjectDocument& document,
                                                     const std::filesystem::path& project_path);
// The first candidate whose identity matches the document's.
std::optional<std::filesystem::path> locate_source_audio(const domain::TamborixProjectDocument& document,
                                                         const std::filesystem::path& project_path);
// Volume (clamped to 0..2, 1 when not finite), mute and solo of the first
// saved stem with the same id; stems without one are reset to unity.
void apply_saved_mixer(std::vector<playback::PlaybackStem>& stems, std::span<const domain::MixerStemState> saved);

}  // namespace engine::infra::audio::restore
