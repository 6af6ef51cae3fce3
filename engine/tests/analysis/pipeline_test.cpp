/*
 * Runs whole transcriptions on synthetic kick tracks and checks the outcome, the progress reports
 * and the status text. kicks builds the audio, run hands it to transcribe_drums without a model
 * path, and a Recorder supplies the progress sink and keeps what arrives through it. The
 * cancellation tests use the same path: the recorder's callback cancels the token from inside a
 * report, which stops the job at a known stage. An outcome is ready, failed or cancelled, so the
 * tests check ready() before they read result().
 */
#include "engine/analysis/pipeline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using drum_score::DrumEventSource;
using engine::analysis::ProgressSink;
using engine::analysis::transcribe_drums;
using engine::domain::AnalysisOptions;
using engine::domain::InputKind;

namespace {

// Kicks (a falling sine with a fast decay) every half second, stereo 44.1 kHz.
pcm_core::AudioBuffer kicks(double seconds, int count) {
  constexpr std::uint32_t rate = 44100;
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> mono(frames, 0.0F);
  for (int k = 0; k < count; ++k) {
    // Hit k starts at 0.25 + 0.5k seconds, so six hits start between 0.25 and 2.75 s, inside a 4 s
    // buffer. Each lasts 0.3 s and is over before the next begins.
    const std::size_t start = static_cast<std::size_t>(0.25 * rate + k * 0.5 * rate);
    double phase = 0.0;
    // The second bound cuts off a hit that would run past the end of the buffer.
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.3 * rate) && start + i < frames; ++i) {
      const double t = static_cast<double>(i) / rate;
      // The pitch falls from 170 Hz towards 50 Hz. The phase is therefore summed sample by sample;
      // multiplying the current frequency by t would give a different pitch curve.
      phase += 2.0 * std::numbers::pi * (50.0 + 120.0 * std::exp(-t * 35.0)) / rate;
      // After 0.3 s the decay has reached exp(-3.6), about 0.027, so cutting the hit there leaves
      // no step loud enough to pass for another onset.
      mono[start + i] += static_cast<float>(0.9 * std::sin(phase) * std::exp(-t * 12.0));
    }
  }
  pcm_core::AudioBuffer out{pcm_core::ChannelLayout::stereo(), std::vector<float>(frames * 2), rate, false};
  for (std::size_t i = 0; i < frames; ++i) out.samples[2 * i] = out.samples[2 * i + 1] = mono[i];
  return out;
}

// The sink captures this, so a Recorder must outlive the runs that report to it and must not move
// meanwhile. Its reports add up when several runs share it.
struct Recorder {
  std::vector<std::pair<std::string, float>> reports;
  std::function<void(float)> on_report;  // runs after a report is recorded
  ProgressSink sink() {
    return std::make_shared<const std::function<void(std::string, float)>>([this](std::string stage, float f) {
      // Stored before the callback runs: when on_report cancels the job, the report that triggered
      // it is already the last entry.
      reports.emplace_back(std::move(stage), f);
      if (on_report) on_report(f);
    });
  }
  std::vector<float> fractions() const {
    std::vector<float> out;
    for (const auto& r : reports) out.push_back(r.second);
    return out;
  }
};

// With no model path, an audio_mix under default options tries to separate, finds no model and
// goes on with the full mix.
engine::analysis::TranscriptionOutcome run(const pcm_core::AudioBuffer& audio, InputKind kind, AnalysisOptions options,
                                           Recorder& recorder, const sync_core::CancellationToken& token = {}) {
  return transcribe_drums(audio, kind, "Take", options, std::nullopt, std::nullopt, token, recorder.sink());
}

TEST(AnalysisPipeline, DrumStemIsAnalysedDirectly) {
  Recorder recorder;
  auto outcome = run(kicks(4.0, 6), InputKind::drum_stem, {}, recorder);
  ASSERT_TRUE(outcome.ready()) << (outcome.failure() ? *outcome.failure() : "");
  const auto& result = *outcome.result();
  // A supplied stem skips separation, so there is no 0.1 report ahead of these three.
  EXPECT_EQ(recorder.fractions(), (std::vector<float>{0.6F, 0.84F, 1.0F}));
  EXPECT_EQ(recorder.reports[0].first, "Detecting and classifying drum hits");
  EXPECT_EQ(recorder.reports[1].first, "Spelling measures, voices, rests, and beams");
  EXPECT_EQ(recorder.reports[2].first, "Editable drum score ready");
  EXPECT_EQ(result.model_status,
            (engine::domain::AnalysisModelStatus{"htdemucs-ort+onset", "HTDemucs FT Drums + Transient Classifier", true,
                                                 "Analyzed supplied drum stem directly."}));
  EXPECT_FALSE(result.stems.has_value());
  EXPECT_EQ(result.score.title, "Take");
  EXPECT_EQ(result.score.timeSignature, (drum_score::TimeSignature{4, 4}));
  ASSERT_FALSE(result.score.events.empty());
  for (const auto& e : result.score.events) EXPECT_EQ(e.source, DrumEventSource::drum_stem);
}

TEST(AnalysisPipeline, MixWithoutSeparationIsAnalysedAsAMix) {
  Recorder recorder;
  AnalysisOptions options;
  // Switching separation off also skips its 0.1 report, and the status gives the setting as the
  // reason instead of a missing model.
  options.autoSeparate = false;
  auto outcome = run(kicks(4.0, 6), InputKind::audio_mix, options, recorder);
  ASSERT_TRUE(outcome.ready()) << (outcome.failure() ? *outcome.failure() : "");
  EXPECT_EQ(recorder.fractions(), (std::vector<float>{0.6F, 0.84F, 1.0F}));
  EXPECT_EQ(outcome.result()->model_status.detail, "Analyzed the full mix directly (drum separation is off).");
  for (const auto& e : outcome.result()->score.events) EXPECT_EQ(e.source, DrumEventSource::audio);
}

TEST(AnalysisPipeline, MissingModelFallsBackToTheMix) {
  Recorder recorder;
  auto outcome = run(kicks(4.0, 6), InputKind::audio_mix, {}, recorder);
  ASSERT_TRUE(outcome.ready()) << (outcome.failure() ? *outcome.failure() : "");
  // The attempt is reported at 0.1 even though no model is there; the remaining stages then follow
  // as in a direct analysis.
  EXPECT_EQ(recorder.fractions(), (std::vector<float>{0.1F, 0.6F, 0.84F, 1.0F}));
  EXPECT_EQ(recorder.reports[0].first, "Separating drum stem locally");
  EXPECT_EQ(outcome.result()->model_status.detail,
            "Drum separation unavailable (HTDemucs drum separation model is not installed.); analyzed full mix with "
            "confidence markers.");
  EXPECT_FALSE(outcome.result()->stems.has_value());
}

TEST(AnalysisPipeline, FailedSeparationFallsBackWithItsReason) {
  Recorder recorder;
  // A path is given this time, so the stage gets past the check for an installed model and fails
  // on the file itself.
  const std::filesystem::path missing = "/nonexistent/htdemucs_ft_drums.onnx";
  auto outcome = transcribe_drums(kicks(4.0, 6), InputKind::audio_mix, "Take", {}, missing, std::nullopt, {},
                                  recorder.sink());
  ASSERT_TRUE(outcome.ready()) << (outcome.failure() ? *outcome.failure() : "");
  const std::string& detail = outcome.result()->model_status.detail;
  // Only the text around the reason is fixed here. The reason comes from the failing stage, so the
  // test merely requires that it is not the one for a missing model.
  EXPECT_TRUE(detail.starts_with("Drum separation unavailable (")) << detail;
  EXPECT_TRUE(detail.ends_with("); analyzed full mix with confidence markers.")) << detail;
  EXPECT_EQ(detail.find("not installed"), std::string::npos) << detail;  // the stage's own reason
  for (const auto& e : outcome.result()->score.events) EXPECT_EQ(e.source, DrumEventSource::audio);
}

TEST(AnalysisPipeline, NonFiniteStrengthQuantisesFully) {
  const auto audio = kicks(4.0, 6);
  AnalysisOptions full;
  full.quantization = "1/4";
  full.quantizeStrength = 1.0F;
  Recorder recorder;
  const auto want = run(audio, InputKind::drum_stem, full, recorder);
  ASSERT_TRUE(want.ready());
  // NaN and both infinities, the negative one included, must act like strength 1.0 and give the
  // very same score as the reference run.
  for (float strength : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()}) {
    AnalysisOptions options = full;
    options.quantizeStrength = strength;
    auto got = run(audio, InputKind::drum_stem, options, recorder);
    ASSERT_TRUE(got.ready());
    EXPECT_EQ(got.result()->score, want.result()->score) << strength;
  }
}

TEST(AnalysisPipeline, Failures) {
  Recorder recorder;
  // Two seconds of two interleaved channels: long enough to analyse, but without a single onset.
  pcm_core::AudioBuffer silence{pcm_core::ChannelLayout::stereo(), std::vector<float>(2 * 44100 * 2, 0.0F), 44100,
                                false};
  auto quiet = run(silence, InputKind::drum_stem, {}, recorder);
  ASSERT_NE(quiet.failure(), nullptr);
  EXPECT_EQ(*quiet.failure(),
            "No confident drum onsets were found. Try raising detection sensitivity or supplying an isolated drum "
            "stem.");
  // 100 frames last about 2.3 ms, which fails in the analysis itself and so carries the "Drum
  // analysis failed" prefix that the silent input lacks.
  pcm_core::AudioBuffer tiny{pcm_core::ChannelLayout::mono(), std::vector<float>(100, 0.0F), 44100, false};
  auto short_input = run(tiny, InputKind::drum_stem, {}, recorder);
  ASSERT_NE(short_input.failure(), nullptr);
  EXPECT_EQ(*short_input.failure(),
            "Drum analysis failed: invalid input: audio is shorter than one drum analysis frame");
}

TEST(AnalysisPipeline, CancellationIsNeverAFailure) {
  const auto audio = kicks(3.0, 4);
  {
    Recorder recorder;
    sync_core::CancellationToken token;
    // Cancelled before the start, the job must stop without sending even its first report.
    token.cancel();
    EXPECT_TRUE(run(audio, InputKind::audio_mix, {}, recorder, token).cancelled());
    EXPECT_TRUE(recorder.reports.empty());
  }
  // Cancelled while each stage runs: the next check point stops the job.
  for (float stage : {0.1F, 0.6F, 0.84F}) {
    Recorder recorder;
    sync_core::CancellationToken token;
    recorder.on_report = [&](float f) {
      if (f == stage) token.cancel();
    };
    EXPECT_TRUE(run(audio, InputKind::audio_mix, {}, recorder, token).cancelled()) << stage;
    // The last report is the one that cancelled, so no later stage was announced.
    EXPECT_EQ(recorder.fractions().back(), stage);
  }
  // A cancel during a failing analysis is still a cancel.
  Recorder recorder;
  sync_core::CancellationToken token;
  recorder.on_report = [&](float f) {
    if (f == 0.6F) token.cancel();
  };
  pcm_core::AudioBuffer tiny{pcm_core::ChannelLayout::mono(), std::vector<float>(100, 0.0F), 44100, false};
  // The same input fails in the Failures test when nobody cancels, so this shows that a cancel
  // takes precedence over the error.
  EXPECT_TRUE(run(tiny, InputKind::drum_stem, {}, recorder, token).cancelled());
}

TEST(AnalysisPipeline, NoTempoMeans120Bpm) {
  Recorder recorder;
  // A single hit has no interval to another from which a tempo could be measured.
  auto outcome = run(kicks(2.0, 1), InputKind::drum_stem, {}, recorder);
  ASSERT_TRUE(outcome.ready()) << (outcome.failure() ? *outcome.failure() : "");
  EXPECT_EQ(outcome.result()->score.tempoBpm, 120.0F);
}

TEST(AnalysisPipeline, QuantisesWithTheOptionsGrid) {
  Recorder recorder;
  AnalysisOptions options;
  options.quantization = "1/4";
  options.quantizeStrength = 1.0F;
  auto outcome = run(kicks(5.0, 8), InputKind::drum_stem, options, recorder);
  ASSERT_TRUE(outcome.ready()) << (outcome.failure() ? *outcome.failure() : "");
  const auto& score = outcome.result()->score;
  const double beat = 60000.0 / score.tempoBpm;
  // The starts sit on a quarter grid that follows the hits: consecutive ones
  // a whole number of beats apart, to within the tempo's rounding.
  for (std::size_t i = 1; i < score.events.size(); ++i) {
    // Differences are used because the grid may start anywhere: the first kick is at 250 ms, not
    // on a multiple of a 500 ms beat. The subtraction is unsigned and relies on the events being
    // in order of their starts. At 120 BPM the tolerance of 0.01 beats is 5 ms.
    const double beats =
        static_cast<double>(score.events[i].timestampMs - score.events[i - 1].timestampMs) / beat;
    EXPECT_NEAR(beats, std::round(beats), 0.01) << score.events[i].timestampMs << " tempo " << score.tempoBpm;
  }
}

}  // namespace
