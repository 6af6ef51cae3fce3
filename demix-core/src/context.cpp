/*
 * Turns progress into display text, passes it to the caller's callback, and derives changed copies
 * of a model description. Reporting checks the cancel token before it looks for a callback.
 */
#include "demix_core/separation.hpp"

#include "base_core/text.hpp"
#include "support.hpp"

namespace demix_core {

std::string SeparationProgress::stage_text() const {
  switch (stage) {
    case SeparationStage::Decoding:
      return "Decoding source audio";
    case SeparationStage::Preparing:
      return "Preparing audio for drum separation";
    case SeparationStage::VerifyingModel:
      return "Verifying HTDemucs drum model";
    case SeparationStage::LoadingModel:
      return "Loading HTDemucs drum model";
    case SeparationStage::Separating:
      // Both numbers are needed for the long text; with only one set, the plain text is used.
      if (window && windows) {
        return base_core::text::fill("Separating drum stem \u00b7 window {} of {}", *window, *windows);
      }
      return "Separating drum stem";
    case SeparationStage::Finalizing:
      return "Finalizing separated drum stem";
    case SeparationStage::Finished:
      return "Drum stem separation finished";
  }
  // Reached only by a stage value outside the enumerators.
  return "";
}

void SeparationContext::report(const SeparationProgress& p) const {
  if (cancelled()) return;
  // Both the pointer and the function it holds may be empty, and calling an empty std::function
  // throws.
  if (progress && *progress) (*progress)(p);
}

SpecialistModel SpecialistModel::with_model_path(std::filesystem::path path) const {
  // Works on a copy, so the source model keeps its own path.
  SpecialistModel out = *this;
  out.model_path = std::move(path);
  return out;
}

SpecialistModel SpecialistModel::with_runtime(onnx_core::RuntimeExpectation expectation) const {
  SpecialistModel out = *this;
  out.runtime = std::move(expectation);
  return out;
}

}  // namespace demix_core
