// Quality floor of the whole transcription on fixed synthetic renders: a
// regression in onset detection, classification, tempo or quantisation that
// costs a few hits fails here (one hit of 128 is about 0.008 of F). The floors
// sit about two hits below what transcription_eval measures for exactly these
// renders (its "Floor-test renders" lines); raise them when the analysis
// improves.

#include <gtest/gtest.h>

#include "../support/drum_render.hpp"
#include "../support/onset_match.hpp"
#include "engine/analysis/pipeline.hpp"

namespace {

using engine::domain::InputKind;

TEST(TranscriptionFloor, FixedRendersKeepTheirScores) {
  const struct {
    const char* name;
    bool with_accompaniment;
    InputKind kind;
    double onset_f;  // measured 0.729 and 0.589
    double piece_f;  // measured 0.578 and 0.392
  } cases[] = {
      {"drum stem", false, InputKind::drum_stem, 0.71, 0.56},
      {"mix with bass and keys", true, InputKind::audio_mix, 0.57, 0.375},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const drum_render::Render render = drum_render::floor_test_render(c.with_accompaniment);
    engine::domain::AnalysisOptions options;
    options.autoSeparate = false;
    const auto outcome =
        engine::analysis::transcribe_drums(render.audio, c.kind, "Floor", options, std::nullopt, std::nullopt, {}, {});
    ASSERT_TRUE(outcome.ready()) << (outcome.failure() ? *outcome.failure() : "cancelled");
    const auto& score = outcome.result()->score;
    const auto onset = drum_render::count_onsets(render.truth, score.events, 30, false);
    const auto piece = drum_render::count_onsets(render.truth, score.events, 30, true);
    EXPECT_GE(onset.f(), c.onset_f) << onset.matched << " of " << onset.truth << " true, " << onset.detected
                                    << " found";
    EXPECT_GE(piece.f(), c.piece_f) << piece.matched << " of " << piece.truth << " true, " << piece.detected
                                    << " found";
    // Measured 160.50 and 161.50.
    EXPECT_NEAR(score.tempoBpm, 160.0F, 2.0F);
  }
}

}  // namespace
