#pragma once
// Song audio in, an editable quantised drum score out.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "drum_score/score.hpp"
#include "engine/analysis/progress.hpp"
#include "engine/domain/project.hpp"
#include "engine/infra/playback/stem.hpp"
#include "onnx_core/runtime.hpp"
#include "pcm_core/audio_buffer.hpp"
#include "sync_core/cancellation.hpp"

namespace engine::analysis {

struct TranscriptionResult {
  drum_score::DrumScore score;
  domain::AnalysisModelStatus model_status;
  // Present exactly when separation produced a drum stem.
  std::optional<std::vector<infra::playback::PlaybackStem>> stems;
};

struct TranscriptionOutcome {
  struct Ready {
    TranscriptionResult result;
  };
  struct Cancelled {};
  struct Failed {
    std::string message;
  };
  std::variant<Ready, Cancelled, Failed> value;

  bool ready() const { return std::holds_alternative<Ready>(value); }
  bool cancelled() const { return std::holds_alternative<Cancelled>(value); }
  const TranscriptionResult* result() const {
    const Ready* r = std::get_if<Ready>(&value);
    return r ? &r->result : nullptr;
  }
  const std::string* failure() const {
    const Failed* f = std::get_if<Failed>(&value);
    return f ? &f->message : nullptr;
  }
};

// Blocks the calling thread, a worker's rather than the interface's, for the
// whole analysis; any other thread may cancel it through the token.
TranscriptionOutcome transcribe_drums(const pcm_core::AudioBuffer& audio, domain::InputKind input_kind,
                                      std::string title, const domain::AnalysisOptions& options,
                                      const std::optional<std::filesystem::path>& model_path,
                                      const std::optional<onnx_core::RuntimeExpectation>& runtime,
                                      const sync_core::CancellationToken& token, const ProgressSink& progress);

}  // namespace engine::analysis
