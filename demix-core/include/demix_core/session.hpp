#pragma once
// The inference session of one separation call and a single window run.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "demix_core/error.hpp"
#include "demix_core/separation.hpp"
#include "onnx_core/session.hpp"
#include "sync_core/cancellation.hpp"

namespace demix_core {

namespace output {

// An accepted model output of shape [1, S, 2, T].
struct Stems {
  std::span<const float> data;
  std::uint64_t stems = 0;   // S
  std::uint64_t frames = 0;  // T
};

// Rank 4 with dimension 0 equal to 1 and dimension 2 equal to 2; otherwise
// "unexpected HTDemucs output shape: [d0, d1, ...]".
std::expected<Stems, SeparationError> accept(const onnx_core::TensorF32View& view);

inline std::uint64_t stem_count(const Stems& s) { return s.stems; }
inline std::uint64_t frame_count(const Stems& s) { return s.frames; }
inline float sample_at(const Stems& s, std::uint64_t row, std::uint64_t channel, std::uint64_t k) {
  return s.data[(row * 2 + channel) * s.frames + k];
}

}  // namespace output

namespace session {

struct SplitterSession {
  // Keeps the cancel callback registered; absent without a token.
  std::optional<sync_core::CancellationRegistration> registration;
  onnx_core::Session session;
  std::string input_name;
  std::string output_name;
  // The callback holds only a weak reference, so a late cancel finds nothing.
  std::shared_ptr<onnx_core::RunOptions> run_options;
};

// Sets the terminate flag of the run options if they still exist; called on
// the cancelling thread, never blocks.
void terminate_on_cancel(const std::weak_ptr<onnx_core::RunOptions>& run_options);

// CPU only, min(parallelism, 8) intra-op threads, graph optimisations off;
// input "mix" (else the first), output "stems" (else the first).
std::expected<SplitterSession, SeparationError> open_model(const std::filesystem::path& model_path,
                                                           const SeparationContext& context);

// Receives each accepted output and the number of its frames to use.
using AccumulateStep = std::function<std::expected<void, SeparationError>(const output::Stems&, std::uint64_t)>;

// Runs one [1, 2, segment] planar window (all left samples, then all right
// ones) and hands the output to the step with min(T, valid) frames. A run
// stopped by a cancel reports Cancelled.
std::expected<void, SeparationError> run_window(SplitterSession& session, std::span<float> planar,
                                                std::uint64_t segment, std::uint64_t valid,
                                                const SeparationContext& context, const AccumulateStep& accumulate);

}  // namespace session
}  // namespace demix_core
