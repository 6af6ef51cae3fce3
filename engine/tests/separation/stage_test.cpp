// The separation stage over the real ONNX Runtime and the generated identity
// model, and the transcription pipeline through it.

#include "engine/separation/stage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "demix_core/separation.hpp"
#include "engine/analysis/pipeline.hpp"
#include "onnx_core/identity.hpp"
#include "resample_core/convert.hpp"

namespace fs = std::filesystem;

namespace {

fs::path identity_model() { return fs::path(TEST_ONNX_MODELS) / "identity_stems.onnx"; }

// An empty path counts as missing, and the && order settles that before the file system is asked.
bool have_runtime_and_model() {
  return !std::string_view(TEST_ONNX_RUNTIME).empty() && fs::is_regular_file(TEST_ONNX_RUNTIME) &&
         !std::string_view(TEST_ONNX_MODELS).empty() && fs::is_regular_file(identity_model());
}

}  // namespace

namespace {

using demix_core::SeparatedStem;
using demix_core::StemKind;
using engine::separation::add_accompaniment;
using engine::separation::separate_drums;
using Known = StemKind::Known;

// The sink holds a plain pointer to its Recorder, so the Recorder must stay in place and outlive
// every call of the sink. Nothing is locked, so reports must not come from two threads at once.
struct Recorder {
  std::vector<std::pair<std::string, float>> reports;
  engine::analysis::ProgressSink sink() {
    return std::make_shared<const std::function<void(std::string, float)>>(
        [this](std::string stage, float f) { reports.emplace_back(std::move(stage), f); });
  }
};

// The runtime is measured on the first call and the result is shared by all later tests in the
// process. If measuring fails, an empty expectation is kept for the whole run; the measurement is
// not tried again.
const onnx_core::RuntimeExpectation& runtime() {
  static const onnx_core::RuntimeExpectation e = [] {
    auto m = onnx_core::RuntimeExpectation::measure(TEST_ONNX_RUNTIME);
    return m ? *m : onnx_core::RuntimeExpectation{};
  }();
  return e;
}

// The last field is the planar flag. With false, the samples are read as left, right pairs, so the
// list needs an even length.
pcm_core::AudioBuffer stereo(std::vector<float> samples, std::uint32_t rate = 44100) {
  return {pcm_core::ChannelLayout::stereo(), std::move(samples), rate, false};
}

SeparatedStem stem(Known kind, std::vector<float> samples, std::optional<float> confidence = std::nullopt) {
  return {stereo(std::move(samples)), StemKind{kind}, confidence};
}

// Kicks (a falling sine with a fast decay) every half second, with a steady
// tone on the right so the channels differ.
pcm_core::AudioBuffer groove(double seconds, std::uint32_t rate = 44100) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> out(2 * frames, 0.0F);
  // The kicks start at 0.25 s, 0.75 s and so on. Three seconds hold six of them, and the last, at
  // 2.75 s, would run to 3.05 s, so the inner loop also stops at the end of the buffer.
  for (std::size_t k = 0; 0.25 * rate + static_cast<double>(k) * 0.5 * rate < static_cast<double>(frames); ++k) {
    const auto start = static_cast<std::size_t>(0.25 * rate + static_cast<double>(k) * 0.5 * rate);
    double phase = 0.0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.3 * rate) && start + i < frames; ++i) {
      const double t = static_cast<double>(i) / rate;
      // The pitch changes with every sample, so the phase is summed step by step instead of being
      // computed from t. The frequency starts at 170 Hz and is near 53.6 Hz after 0.1 s, on its
      // way to 50 Hz.
      phase += 2.0 * std::numbers::pi * (50.0 + 120.0 * std::exp(-t * 35.0)) / rate;
      const auto v = static_cast<float>(0.8 * std::sin(phase) * std::exp(-t * 12.0));
      out[2 * (start + i)] += v;
      out[2 * (start + i) + 1] += v;
    }
  }
  for (std::size_t i = 0; i < frames; ++i) {
    out[2 * i + 1] += 0.05F * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate));
  }
  // No kick covers frame 0 and the tone starts at zero, so without these values the frame would be
  // silent and its loss could not be seen. They are set last so that nothing is added to them.
  out[0] = 0.5F;  // the first frame never comes back from the model
  out[1] = -0.25F;
  return stereo(std::move(out), rate);
}

class SeparationStage : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running. The accompaniment tests need no model,
  // so they use plain TEST and run even where these are skipped.
  void SetUp() override {
    if (!have_runtime_and_model()) GTEST_SKIP() << "ONNX Runtime or the test models are missing";
  }
};

// Drums equal the prepared mix but for frame 0; the accompaniment is what
// the drums leave of the mix: frame 0 only.
void expect_identity_split(const std::vector<SeparatedStem>& stems, const pcm_core::AudioBuffer& prepared) {
  // A failed ASSERT leaves only this helper, not the test that called it. Here it protects the two
  // index accesses that follow.
  ASSERT_EQ(stems.size(), 2u);
  const auto& drums = stems[0];
  const auto& other = stems[1];
  ASSERT_TRUE(drums.kind.is(Known::Drums));
  ASSERT_TRUE(other.kind.is(Known::Other));
  EXPECT_FALSE(drums.confidence.has_value());
  EXPECT_FALSE(other.confidence.has_value());
  // The stems are compared as interleaved samples, so a planar input has to be brought into the
  // same order first.
  const auto mix = pcm_core::conversion::to_interleaved(prepared).samples;
  ASSERT_EQ(drums.audio.samples.size(), mix.size());
  ASSERT_EQ(other.audio.samples.size(), mix.size());
  EXPECT_EQ(other.audio.layout, pcm_core::ChannelLayout::stereo());
  EXPECT_EQ(other.audio.sample_rate, 44100u);
  for (std::size_t i = 0; i < mix.size(); ++i) {
    // Indexes 0 and 1 are the left and right samples of frame 0. For a groove, the drums hold 0
    // and 0 there while the accompaniment holds 0.5 and -0.25; from index 2 on, the roles are
    // swapped and the accompaniment is silent.
    const float d = i < 2 ? 0.0F : mix[i];
    ASSERT_NEAR(drums.audio.samples[i], d, 1e-6F) << i;
    ASSERT_NEAR(other.audio.samples[i], i < 2 ? mix[i] : 0.0F, 1e-6F) << i;
  }
}

TEST_F(SeparationStage, ProgressTextsAndFractions) {
  Recorder recorder;
  const auto audio = groove(3.0);
  auto stems = separate_drums(audio, identity_model(), runtime(), {}, recorder.sink());
  ASSERT_TRUE(stems.has_value()) << stems.error();
  // The fractions fit 0.10 + 0.44 * p, with p the progress within the separation: 0.22 gives
  // 0.1968, 0.40 gives 0.276 where the windows begin, 0.86 gives 0.4784 where they end, and 1
  // gives 0.54.
  const std::vector<std::pair<std::string, float>> expected = {
      {"Verifying HTDemucs drum model", 0.1968F},
      {"Verifying HTDemucs drum model", 0.2232F},
      {"Loading HTDemucs drum model", 0.232F},
      {"Loading HTDemucs drum model", 0.2672F},
      {"Separating drum stem \u00b7 window 1 of 1", 0.276F + 0.2024F},
      {"Finalizing separated drum stem", 0.496F},
      {"Drum stem separation finished", 0.54F},
  };
  ASSERT_EQ(recorder.reports.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(recorder.reports[i].first, expected[i].first) << i;
    EXPECT_FLOAT_EQ(recorder.reports[i].second, expected[i].second) << i;
  }
  // Stereo 44.1 kHz goes to the model unchanged.
  expect_identity_split(*stems, audio);
}

TEST_F(SeparationStage, WindowFractionsOverSeveralWindows) {
  Recorder recorder;
  auto stems = separate_drums(groove(10.0), identity_model(), runtime(), {}, recorder.sink());
  ASSERT_TRUE(stems.has_value()) << stems.error();
  std::vector<std::pair<std::string, float>> windows;
  for (const auto& r : recorder.reports) {
    // Searching backwards from position 0 can match only at the start of the text, so this is a
    // prefix test. It leaves out the verifying, loading and finalizing reports.
    if (r.first.rfind("Separating", 0) == 0) windows.push_back(r);
  }
  // 441000 frames at a hop of 171990: three windows.
  ASSERT_EQ(windows.size(), 3u);
  // Each window adds a third of 0.2024, giving about 0.3435, 0.4109 and 0.4784. The last value is
  // the same as for a single window, so the window count does not move the steps that follow.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(windows[i].first, "Separating drum stem \u00b7 window " + std::to_string(i + 1) + " of 3");
    EXPECT_FLOAT_EQ(windows[i].second, 0.276F + 0.2024F * static_cast<float>(i + 1) / 3.0F);
  }
}

TEST_F(SeparationStage, MonoAt22050IsUpmixedAndResampledFirst) {
  const auto source = groove(2.0, 22050);
  pcm_core::AudioBuffer mono{pcm_core::ChannelLayout::mono(), {}, 22050, false};
  // Every second sample is a left one, so the mono signal has the kicks and the marked first frame
  // but not the tone.
  for (std::size_t i = 0; i < source.samples.size(); i += 2) mono.samples.push_back(source.samples[i]);
  auto stems = separate_drums(mono, identity_model(), runtime(), {}, nullptr);
  ASSERT_TRUE(stems.has_value()) << stems.error();
  // The expected mix comes from the same kind of conversion, called directly. The test therefore
  // shows that the stage feeds the converted audio to the model; it does not judge the quality of
  // the resampling.
  auto prepared = resample_core::convert::prepare_audio(mono, {pcm_core::ChannelLayout::stereo(), 44100, false});
  ASSERT_TRUE(prepared.has_value());
  // Two seconds at 22050 Hz are 44100 frames, and doubling the rate makes them 88200.
  ASSERT_EQ(prepared->frames(), 88200u);
  expect_identity_split(*stems, *prepared);
}

TEST_F(SeparationStage, PlanarInputAndTheRestorePath) {
  const auto audio = groove(1.0);
  pcm_core::AudioBuffer planar{audio.layout, std::vector<float>(audio.samples.size()), 44100, true};
  const std::size_t frames = audio.frames();
  // Planar order puts the whole left channel first and the right one after it: with 44100 frames,
  // the right sample of frame 0 moves from index 1 to index 44100.
  for (std::size_t f = 0; f < frames; ++f) {
    planar.samples[f] = audio.samples[2 * f];
    planar.samples[frames + f] = audio.samples[2 * f + 1];
  }
  auto restored = engine::separation::separate_for_restore(planar, identity_model(), runtime(), {});
  ASSERT_TRUE(restored.has_value()) << restored.error();
  expect_identity_split(*restored, audio);
  auto separated = separate_drums(audio, identity_model(), runtime(), {}, nullptr);
  ASSERT_TRUE(separated.has_value()) << separated.error();
  // This comparison is exact, with no tolerance: the restore path must give the same stems as the
  // normal one, here even though one input is planar and the other interleaved.
  EXPECT_EQ(*separated, *restored);
}

TEST_F(SeparationStage, FailureTexts) {
  sync_core::CancellationToken cancelled;
  cancelled.cancel();
  Recorder recorder;
  // Cancelled before the call: nothing is bound, prepared or reported, not
  // even with an expectation that could never bind.
  const onnx_core::RuntimeExpectation bogus{"/nonexistent/libonnxruntime.so", 1, std::string(64, 'a')};
  EXPECT_EQ(separate_drums(groove(0.5), identity_model(), bogus, cancelled, recorder.sink()).error(),
            "operation cancelled");
  EXPECT_EQ(engine::separation::separate_for_restore(groove(0.5), identity_model(), bogus, cancelled).error(),
            "operation cancelled");
  EXPECT_TRUE(recorder.reports.empty());

  // The same expectation does fail once the token is not cancelled, which shows that the two
  // errors above came from the token alone.
  const std::string init = separate_drums(groove(0.5), identity_model(), bogus, {}, nullptr).error();
  EXPECT_EQ(init.rfind("ONNX Runtime init failed: model runtime io error: ", 0), 0u) << init;

  // The runtime is valid from here on, so the errors come from later steps, and the prefix of each
  // text tells which step failed.
  EXPECT_EQ(separate_drums(stereo({0.1F, 0.2F}, 0), identity_model(), runtime(), {}, nullptr).error(),
            "Separation preprocess failed: unsupported sample rate: 0");
  EXPECT_EQ(separate_drums(groove(0.5), "/nonexistent/model.onnx", runtime(), {}, nullptr).error(),
            "inference failed: model file does not exist: /nonexistent/model.onnx");
}

TEST_F(SeparationStage, WithoutAnExpectationTheRuntimeIsSearchedBesideTheModel) {
  // Nothing beside the generated models: a separation error, never "ONNX
  // Runtime init failed".
  const std::string text = separate_drums(groove(0.5), identity_model(), std::nullopt, {}, nullptr).error();
  // The list of searched places follows this prefix and depends on where the tests run, so only
  // the start is compared.
  EXPECT_EQ(text.rfind("inference failed: model runtime unavailable: ONNX Runtime binary was not found. Searched: ", 0),
            0u)
      << text;
}

TEST(SeparationAccompaniment, EdgeCases) {
  const sync_core::CancellationToken token;
  {
    // An empty list and a list without drums fail in the same way, because the accompaniment is
    // computed from the drum stem.
    std::vector<SeparatedStem> stems;
    EXPECT_EQ(add_accompaniment(stereo({1, 1}), stems, token).error(), "drum stem missing from separation result");
    stems = {stem(Known::Bass, {1, 1})};
    EXPECT_EQ(add_accompaniment(stereo({1, 1}), stems, token).error(), "drum stem missing from separation result");
  }
  {
    // Other material already present: unchanged, confidences kept.
    std::vector<SeparatedStem> stems = {stem(Known::Drums, {0.5F, 0.5F}, 0.9F), stem(Known::Bass, {0.1F, 0.1F}, 0.4F)};
    const auto before = stems;
    ASSERT_TRUE(add_accompaniment(stereo({1, 1}), stems, token).has_value());
    EXPECT_EQ(stems, before);
  }
  {
    // A drum stem shorter than the mix, and differences beyond ±1 clamped.
    std::vector<SeparatedStem> stems = {stem(Known::Drums, {0.25F, -0.5F, 0.75F, -0.75F}, 1.0F)};
    // Each value is mix minus drums: 1 - 0.25 = 0.75 and 0 + 0.5 = 0.5, then -0.5 - 0.75 = -1.25
    // is clamped to -1 and 0.5 + 0.75 = 1.25 to 1. Past the end of the drums the mix stands alone,
    // so 0.3 stays and -2 becomes -1.
    ASSERT_TRUE(add_accompaniment(stereo({1.0F, 0.0F, -0.5F, 0.5F, 0.3F, -2.0F}), stems, token).has_value());
    ASSERT_EQ(stems.size(), 2u);
    // Deriving the accompaniment also clears the confidence of the drums, unlike the case above,
    // where the list is left as it was.
    EXPECT_FALSE(stems[0].confidence.has_value());
    EXPECT_TRUE(stems[1].kind.is(Known::Other));
    EXPECT_FALSE(stems[1].confidence.has_value());
    EXPECT_EQ(stems[1].audio, stereo({0.75F, 0.5F, -1.0F, 1.0F, 0.3F, -1.0F}));
  }
  {
    // A silent drum stem leaves the mix, clamped.
    std::vector<SeparatedStem> stems = {stem(Known::Drums, {0, 0, 0, 0})};
    ASSERT_TRUE(add_accompaniment(stereo({1.5F, -0.25F, 0.5F, -3.0F}), stems, token).has_value());
    EXPECT_EQ(stems[1].audio.samples, (std::vector<float>{1.0F, -0.25F, 0.5F, -1.0F}));
  }
  {
    // The mix is converted to the drum stem's layout and rate.
    std::vector<SeparatedStem> stems = {stem(Known::Drums, {0.25F, 0.0F, 0.25F, 0.0F})};
    const pcm_core::AudioBuffer mono{pcm_core::ChannelLayout::mono(), {0.5F, 0.5F}, 44100, false};
    // The mono 0.5 goes to both channels, so each frame gives 0.5 - 0.25 = 0.25 on the left and
    // 0.5 - 0 = 0.5 on the right.
    ASSERT_TRUE(add_accompaniment(mono, stems, token).has_value());
    EXPECT_EQ(stems[1].audio, stereo({0.25F, 0.5F, 0.25F, 0.5F}));
    // A drum layout the mix cannot be turned into.
    std::vector<SeparatedStem> multi = {
        {{pcm_core::ChannelLayout::multi(2), {0, 0}, 44100, false}, StemKind{Known::Drums}, std::nullopt}};
    // Two channels are not enough to count as stereo: multi(2) is a layout of its own and is
    // refused as a target.
    EXPECT_EQ(add_accompaniment(mono, multi, token).error(),
              "Accompaniment preprocess failed: unsupported channel layout: Only Mono and Stereo target channels are "
              "supported");
  }
  {
    sync_core::CancellationToken cancelled;
    cancelled.cancel();
    std::vector<SeparatedStem> stems = {stem(Known::Drums, {0, 0})};
    EXPECT_EQ(add_accompaniment(stereo({1, 1}), stems, cancelled).error(), "operation cancelled");
    // A cancelled call must leave the list as it was, with no accompaniment appended.
    EXPECT_EQ(stems.size(), 1u);
    EXPECT_EQ(engine::separation::check_cancelled(cancelled).error(), "operation cancelled");
    EXPECT_TRUE(engine::separation::check_cancelled(token).has_value());
  }
}

TEST_F(SeparationStage, PipelineTranscribesTheSeparatedDrumStem) {
  std::vector<float> fractions;
  auto sink = std::make_shared<const std::function<void(std::string, float)>>(
      [&fractions](std::string, float f) { fractions.push_back(f); });
  auto outcome = engine::analysis::transcribe_drums(groove(3.0), engine::domain::InputKind::audio_mix, "Take", {},
                                                    identity_model(), runtime(), {}, sink);
  // An outcome that is not ready has either a failure text or none, and none is taken as
  // cancelled. The result may be read only after this check.
  ASSERT_TRUE(outcome.ready()) << (outcome.failure() ? *outcome.failure() : "cancelled");
  const auto& result = *outcome.result();
  EXPECT_EQ(result.model_status.detail, "HTDemucs drum stem separation followed by multiband onset classification.");
  ASSERT_TRUE(result.stems.has_value());
  ASSERT_EQ(result.stems->size(), 2u);
  EXPECT_EQ((*result.stems)[0].id, "drums");
  EXPECT_EQ((*result.stems)[0].label, "Drums");
  EXPECT_FALSE((*result.stems)[0].confidence.has_value());
  EXPECT_EQ((*result.stems)[1].id, "other");
  EXPECT_EQ((*result.stems)[1].label, "Accompaniment");
  EXPECT_EQ((*result.stems)[0].duration_ms, 3000u);
  EXPECT_FALSE(result.score.events.empty());
  // The events must be marked as coming from the drum stem, although the input was given as a full
  // mix.
  for (const auto& e : result.score.events) EXPECT_EQ(e.source, drum_score::DrumEventSource::drum_stem);
  // Separation fills 0.10 .. 0.54, then the analysis goes on.
  ASSERT_GE(fractions.size(), 9u);
  // Index 0 is reported before the separation. Indexes 1 to 7 are its seven reports, since three
  // seconds fit in one window, and index 8 is the first step after it.
  EXPECT_FLOAT_EQ(fractions[0], 0.1F);
  EXPECT_FLOAT_EQ(fractions[1], 0.1968F);
  EXPECT_FLOAT_EQ(fractions[7], 0.54F);
  EXPECT_FLOAT_EQ(fractions[8], 0.6F);
}

}  // namespace
