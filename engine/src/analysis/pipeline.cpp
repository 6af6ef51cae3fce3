/*
 * Turns an audio buffer into an editable drum score by way of optional stem separation, onset
 * analysis and a grid fit, in that order. Each stage feeds the next: the chosen buffer goes to the
 * onset analysis, its hits and tempo go into a default score, and the fitted copy of that score
 * goes into the result. The token is read between stages and again when separation, analysis or
 * the fit returns an error, so that stopping the run comes out as cancelled and not as a failure
 * of that stage.
 */
#include "engine/analysis/pipeline.hpp"

#include <algorithm>

#include "base_core/num.hpp"
#include "base_core/text.hpp"
#include "drum_score/quantize.hpp"
#include "engine/analysis/grid_fit.hpp"
#include "engine/separation/stage.hpp"
#include "onset_core/percussion.hpp"

namespace engine::analysis {
namespace {

using Outcome = TranscriptionOutcome;

Outcome failed(std::string message) { return Outcome{Outcome::Failed{std::move(message)}}; }
Outcome cancelled() { return Outcome{Outcome::Cancelled{}}; }

}  // namespace

TranscriptionOutcome transcribe_drums(const pcm_core::AudioBuffer& audio, domain::InputKind input_kind,
                                      std::string title, const domain::AnalysisOptions& options,
                                      const std::optional<std::filesystem::path>& model_path,
                                      const std::optional<onnx_core::RuntimeExpectation>& runtime,
                                      const sync_core::CancellationToken& token, const ProgressSink& progress) {
  using demix_core::StemKind;
  if (token.is_cancelled()) return cancelled();

  const bool is_stem = input_kind == domain::InputKind::drum_stem;
  // A full mix analysed without separation must not be described as a drum stem.
  std::string detail =
      is_stem ? "Analyzed supplied drum stem directly." : "Analyzed the full mix directly (drum separation is off).";
  // Owns the separated stems until the end of the call. It must not be reset or moved from while
  // the onset analysis runs, because the analysed buffer may lie inside it.
  std::optional<std::vector<demix_core::SeparatedStem>> separated;
  const pcm_core::AudioBuffer* analysed = &audio;  // the drum stem instead, when separation produced one

  // Failing to separate does not end the run: the full mix is analysed instead and the detail text
  // gives the reason. A successful separation without a drums stem does end it.
  if (!is_stem && options.autoSeparate) {
    report(progress, "Separating drum stem locally", 0.1F);
    std::expected<std::vector<demix_core::SeparatedStem>, std::string> stems =
        model_path ? separation::separate_drums(audio, *model_path, runtime, token, progress)
                   : std::unexpected(std::string("HTDemucs drum separation model is not installed."));
    if (!stems) {
      if (token.is_cancelled()) return cancelled();
      detail = base_core::text::fill(
          "Drum separation unavailable ({}); analyzed full mix with confidence markers.", stems.error());
    } else {
      detail = "HTDemucs drum stem separation followed by multiband onset classification.";
      auto drums = std::find_if(stems->begin(), stems->end(),
                                [](const demix_core::SeparatedStem& s) { return s.kind.is(StemKind::Known::Drums); });
      if (drums == stems->end()) return failed("Drum stem missing from separation result.");
      // Kept as an index, so the stem can be addressed in its new owner once the vector has been
      // moved.
      const auto index = static_cast<std::size_t>(drums - stems->begin());
      separated = std::move(*stems);
      analysed = &(*separated)[index].audio;  // read in place: a stem of a long song is large
    }
  }
  if (token.is_cancelled()) return cancelled();

  report(progress, "Detecting and classifying drum hits", 0.6F);
  // The last flag is true for a supplied or a separated drum stem and false for a full mix,
  // including the fallback after a failed separation.
  const onset_core::OnsetOptions onset_options{34, options.sensitivity, is_stem || separated.has_value()};
  auto analysis = onset_core::percussion::analyze_drums(*analysed, onset_options);
  if (!analysis) {
    if (token.is_cancelled()) return cancelled();
    return failed(base_core::text::fill("Drum analysis failed: {}", analysis.error().to_string()));
  }
  if (token.is_cancelled()) return cancelled();
  if (analysis->hits.empty()) {
    return failed(
        "No confident drum onsets were found. Try raising detection sensitivity or supplying an isolated drum "
        "stem.");
  }

  report(progress, "Spelling measures, voices, rests, and beams", 0.84F);
  drum_score::DrumScore score = drum_score::default_score();
  score.title = std::move(title);
  score.events = std::move(analysis->hits);
  score.durationMs = analysis->duration_ms;
  // The grid fit derives its step from this tempo, so a score without a detected one still needs a
  // value.
  score.tempoBpm = analysis->tempo_found ? analysis->tempo_bpm : 120.0F;

  const std::uint8_t subdivisions = drum_score::QuantizeGrid::from_label(options.quantization).subdivisions();
  // A non-finite strength passes through; the grid fit repairs it.
  const float strength = base_core::num::is_finite(options.quantizeStrength)
                             ? std::clamp(options.quantizeStrength, 0.0F, 1.0F)
                             : options.quantizeStrength;
  auto quantized = fit_and_quantize(score, subdivisions, strength);
  if (!quantized) {
    if (token.is_cancelled()) return cancelled();
    return failed(quantized.error());
  }
  if (token.is_cancelled()) return cancelled();
  report(progress, "Editable drum score ready", 1.0F);

  TranscriptionResult result;
  result.score = std::move(*quantized);
  // Of these fields only the detail varies; it alone tells which route the audio took.
  result.model_status = domain::AnalysisModelStatus{"htdemucs-ort+onset", "HTDemucs FT Drums + Transient Classifier",
                                                    true, std::move(detail)};
  // Moved last, after the final read through the analysed pointer. Without a separation the result
  // keeps its default stems.
  if (separated) result.stems = stems::playback_stems(std::move(*separated));
  return Outcome{Outcome::Ready{std::move(result)}};
}

}  // namespace engine::analysis
