/*
 * Turns a specialist model choice into a request that the shared splitter can run. separate()
 * first turns away cancelled calls and unsupported input, then looks up the fixed facts for the
 * requested kind and copies them into a SeparationRequest with the local path and optional
 * runtime. Hashing, loading and inference happen later, inside splitter::run_request, so a failure
 * before that call costs no model work.
 */
#include "demix_core/separation.hpp"

#include "base_core/text.hpp"
#include "support.hpp"

namespace demix_core::specialist {

namespace {

// target_row is an index into declared_stems in separate(), so the two must keep the same order:
// row 0 is drums and row 1 is bass.
struct KindInfo {
  std::uint64_t target_row;
  std::string_view model_id;
  std::string_view model_name;
};

std::optional<KindInfo> info_for(SpecialistKind kind) {
  switch (kind) {
    case SpecialistKind::FtDrums:
      return KindInfo{0, "htdemucs-ft-drums", "htdemucs_ft_drums"};
    case SpecialistKind::FtBass:
      return KindInfo{1, "htdemucs-ft-bass", "htdemucs_ft_bass"};
  }
  return std::nullopt;
}

}  // namespace

bool is_placeholder_digest(std::string_view digest) {
  return digest.find_first_not_of('0') == std::string_view::npos;
}

std::expected<SeparationResult, SeparationError> separate(const SpecialistModel& model,
                                                          const pcm_core::AudioBuffer& input,
                                                          const SeparationContext& context) {
  if (context.cancelled()) return std::unexpected(SeparationError::cancelled());
  if (context.mode != SeparationMode::FourStem) {
    return std::unexpected(SeparationError::invalid_input("specialist backend requires FourStem mode"));
  }
  if (input.sample_rate != kModelSampleRate) {
    return std::unexpected(SeparationError::unsupported_sample_rate(input.sample_rate));
  }
  // A Multi layout passes too, provided it has exactly two channels.
  if (input.layout.channels() != 2 || (input.layout.kind != pcm_core::ChannelLayout::Kind::Stereo &&
                                       input.layout.kind != pcm_core::ChannelLayout::Kind::Multi)) {
    return std::unexpected(SeparationError::unsupported_channel_layout("HTDemucs requires stereo input"));
  }
  const std::optional<KindInfo> info = info_for(model.kind);
  if (!info) {
    return std::unexpected(
        SeparationError::model_not_found(base_core::text::fill("{} requires a local ONNX model", kBackend)));
  }
  if (!model.model_path) {
    return std::unexpected(SeparationError::model_not_found(
        base_core::text::fill("{} requires an explicit local ONNX model", info->model_name)));
  }
  SeparationRequest request;
  request.target_row = info->target_row;
  request.model_id = std::string(info->model_id);
  request.expected_sha256 = std::string(expected_sha256(model.kind));
  request.declared_stems = {"drums", "bass", "other", "vocals"};
  request.segment_frames = kSegmentFrames;
  request.hop_frames = kRequestHopFrames;
  request.model_name = std::string(info->model_name);
  request.model_path = *model.model_path;
  // Borrowed from the caller's model, which outlives the run_request call; null makes the splitter
  // look for a runtime near the model file.
  request.runtime = model.runtime ? &*model.runtime : nullptr;
  request.verify = true;
  return splitter::run_request(request, input, context);
}

}  // namespace demix_core::specialist
