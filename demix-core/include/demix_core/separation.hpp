#pragma once
// Windowed stem separation with a fine-tuned HTDemucs model: requests,
// per-call context, progress and results.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "demix_core/error.hpp"
#include "demix_core/stems.hpp"
#include "onnx_core/runtime.hpp"
#include "pcm_core/audio_buffer.hpp"
#include "sync_core/cancellation.hpp"

namespace demix_core {

inline constexpr std::uint64_t kSegmentFrames = 343980;  // 7.8 s at 44.1 kHz
inline constexpr std::uint64_t kRequestHopFrames = 257985;
inline constexpr std::uint32_t kModelSampleRate = 44100;
inline constexpr std::string_view kBackend = "htdemucs_ort_v1";

// Which fine-tuned model. Other values may arrive from outside and are refused.
enum class SpecialistKind : std::uint8_t { FtDrums = 0, FtBass = 1 };

struct SpecialistModel {
  std::optional<std::filesystem::path> model_path;
  std::optional<onnx_core::RuntimeExpectation> runtime;
  SpecialistKind kind = SpecialistKind::FtDrums;

  SpecialistModel with_model_path(std::filesystem::path path) const;
  SpecialistModel with_runtime(onnx_core::RuntimeExpectation expectation) const;
};

// Only FourStem is served by this backend.
enum class SeparationMode : std::uint8_t { FourStem = 1 };

// Any value past QuarterSegment behaves as QuarterSegment.
enum class HopMode : std::uint8_t { RequestHop = 0, HalfSegment = 1, QuarterSegment = 2 };

enum class SeparationStage : std::uint8_t {
  Decoding = 0,
  Preparing = 1,
  VerifyingModel = 2,
  LoadingModel = 3,
  Separating = 4,
  Finalizing = 5,
  Finished = 6,
};

struct SeparationProgress {
  std::optional<std::uint64_t> window;  // 1-based
  std::optional<std::uint64_t> windows;
  float fraction = 0.0F;
  SeparationStage stage = SeparationStage::Decoding;

  // "Separating drum stem · window 2 of 5" and the other stage texts.
  std::string stage_text() const;
  bool operator==(const SeparationProgress&) const = default;
};

// Called on the separating thread between windows, which waits for it: it must not block.
using SeparationProgressFn = std::function<void(const SeparationProgress&)>;

struct SeparationContext {
  std::shared_ptr<const SeparationProgressFn> progress;
  std::optional<sync_core::CancellationToken> cancel;
  SeparationMode mode = SeparationMode::FourStem;
  HopMode hop_mode = HopMode::RequestHop;

  bool cancelled() const { return cancel && cancel->is_cancelled(); }
  // Silent once the token is cancelled; runs on the calling thread.
  void report(const SeparationProgress& progress) const;
};

struct SeparationRequest {
  std::uint64_t target_row = 0;
  std::string model_id;
  std::string expected_sha256;  // 64 hex characters, any case
  std::vector<std::string> declared_stems;
  std::uint64_t segment_frames = kSegmentFrames;
  std::uint64_t hop_frames = kRequestHopFrames;  // used only with HopMode::RequestHop
  std::string model_name;
  std::filesystem::path model_path;
  const onnx_core::RuntimeExpectation* runtime = nullptr;  // borrowed; none searches beside the model
  bool verify = true;
};

struct SeparationResult {
  std::vector<SeparatedStem> stems;
  std::string backend;
  std::string model_name;
  std::string model_id;
  std::string model_sha256;
  std::uint64_t elapsed_ms = 0;
  std::uint32_t input_sample_rate = 0;
  std::uint32_t model_sample_rate = kModelSampleRate;
};

// One model row chosen for output, with its declared name.
struct SelectedStem {
  std::string name;
  std::uint64_t row = 0;
  bool operator==(const SelectedStem&) const = default;
};

namespace specialist {

// The digest the installed model must prove, fixed when the program is built.
// Kept in a translation unit of its own so a test program can supply the
// digest of a generated model instead.
std::string_view expected_sha256(SpecialistKind kind);

// A build configured without a model's digest holds 64 zeros (or nothing):
// no model can be verified against that.
bool is_placeholder_digest(std::string_view digest);

// Checks the context and input, then separates with the kind's request.
std::expected<SeparationResult, SeparationError> separate(const SpecialistModel& model,
                                                          const pcm_core::AudioBuffer& input,
                                                          const SeparationContext& context);

}  // namespace specialist

namespace splitter {

// Verifies, binds ONNX Runtime, runs every window and builds the stems.
std::expected<SeparationResult, SeparationError> run_request(const SeparationRequest& request,
                                                             const pcm_core::AudioBuffer& input,
                                                             const SeparationContext& context);

// Binds the first runtime found in Frameworks, models/onnxruntime or
// onnxruntime of the model's folder and then of each ancestor.
std::expected<void, SeparationError> bind_runtime_near_model(const std::filesystem::path& model_path);

// Interleaved stems with loudness-relative confidences; each list holds
// 2 × frames samples (left, right).
std::expected<std::vector<SeparatedStem>, SeparationError> build_stems(std::vector<std::vector<float>> lists,
                                                                       std::span<const SelectedStem> selection,
                                                                       std::uint64_t frames,
                                                                       const SeparationContext& context);

}  // namespace splitter
}  // namespace demix_core
