// The parts of separation that need no model: window planes, the trapezoid,
// overlap-add, normalisation, stem building, output shapes, error and
// progress texts.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "demix_core/normalization.hpp"
#include "demix_core/session.hpp"
#include "demix_test_support.hpp"

namespace {

using demix_core::SelectedStem;
using demix_core::SeparationContext;
using demix_core::SeparationError;
using demix_core::SeparationProgress;
using demix_core::SeparationStage;
using demix_core::normalization::Accumulator;
using demix_core::tensor::WindowPlanes;
namespace normalization = demix_core::normalization;

// An output of shape [1, S, 2, T] held by the test.
struct FakeOutput {
  // The view refers to this buffer instead of copying it, so values written with set are visible
  // through the view. Resizing the buffer, or copying the struct and dropping the original, would
  // leave the view pointing at freed memory.
  std::vector<float> data;
  demix_core::output::Stems view;
  FakeOutput(std::uint64_t stems, std::uint64_t frames, float value) : data(stems * 2 * frames, value) {
    view = {data, stems, frames};
  }
  // Rows come first, then channels, then frames. With 8 frames, row 1, channel 0, frame 3 is
  // element (1 * 2 + 0) * 8 + 3 = 19.
  void set(std::uint64_t row, std::uint64_t ch, std::uint64_t k, float v) { data[(row * 2 + ch) * view.frames + k] = v; }
};

// Selects row 0 of the output under the name "drums"; the name later decides the stem's kind.
const std::vector<SelectedStem> kDrums = {{"drums", 0}};

// Each slope takes a quarter of the segment, 85995 frames, and runs from 0 to 1 inclusive, so one
// step is 1/85994. The far slope mirrors the near one: frame 257986 lies 85993 frames before the
// last, which gives 85993/85994.
TEST(DemixWindow, TrapezoidOfTheModelSegment) {
  // The arguments are the number of stems, the input frames and the segment length. The window's
  // size follows the segment, while the sums follow the input.
  auto acc = Accumulator::create(1, 10, 343980);
  ASSERT_TRUE(acc.has_value());
  const auto& w = acc->window;
  ASSERT_EQ(w.size(), 343980u);
  EXPECT_EQ(w[0], 0.0F);
  EXPECT_EQ(w[1], 1.0F / 85994.0F);
  EXPECT_EQ(w[85994], 1.0F);
  EXPECT_EQ(w[85995], 1.0F);
  EXPECT_EQ(w[171990], 1.0F);
  EXPECT_EQ(w[257984], 1.0F);
  EXPECT_EQ(w[257985], 1.0F);
  EXPECT_EQ(w[257986], 85993.0F / 85994.0F);
  EXPECT_EQ(w[343979], 0.0F);
  // There is one weight per input frame but two samples per frame in each stem, hence 10 and 20.
  // All start at 0 because windows are added into them.
  EXPECT_EQ(acc->weights, std::vector<float>(10, 0.0F));
  ASSERT_EQ(acc->stems.size(), 1u);
  EXPECT_EQ(acc->stems[0], std::vector<float>(20, 0.0F));
}

TEST(DemixWindow, ShortSegmentsKeepAFlatWindow) {
  // A quarter of 7 rounds down to 1, and a slope of one frame cannot run from 0 to 1, since its
  // step would divide by 0. The window therefore stays flat at 1.
  EXPECT_EQ(Accumulator::create(1, 4, 7)->window, std::vector<float>(7, 1.0F));
  // A quarter of 8 is 2, the shortest slope there is: 0, then 1. With 12 the slope has three
  // frames and 0.5 appears in the middle.
  EXPECT_EQ(Accumulator::create(1, 4, 8)->window, (std::vector<float>{0, 1, 1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(Accumulator::create(1, 4, 12)->window,
            (std::vector<float>{0, 0.5F, 1, 1, 1, 1, 1, 1, 1, 1, 0.5F, 0}));
}

TEST(DemixWindow, FillWindowReadsBothArrangementsAndPadsWithZeros) {
  const SeparationContext context;
  for (const bool planar : {false, true}) {
    const auto input = demix_test::stereo_input(20000, planar);
    auto planes = WindowPlanes::create(40000);
    ASSERT_TRUE(planes.has_value());
    std::fill(planes->left.begin(), planes->left.end(), 9.0F);  // stale values must not survive
    // The window begins at input frame 3000 of 20000, so 17000 frames are copied and the other
    // 23000 must be written as 0.
    ASSERT_TRUE(demix_core::tensor::fill_window(*planes, input, 20000, 3000, context).has_value());
    for (std::uint64_t j = 0; j < 40000; ++j) {
      const bool inside = j < 17000;
      // Both arrangements are held to the same expected values, so the planar flag may change
      // where a sample is read but not what the model receives.
      ASSERT_EQ(planes->left[j], inside ? demix_test::left_at(3000 + j) : 0.0F) << planar << " " << j;
      ASSERT_EQ(planes->right[j], inside ? demix_test::right_at(3000 + j) : 0.0F) << planar << " " << j;
    }
    // A start past the input gives silence.
    ASSERT_TRUE(demix_core::tensor::fill_window(*planes, input, 20000, 25000, context).has_value());
    // The start of 25000 lies past the 20000 frames, where an unsigned "frames left" would wrap to
    // a huge number. The plane still held samples from the fill before, so the zeros also show
    // that it was cleared.
    EXPECT_EQ(planes->left, std::vector<float>(40000, 0.0F));
  }
}

TEST(DemixWindow, AccumulateAddsWeightedOutputAtItsStart) {
  const SeparationContext context;
  auto acc = Accumulator::create(1, 20, 8);  // window 0, 1, 1, 1, 1, 1, 1, 0
  ASSERT_TRUE(acc.has_value());
  FakeOutput out(2, 8, 0.0F);
  for (std::uint64_t k = 0; k < 8; ++k) {
    out.set(0, 0, k, 2.0F);
    out.set(0, 1, k, -4.0F);
    // If the row index were ignored or mixed with the channel, 100 would show up in the sums
    // below.
    out.set(1, 0, k, 100.0F);  // another row: never read
  }
  // The number before the count is the start frame in the input. Starts of 0 and 4 make two
  // 8-frame windows overlap on frames 4 to 7.
  ASSERT_TRUE(normalization::accumulate(*acc, out.view, kDrums, 0, 8, context).has_value());
  ASSERT_TRUE(normalization::accumulate(*acc, out.view, kDrums, 4, 8, context).has_value());
  // A count cut by the caller: only the first three frames of this output.
  ASSERT_TRUE(normalization::accumulate(*acc, out.view, kDrums, 12, 3, context).has_value());
  // The sums can be followed by hand. Frame 4 gets 1 from the first window and 0 from the second,
  // frames 5 and 6 get 1 from both, and frame 7 gets 0 and 1. The third output adds 0, 1, 1 at
  // frames 12 to 14 and stops there, although the window itself would go on.
  const std::vector<float> weights = {0, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(acc->weights, weights);
  for (std::size_t f = 0; f < 20; ++f) {
    // The output is constant, so each sum is that constant times the weight of its frame. Dividing
    // by the weights later gives the constant back.
    EXPECT_EQ(acc->stems[0][2 * f], 2.0F * weights[f]) << f;
    EXPECT_EQ(acc->stems[0][2 * f + 1], -4.0F * weights[f]) << f;
  }
  // A count of 0 changes nothing; an output without the row fails first.
  ASSERT_TRUE(normalization::accumulate(*acc, out.view, kDrums, 0, 0, context).has_value());
  EXPECT_EQ(acc->weights, weights);
  const std::vector<SelectedStem> bass = {{"bass", 2}};
  // Row 2 is the first one missing from a two-row output. The count is 0, so the row is checked
  // even when there is nothing to add.
  EXPECT_EQ(normalization::accumulate(*acc, out.view, bass, 0, 0, context).error().fmt(),
            "inference failed: HTDemucs output has 2 stems, but the selected specialist row is missing");
}

TEST(DemixWindow, AccumulateNeverWritesPastTheInput) {
  const SeparationContext context;
  auto acc = Accumulator::create(1, 10, 8);
  FakeOutput out(1, 8, 1.0F);
  // Starting at 6 of 10 frames leaves room for four, so just the window's first four weights, 0,
  // 1, 1, 1, are added.
  ASSERT_TRUE(normalization::accumulate(*acc, out.view, kDrums, 6, 8, context).has_value());
  EXPECT_EQ(acc->weights, (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
  // A start equal to the length leaves no room. The call still succeeds and changes nothing, as
  // the unchanged size below confirms.
  ASSERT_TRUE(normalization::accumulate(*acc, out.view, kDrums, 10, 8, context).has_value());
  EXPECT_EQ(acc->stems[0].size(), 20u);
}

TEST(DemixWindow, FinishDividesByTheWeightsWithAFloor) {
  const SeparationContext context;
  auto acc = Accumulator::create(1, 4, 8);
  // Four interleaved frames: (1, 2), (3, 6), (5e-9, -5e-9) and (7, 8). The sums and weights are
  // set by hand to reach cases that accumulate would not produce, such as a signal with weight 0.
  acc->stems[0] = {1.0F, 2.0F, 3.0F, 6.0F, 5e-9F, -5e-9F, 7.0F, 8.0F};
  acc->weights = {0.0F, 1.5F, 0.0F, std::numeric_limits<float>::quiet_NaN()};
  // The accumulator is moved in, as finish turns its sums into the result, so it must not be used
  // again after this call.
  auto lists = normalization::finish(std::move(*acc), context);
  ASSERT_TRUE(lists.has_value());
  ASSERT_EQ(lists->size(), 1u);
  const auto& l = (*lists)[0];
  EXPECT_FLOAT_EQ(l[0], 1e8F);  // no window: divided by 1e-8
  // An ordinary weight divides as it is: 3 / 1.5 = 2 on the left and 6 / 1.5 = 4 on the right.
  EXPECT_FLOAT_EQ(l[2], 2.0F);
  EXPECT_FLOAT_EQ(l[3], 4.0F);
  EXPECT_FLOAT_EQ(l[4], 0.5F);
  EXPECT_FLOAT_EQ(l[5], -0.5F);
  // Every comparison with NaN is false, so which operand is kept depends on how the comparison is
  // written. This fixes that the floor is kept: 7 / 1e-8 = 7e8.
  EXPECT_FLOAT_EQ(l[6], 7e8F);  // a NaN weight counts as the floor
}

TEST(DemixWindow, BuildStemsInterleavesAndRatesLoudness) {
  const SeparationContext context;
  const std::vector<SelectedStem> two = {{"drums", 0}, {"Bass", 1}};
  // rms of drums: sqrt((9 + 16) / 2); of bass: half of it.
  auto stems = demix_core::splitter::build_stems({{3, 4, 0, 0}, {1.5F, 2, 0, 0}}, two, 2, context);
  ASSERT_TRUE(stems.has_value());
  ASSERT_EQ(stems->size(), 2u);
  EXPECT_EQ((*stems)[0].audio, (pcm_core::AudioBuffer{pcm_core::ChannelLayout::stereo(), {3, 4, 0, 0}, 44100, false}));
  EXPECT_TRUE((*stems)[0].kind.is(demix_core::StemKind::Known::Drums));
  EXPECT_EQ((*stems)[0].confidence, 1.0F);
  EXPECT_TRUE((*stems)[1].kind.is(demix_core::StemKind::Known::Bass));
  // Confidence is a stem's rms divided by the largest rms among the stems, so the loudest gets 1
  // and the bass 0.5.
  EXPECT_EQ((*stems)[1].confidence, 0.5F);

  // Silence: every confidence is 0. More lists than selections: the extra is dropped.
  auto quiet = demix_core::splitter::build_stems({{0, 0}, {1, 1}}, kDrums, 1, context);
  ASSERT_EQ(quiet->size(), 1u);
  // When the loudest stem is silent that division would be 0 / 0, which is NaN. The rule is to
  // report 0 instead.
  EXPECT_EQ((*quiet)[0].confidence, 0.0F);
  // No frames at all: one empty stem.
  auto empty = demix_core::splitter::build_stems({{}}, kDrums, 0, context);
  ASSERT_EQ(empty->size(), 1u);
  EXPECT_TRUE((*empty)[0].audio.samples.empty());
  EXPECT_EQ((*empty)[0].confidence, 0.0F);
}

TEST(DemixWindow, LoopsStopOnACancelledToken) {
  sync_core::CancellationToken token;
  // Cancelled before any call, and the inputs are as short as one frame. Each function must
  // therefore look at the token when it starts, not just after a large block of frames.
  token.cancel();
  SeparationContext context;
  context.cancel = token;
  auto acc = Accumulator::create(1, 100, 8);
  FakeOutput out(1, 8, 1.0F);
  const auto input = demix_test::stereo_input(100);
  auto planes = WindowPlanes::create(8);
  EXPECT_EQ(demix_core::tensor::fill_window(*planes, input, 100, 0, context).error().kind(),
            SeparationError::Kind::Cancelled);
  EXPECT_EQ(normalization::accumulate(*acc, out.view, kDrums, 0, 8, context).error().kind(),
            SeparationError::Kind::Cancelled);
  EXPECT_EQ(demix_core::splitter::build_stems({{1, 1}}, kDrums, 1, context).error().kind(),
            SeparationError::Kind::Cancelled);
  // Comes last because it moves the accumulator that the accumulate check above still needs.
  EXPECT_EQ(normalization::finish(std::move(*acc), context).error().kind(), SeparationError::Kind::Cancelled);
}

TEST(DemixOutput, ShapesOfTheModelOutput) {
  // Large enough for the full four-stem shape and shared by all the cases. The smaller shapes come
  // with more data than they describe, so a surplus is no ground for refusal.
  const std::vector<float> data(4 * 2 * 343980, 0.0F);
  const struct {
    std::vector<std::int64_t> shape;
    const char* refusal;  // null: accepted
  } cases[] = {
      {{1, 4, 2, 343980}, nullptr},
      {{1, 1, 2, 100}, nullptr},
      {{4, 2, 343980}, "inference failed: unexpected HTDemucs output shape: [4, 2, 343980]"},
      {{1, 2, 343980}, "inference failed: unexpected HTDemucs output shape: [1, 2, 343980]"},
      {{1, 4, 1, 343980}, "inference failed: unexpected HTDemucs output shape: [1, 4, 1, 343980]"},
      {{2, 4, 2, 10}, "inference failed: unexpected HTDemucs output shape: [2, 4, 2, 10]"},
      {{}, "inference failed: unexpected HTDemucs output shape: []"},
  };
  for (const auto& c : cases) {
    const onnx_core::TensorF32View view{c.shape, data};
    auto accepted = demix_core::output::accept(view);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(accepted.has_value()) << accepted.error().fmt();
      // Dimension 1 is the number of stems and dimension 3 the frames. The first dimension must be
      // 1 and the third 2, as the refused shapes show.
      EXPECT_EQ(demix_core::output::stem_count(*accepted), static_cast<std::uint64_t>(c.shape[1]));
      EXPECT_EQ(demix_core::output::frame_count(*accepted), static_cast<std::uint64_t>(c.shape[3]));
    } else {
      ASSERT_FALSE(accepted.has_value());
      EXPECT_EQ(accepted.error().fmt(), c.refusal);
    }
  }
  // Element (row, channel, k) sits at (row × 2 + channel) × T + k.
  std::vector<float> ramp(3 * 2 * 5);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
  const onnx_core::TensorF32View view{{1, 3, 2, 5}, ramp};
  // (2 * 2 + 1) * 5 + 3 = 28, and each element of the ramp holds its own index, so the value read
  // is the position that was used.
  EXPECT_EQ(demix_core::output::sample_at(*demix_core::output::accept(view), 2, 1, 3), 28.0F);
}

TEST(DemixErrors, Texts) {
  using E = SeparationError;
  // The rows follow the order of the Kind values, which the loop below relies on. A kind inserted
  // in the middle needs its row at the same place.
  const struct {
    SeparationError error;
    const char* text;
  } cases[] = {
      {E::cancelled(), "operation cancelled"},
      {E::io(std::make_error_code(std::errc::no_such_file_or_directory)), "io error: No such file or directory"},
      {E(E::Decode{"bad"}), "decode failed: bad"},
      {E(E::Encode{"bad"}), "encode failed: bad"},
      {E(E::UnsupportedFormat{"ogg"}), "unsupported format: ogg"},
      {E::unsupported_sample_rate(48000), "unsupported sample rate: 48000"},
      {E::unsupported_channel_layout("HTDemucs requires stereo input"),
       "unsupported channel layout: HTDemucs requires stereo input"},
      {E::invalid_input("x"), "invalid input: x"},
      {E(E::ResampleFailed{"x"}), "resample failed: x"},
      {E::allocation_failed("separation stem", 42), "audio allocation failed for separation stem (42 bytes requested)"},
      {E(E::InsufficientScratch{"window", 10, 4}), "insufficient scratch storage at window: 10 bytes required, 4 available"},
      {E::model_not_found("m"), "model not found: m"},
      {E(E::IntegrityCheckFailed{"aa", "bb"}), "model integrity check failed, expected aa, actual bb"},
      {E(E::BackendUnavailable{"x"}), "backend unavailable: x"},
      {E::inference_failed("x"), "inference failed: x"},
      {E(E::StemNotFound{"piano"}), "stem not found: piano"},
  };
  std::size_t index = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.fmt(), c.text);
    // The row number has to equal the numeric value of the kind, starting with 0 for cancelled and
    // 1 for io. A kind added at the end without a row would go unnoticed here.
    EXPECT_EQ(static_cast<std::size_t>(c.error.kind()), index++) << c.text;
  }
}

TEST(DemixProgress, StageTexts) {
  // Window numbers appear in the text just when both are present. A window without a total falls
  // back to the plain sentence, and the fraction has no part in any of these texts.
  const struct {
    SeparationProgress progress;
    const char* text;
  } cases[] = {
      {{std::nullopt, std::nullopt, 0.0F, SeparationStage::Decoding}, "Decoding source audio"},
      {{std::nullopt, std::nullopt, 0.0F, SeparationStage::Preparing}, "Preparing audio for drum separation"},
      {{std::nullopt, std::nullopt, 0.22F, SeparationStage::VerifyingModel}, "Verifying HTDemucs drum model"},
      {{std::nullopt, std::nullopt, 0.3F, SeparationStage::LoadingModel}, "Loading HTDemucs drum model"},
      {{2, 5, 0.58F, SeparationStage::Separating}, "Separating drum stem \xC2\xB7 window 2 of 5"},
      {{std::nullopt, std::nullopt, 0.5F, SeparationStage::Separating}, "Separating drum stem"},
      {{3, std::nullopt, 0.5F, SeparationStage::Separating}, "Separating drum stem"},
      {{std::nullopt, std::nullopt, 0.9F, SeparationStage::Finalizing}, "Finalizing separated drum stem"},
      {{std::nullopt, std::nullopt, 1.0F, SeparationStage::Finished}, "Drum stem separation finished"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.progress.stage_text(), c.text);
}

TEST(DemixProgress, ReportsStopOnceCancelled) {
  demix_test::Recorder recorder;
  sync_core::CancellationToken token;
  const SeparationContext context = demix_test::engine_context(&recorder, token);
  context.report({std::nullopt, std::nullopt, 0.5F, SeparationStage::Separating});
  token.cancel();
  // Dropped by report itself: the recorder has no notion of the token and would have stored it.
  context.report({std::nullopt, std::nullopt, 0.9F, SeparationStage::Finalizing});
  ASSERT_EQ(recorder.reports().size(), 1u);
  EXPECT_EQ(recorder.reports()[0].fraction, 0.5F);
  SeparationContext silent;  // no sink, no token
  // A default context has nowhere to send a report, so the call must simply return. Code that
  // separates without a listener depends on this.
  silent.report({});
}

}  // namespace
