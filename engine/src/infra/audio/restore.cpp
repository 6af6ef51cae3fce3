/*
 * Brings back a project's audio when it is opened, either from a source file on disk or from the
 * assets inside a portable bundle. The disk path looks for candidates, picks the one that matches
 * the document, decodes it and, if the saved mix was separated, runs the separation again; its
 * failures become warnings. The bundle path verifies and decodes the source and then the stems
 * under one shared budget, and the first failure ends it with an error. Both finish with playback
 * stems that carry the saved mixer controls.
 */
#include "engine/infra/audio/restore.hpp"

#include <algorithm>
#include <utility>

#include "base_core/num.hpp"
#include "base_core/paths.hpp"
#include "base_core/text.hpp"
#include "engine/infra/bundle/assets.hpp"
#include "engine/infra/bundle/read.hpp"
#include "engine/separation/stage.hpp"
#include "sync_core/cancellation.hpp"

namespace engine::infra::audio::restore {

namespace num = base_core::num;
using base_core::text::fill;
using domain::InputKind;
using domain::MixerStemState;
using playback::PlaybackStem;

namespace {

// Used when no candidate file exists; kChanged is for files that exist but do not match the
// document.
constexpr std::string_view kNotFound = "The source audio could not be found. The drum score is still editable.";
constexpr std::string_view kChanged =
    "The source audio no longer matches the saved fingerprint. The saved drum score was opened without attaching "
    "changed audio.";
constexpr std::string_view kDecodeFailed = "The source audio could not be decoded ({}). The drum score is still editable.";
constexpr std::string_view kNoModel =
    "The saved separated mix needs the local HTDemucs model. Controls were preserved and the full mix remains "
    "available.";
constexpr std::string_view kSeparationFailed =
    "The saved separated mix could not be rebuilt ({}). Controls were preserved and the full mix remains available.";

// The one stem that stands for the whole decoded source; it shares the source's samples.
PlaybackStem whole_source_stem(InputKind kind, const pcm_core::SharedAudio& audio) {
  // The id matters as much as the label, because apply_saved_mixer finds the saved controls by it.
  if (kind == InputKind::drum_stem) return PlaybackStem::create("drums", "drums", "Drums", std::nullopt, audio);
  return PlaybackStem::create("full_mix", "full_mix", "Full mix", std::nullopt, audio);
}

// An asset's bytes, once they are seen to be the format its record names,
// decoded within what the budget allows.
std::expected<pcm_core::AudioBuffer, std::string> decode_asset(std::vector<std::uint8_t> bytes,
                                                               const bundle::TamborixBundleAsset& asset,
                                                               const codec_core::DecodeLimits& limits) {
  // Reads from memory as from a file: a range that runs past the end is cut short, and an offset
  // at or beyond the end yields 0 bytes.
  const auto read_at = [&](std::uint64_t offset, std::span<std::uint8_t> out) -> std::size_t {
    if (offset >= bytes.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(out.size(), bytes.size() - offset);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
    return n;
  };
  // Has to run before the decode, which takes the bytes away from under read_at.
  if (!bundle::is_of_media_type(asset.mediaType, read_at))
    return std::unexpected(fill("the bytes are not the {} its record names", base_core::text::shown(asset.mediaType)));
  auto audio = decode::decode_embedded_audio(std::move(bytes), limits);
  if (!audio) return std::unexpected(audio.error().fmt());
  return std::move(*audio);
}

// A saved mix with a drum stem beside something other than the full mix was separated.
bool saved_separation(std::span<const MixerStemState> saved) {
  // Drums alone, or drums with full_mix, count as unseparated; drums with a stem of another id,
  // such as "bass", count as separated.
  const bool drums = std::any_of(saved.begin(), saved.end(), [](const auto& s) { return s.id == "drums"; });
  const bool others =
      std::any_of(saved.begin(), saved.end(), [](const auto& s) { return s.id != "drums" && s.id != "full_mix"; });
  return drums && others;
}

}  // namespace

// Lists existing files in order of preference: first the path relative to the project's folder, so
// that a project moved together with its audio finds the copy beside it, then the stored path
// unless it is already listed. An empty list means there was nothing to compare.
std::vector<std::filesystem::path> source_candidates(const domain::TamborixProjectDocument& document,
                                                     const std::filesystem::path& project_path) {
  const auto& session = document.project.session;
  std::vector<std::filesystem::path> out;
  if (session.sourceRelativePath) {
    if (const auto folder = base_core::paths::parent(project_path)) {
      std::filesystem::path beside = *folder / *session.sourceRelativePath;
      if (base_core::paths::is_file(beside)) out.push_back(std::move(beside));
    }
  }
  if (session.sourcePath) {
    const std::filesystem::path absolute(*session.sourcePath);
    if (base_core::paths::is_file(absolute) && !base_core::paths::contains_path(out, absolute)) out.push_back(absolute);
  }
  return out;
}

namespace {

// Answers nothing both for an empty list and for files that do not match, so a caller that must
// tell these apart has to keep the list.
std::optional<std::filesystem::path> first_match(std::span<const std::filesystem::path> candidates,
                                                 const domain::TamborixProjectDocument& document) {
  std::vector<std::string> names;
  for (const auto& c : candidates) names.push_back(c.native());
  auto found = bundle::find_matching_source(names, document);
  if (!found) return std::nullopt;
  return std::filesystem::path(std::move(*found));
}

}  // namespace

std::optional<std::filesystem::path> locate_source_audio(const domain::TamborixProjectDocument& document,
                                                         const std::filesystem::path& project_path) {
  return first_match(source_candidates(document, project_path), document);
}

// Pairs stems and saved states by id. A stem without a saved state is reset to full volume,
// unmuted and not soloed; a saved state without a stem is ignored.
void apply_saved_mixer(std::vector<PlaybackStem>& stems, std::span<const MixerStemState> saved) {
  for (PlaybackStem& stem : stems) {
    const auto it = std::find_if(saved.begin(), saved.end(), [&](const auto& s) { return s.id == stem.id; });
    if (it == saved.end()) {
      stem.volume = 1.0F;
      stem.muted = false;
      stem.solo = false;
      continue;
    }
    // Saved volumes are held to 0..2, so 3.5 becomes 2, and one that is not finite becomes 1.
    stem.volume = num::clamp_finite_or(it->volume, 0.0F, 2.0F, 1.0F);
    stem.muted = it->muted;
    stem.solo = it->solo;
  }
}

// For callers that have no cancellation of their own; a fresh token is passed on.
SourceRestore restore_source_audio(const domain::TamborixProjectDocument& document,
                                   const std::filesystem::path& project_path,
                                   const std::optional<std::filesystem::path>& model_path,
                                   const std::optional<onnx_core::RuntimeExpectation>& runtime) {
  return restore_source_audio(document, project_path, model_path, runtime, sync_core::CancellationToken());
}

// The result has an outcome once the source is decoded, even if its stems cannot be rebuilt. A
// project without source audio gives neither outcome nor warning; a missing, changed or
// undecodable source gives a warning alone.
SourceRestore restore_source_audio(const domain::TamborixProjectDocument& document,
                                   const std::filesystem::path& project_path,
                                   const std::optional<std::filesystem::path>& model_path,
                                   const std::optional<onnx_core::RuntimeExpectation>& runtime,
                                   const sync_core::CancellationToken& cancel) {
  const auto& session = document.project.session;
  SourceRestore result;
  if (!domain::has_source_audio(session.inputKind)) return result;

  // Kept apart from the match so that an empty list can be reported as not found and a non-empty
  // one as changed.
  const auto candidates = source_candidates(document, project_path);
  const auto source = first_match(candidates, document);
  if (!source) {
    result.warnings.emplace_back(candidates.empty() ? kNotFound : kChanged);
    return result;
  }
  auto decoded = decode::decode_source_audio(*source);
  if (!decoded) {
    result.warnings.push_back(fill(kDecodeFailed, decoded.error()));
    return result;
  }

  RestoreOutcome outcome;
  const auto& saved = session.mixerState.stems;
  // A drum stem source is never separated again, whatever its saved mix holds; it plays as one
  // stem, as does an unseparated mix.
  if (session.inputKind == InputKind::drum_stem || !saved_separation(saved)) {
    outcome.stems.push_back(whole_source_stem(session.inputKind, decoded->audio));
  } else if (!model_path) {
    result.warnings.emplace_back(kNoModel);
    // No stems are made here, so the controls travel in kept_mixer rather than being lost; a
    // failed separation does the same.
    outcome.kept_mixer = session.mixerState;
  } else {
    auto separated = separation::separate_for_restore(*decoded->audio, *model_path, runtime, cancel);
    if (separated) {
      outcome.stems = stems::playback_stems(std::move(*separated));
    } else {
      result.warnings.push_back(fill(kSeparationFailed, separated.error()));
      outcome.kept_mixer = session.mixerState;
    }
  }
  // Does nothing when stems is empty, as after a missing model or a failed separation.
  apply_saved_mixer(outcome.stems, saved);
  outcome.source_path = base_core::paths::display(*source);
  // Moved last, since the separation and the whole-source stem above both read decoded->audio.
  outcome.decoded = std::move(*decoded);
  result.outcome = std::move(outcome);
  return result;
}

// Has three results: an empty optional for a project without source audio, an error if an asset is
// missing, unreadable or has no saved state, or a complete outcome. No partial outcome is
// returned.
std::expected<std::optional<RestoreOutcome>, std::string> restore_embedded_audio(
    const domain::TamborixProjectDocument& document, const std::string& project_path,
    const bundle::TamborixBundleManifest& manifest) {
  const auto& session = document.project.session;
  if (!domain::has_source_audio(session.inputKind)) return std::nullopt;
  if (!manifest.source) return std::unexpected("The portable project is missing its original source audio.");
  const bundle::TamborixBundleAsset& asset = *manifest.source;

  // One allowance for all of the bundle's audio.
  decode::EmbeddedBudget budget;
  auto bytes = bundle::read_verified_asset(project_path, asset);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto audio = decode_asset(std::move(*bytes), asset, budget.source(asset.sizeBytes));
  if (!audio) return std::unexpected(fill("Embedded source audio decode failed: {}", audio.error()));
  // Charged by samples over all channels, before the stems are decoded, so their limits come from
  // what the source has left.
  budget.spend(audio->samples.size());

  RestoreOutcome outcome;
  decode::DecodedAudio& decoded = outcome.decoded;
  // The audio has no file of its own on disk, so the recorded original name stands in for the
  // path.
  decoded.metadata.path = asset.originalName;
  decoded.metadata.format = bundle::source_extension(asset.originalName).value_or("audio");
  decoded.metadata.durationMs = audio->duration_ms();
  decoded.metadata.channels = audio->channels();
  decoded.metadata.sampleRate = audio->sample_rate;
  decoded.metadata.fileSize = asset.sizeBytes;
  // The summary reads the buffer that is moved into shared ownership just below.
  decoded.waveform =
      decode::waveform::summarize_points(*audio, decode::waveform_point_count(decoded.metadata.durationMs));
  decoded.waveform_levels = decode::waveform::build_levels(decoded.waveform);
  decoded.audio = pcm_core::share(std::move(*audio));

  const auto& saved = session.mixerState.stems;
  for (const auto& [id, stem_asset] : manifest.stems) {
    auto stem_bytes = bundle::read_verified_asset(project_path, stem_asset);
    if (!stem_bytes) return std::unexpected(std::move(stem_bytes.error()));
    auto stem_audio = decode_asset(std::move(*stem_bytes), stem_asset, budget.stem(stem_asset.sizeBytes));
    if (!stem_audio) return std::unexpected(fill("Embedded {} stem decode failed: {}", id, stem_audio.error()));
    budget.spend(stem_audio->samples.size());
    const auto state = std::find_if(saved.begin(), saved.end(), [&](const auto& s) { return s.id == id; });
    // A stem takes its kind, label and confidence from the saved state, so one without it cannot
    // be built.
    if (state == saved.end()) return std::unexpected(fill("The embedded {} stem has no saved mixer state.", id));
    // The bundle's own saved controls are taken as they are.
    PlaybackStem stem =
        PlaybackStem::create(state->id, state->kind, state->label, state->confidence, std::move(*stem_audio));
    stem.volume = state->volume;
    stem.muted = state->muted;
    stem.solo = state->solo;
    outcome.stems.push_back(std::move(stem));
  }
  // Without embedded stems the source itself is played, and here the saved controls pass through
  // apply_saved_mixer and its volume bounds.
  if (manifest.stems.empty()) {
    outcome.stems.push_back(whole_source_stem(session.inputKind, decoded.audio));
    apply_saved_mixer(outcome.stems, saved);
  }
  return outcome;
}

}  // namespace engine::infra::audio::restore
