// Windowed separation through the real ONNX Runtime with the generated test
// models. Every bind in this program uses the one pinned library (the
// runtime latch is process-wide), also through links to it.

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "demix_core/session.hpp"
#include "demix_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using demix_core::SeparationContext;
using demix_core::SeparationError;
using demix_core::SeparationProgress;
using demix_core::SeparationStage;
using demix_core::splitter::run_request;
using demix_test::Recorder;
using onnx_test::model;
using onnx_test::TempDir;

// At 44100 frames a second this is 7.8 seconds. Inputs in these tests are measured against it
// because the window count changes exactly at multiples of the hop.
constexpr std::uint64_t kSegment = 343980;
// Half of kSegment, so with the default hop the windows start at frames 0, 171990, 343980 and so
// on, and each overlaps the next by half its length.
constexpr std::uint64_t kHop = 171990;

// gtest runs SetUp before each test body and leaves the body out when SetUp skips or fails
// fatally, so the tests below may take it that the models are there and the runtime is bound.
class DemixSeparation : public ::testing::Test {
 protected:
  void SetUp() override {
    DEMIX_SKIP_WITHOUT_MODELS();
    // This runs once per test inside one process, so binding the same library again has to
    // succeed. A test that bound a different library would break the tests after it.
    auto bound = onnx_core::identity::bind_exact_runtime(demix_test::runtime());
    ASSERT_TRUE(bound.has_value()) << bound.error().fmt();
  }
};

// The identity model returns each window as the drums row, so the stem is
// the input again, but for the first frame, whose only weight is 0.
void expect_identity_stem(const demix_core::SeparatedStem& stem, const pcm_core::AudioBuffer& input,
                          std::uint64_t frames, std::uint64_t covered) {
  // A failed ASSERT in this void helper returns from the helper alone. The calling test carries
  // on, so a loop over several cases still runs its later cases.
  ASSERT_EQ(stem.audio.layout, pcm_core::ChannelLayout::stereo());
  ASSERT_EQ(stem.audio.sample_rate, 44100u);
  ASSERT_FALSE(stem.audio.planar);
  // Two samples per frame. The size is checked before the loop because the loop indexes up to 2 *
  // frames - 1.
  ASSERT_EQ(stem.audio.samples.size(), 2 * frames);
  for (std::uint64_t f = 0; f < frames; ++f) {
    for (std::uint64_t ch = 0; ch < 2; ++ch) {
      const float got = stem.audio.samples[2 * f + ch];
      // Planar input holds the whole left channel and then the whole right one, while the stem is
      // always interleaved. With 5000 frames, the right sample of frame 3 is input.samples[5003]
      // when planar and input.samples[7] when interleaved.
      const float x = input.planar ? input.samples[ch * frames + f] : input.samples[2 * f + ch];
      // These frames have a summed weight of 0 and a summed signal of 0. Normalisation divides by
      // a floor of 1e-8 instead of 0, so the result is exactly 0 and no tolerance is needed.
      if (f == 0 || f >= covered) {
        ASSERT_EQ(got, 0.0F) << "frame " << f;
      } else {
        // Weighting, adding and dividing again rounds in float, so covered frames come back close
        // to the input but not bit for bit.
        ASSERT_NEAR(got, x, 1e-6F) << "frame " << f << " channel " << ch;
      }
    }
  }
}

// Collects the (window, windows) pairs in the order they were reported. Both optionals are read
// unchecked, so this relies on every Separating report carrying both numbers.
std::vector<std::pair<std::uint64_t, std::uint64_t>> window_numbers(const Recorder& r) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const auto& p : r.of_stage(SeparationStage::Separating)) out.emplace_back(*p.window, *p.windows);
  return out;
}

TEST_F(DemixSeparation, WindowCountsAroundOneWindow) {
  // The count is the number of hops needed to reach the end of the input, rounded up: 171990
  // frames need one window, 171991 need two. A full segment still needs two, since a second window
  // starts at 171990, inside the input.
  const struct {
    std::uint64_t frames;
    std::uint64_t windows;
  } cases[] = {
      {1000, 1}, {kHop, 1}, {kHop + 1, 2}, {kSegment, 2}, {kSegment + 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    const auto input = demix_test::stereo_input(c.frames);
    Recorder recorder;
    auto result = run_request(demix_test::request_for(model("identity_stems.onnx")), input,
                              demix_test::engine_context(&recorder));
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
    // Window numbers in reports start at 1, so the last report reads n of n.
    for (std::uint64_t i = 1; i <= c.windows; ++i) expected.emplace_back(i, c.windows);
    EXPECT_EQ(window_numbers(recorder), expected);
    const auto windows = recorder.of_stage(SeparationStage::Separating);
    // Separating covers the range from 0.40 to 0.86, and window i of n reports 0.40 + 0.46 * i / n
    // once it is done. The last window therefore ends at 0.86 whatever the count.
    EXPECT_FLOAT_EQ(windows.back().fraction, 0.86F);
    if (c.windows == 3) {
      // With three windows the steps are about 0.553, 0.707 and 0.86.
      EXPECT_FLOAT_EQ(windows[0].fraction, 0.40F + 0.46F / 3.0F);
      EXPECT_FLOAT_EQ(windows[1].fraction, 0.40F + 0.92F / 3.0F);
    }
    ASSERT_EQ(result->stems.size(), 1u);
    EXPECT_TRUE(result->stems[0].kind.is(demix_core::StemKind::Known::Drums));
    // Confidence is loudness relative to the loudest stem, so a single stem that isn't silent
    // scores 1.
    EXPECT_EQ(result->stems[0].confidence, 1.0F);
    expect_identity_stem(result->stems[0], input, c.frames, c.frames);
  }
}

TEST_F(DemixSeparation, ReportsAndResultOfOneCall) {
  // Planar input here, so the helper also proves that the two channels were not mixed up on the
  // way to the interleaved stem.
  const auto input = demix_test::stereo_input(5000, /*planar=*/true);
  Recorder recorder;
  auto request = demix_test::request_for(model("identity_stems.onnx"));
  auto result = run_request(request, input, demix_test::engine_context(&recorder));
  ASSERT_TRUE(result.has_value()) << result.error().fmt();
  // The full report list in order, compared exactly. The window fraction is written as the sum
  // 0.40F + 0.46F because the float sum need not have the same bits as the literal 0.86F. Stages
  // other than Separating carry no window numbers.
  const std::vector<SeparationProgress> expected = {
      {std::nullopt, std::nullopt, 0.22F, SeparationStage::VerifyingModel},
      {std::nullopt, std::nullopt, 0.28F, SeparationStage::VerifyingModel},
      {std::nullopt, std::nullopt, 0.30F, SeparationStage::LoadingModel},
      {std::nullopt, std::nullopt, 0.38F, SeparationStage::LoadingModel},
      {1, 1, 0.40F + 0.46F, SeparationStage::Separating},
      {std::nullopt, std::nullopt, 0.90F, SeparationStage::Finalizing},
      {std::nullopt, std::nullopt, 1.0F, SeparationStage::Finished},
  };
  EXPECT_EQ(recorder.reports(), expected);
  EXPECT_EQ(result->backend, "htdemucs_ort_v1");
  EXPECT_EQ(result->model_name, "htdemucs_ft_drums");
  EXPECT_EQ(result->model_id, "htdemucs-ft-drums");
  // The result repeats the digest the request asked for, which ties the stem to the model that was
  // verified.
  EXPECT_EQ(result->model_sha256, request.expected_sha256);
  EXPECT_EQ(result->input_sample_rate, 44100u);
  EXPECT_EQ(result->model_sample_rate, 44100u);
  expect_identity_stem(result->stems[0], input, 5000, 5000);
}

// Zero frames give zero windows, yet the call succeeds and still reports its closing stages. The
// caller gets one stem with no samples, and its confidence is 0 because there is no loudness to
// rate.
TEST_F(DemixSeparation, EmptyInputRunsNoWindow) {
  Recorder recorder;
  auto result = run_request(demix_test::request_for(model("identity_stems.onnx")), demix_test::stereo_input(0),
                            demix_test::engine_context(&recorder));
  ASSERT_TRUE(result.has_value()) << result.error().fmt();
  EXPECT_TRUE(recorder.of_stage(SeparationStage::Separating).empty());
  EXPECT_EQ(recorder.of_stage(SeparationStage::Finalizing).size(), 1u);
  EXPECT_EQ(recorder.of_stage(SeparationStage::Finished).size(), 1u);
  ASSERT_EQ(result->stems.size(), 1u);
  EXPECT_TRUE(result->stems[0].audio.samples.empty());
  EXPECT_EQ(result->stems[0].confidence, 0.0F);
}

TEST_F(DemixSeparation, HopModes) {
  // A quarter hop (and any unknown mode) gives four windows over one segment.
  const auto input = demix_test::stereo_input(kSegment);
  // A quarter of the segment is 85995 frames, so the windows start at 0, 85995, 171990 and 257985.
  // The value 7 checks that an unknown mode falls back to the same hop rather than failing.
  for (const std::uint8_t mode : {std::uint8_t{2}, std::uint8_t{7}}) {
    Recorder recorder;
    auto context = demix_test::engine_context(&recorder);
    context.hop_mode = static_cast<demix_core::HopMode>(mode);
    auto result = run_request(demix_test::request_for(model("identity_stems.onnx")), input, context);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    EXPECT_EQ(window_numbers(recorder).size(), 4u) << int{mode};
  }
  // The request's own hop of 257985 frames: two windows.
  Recorder recorder;
  auto context = demix_test::engine_context(&recorder);
  // The hop of 257985 is three quarters of the segment, so the second window starts where the
  // first begins to fade out. Frame 343979 has weight 0 in the first window, but it is frame 85994
  // of the second, where the weight is 1. That is why the whole input can be expected back, up to
  // its last frame.
  context.hop_mode = demix_core::HopMode::RequestHop;
  auto result = run_request(demix_test::request_for(model("identity_stems.onnx")), input, context);
  ASSERT_TRUE(result.has_value()) << result.error().fmt();
  EXPECT_EQ(window_numbers(recorder).size(), 2u);
  expect_identity_stem(result->stems[0], input, kSegment, kSegment);
}

TEST_F(DemixSeparation, ShortOutputCoversOnlyItsFrames) {
  // The model hands back 1000 frames per window: the rest of the window is
  // covered by nothing and comes out as 0.
  const auto input = demix_test::stereo_input(2000);
  // 2000 frames fit in a single window, so no later window can fill the gap that the short output
  // leaves from frame 1000 on.
  auto result = run_request(demix_test::request_for(model("short_stems.onnx")), input, demix_test::engine_context());
  ASSERT_TRUE(result.has_value()) << result.error().fmt();
  expect_identity_stem(result->stems[0], input, 2000, 1000);
}

TEST_F(DemixSeparation, InputAndOutputNameFallbacks) {
  const auto input = demix_test::stereo_input(3000);
  // "audio" in, "separated" [1, 1, 2, T] out: the first of each is used.
  auto renamed = run_request(demix_test::request_for(model("renamed_io.onnx")), input, demix_test::engine_context());
  ASSERT_TRUE(renamed.has_value()) << renamed.error().fmt();
  expect_identity_stem(renamed->stems[0], input, 3000, 3000);
  // "stems" is preferred even when another output comes first.
  auto second = run_request(demix_test::request_for(model("stems_second.onnx")), input, demix_test::engine_context());
  ASSERT_TRUE(second.has_value()) << second.error().fmt();
  expect_identity_stem(second->stems[0], input, 3000, 3000);
  // A one-stem output lacks the bass row.
  auto bass = demix_test::request_for(model("renamed_io.onnx"));
  // Row 1 is a legal choice among the four declared stems, so the request itself is accepted. The
  // refusal comes after the run, when the actual output turns out to hold one row.
  bass.target_row = 1;
  EXPECT_EQ(run_request(bass, input, demix_test::engine_context()).error().fmt(),
            "inference failed: HTDemucs output has 1 stems, but the selected specialist row is missing");
}

TEST_F(DemixSeparation, OutputCheckFailures) {
  const auto input = demix_test::stereo_input(100);
  // The reported shape has three dimensions. Without a stem dimension no row can be picked, so the
  // output is refused instead of being read with the wrong layout.
  EXPECT_EQ(run_request(demix_test::request_for(model("wrong_shape.onnx")), input, demix_test::engine_context())
                .error()
                .fmt(),
            "inference failed: unexpected HTDemucs output shape: [1, 2, 343980]");
  auto outside = demix_test::request_for(model("identity_stems.onnx"));
  // Rows count from 0, so 4 is the first value past the four declared stems. This limit has its
  // own text, different from the one for an output with too few rows.
  outside.target_row = 4;
  EXPECT_EQ(run_request(outside, input, demix_test::engine_context()).error().fmt(),
            "inference failed: HTDemucs specialist target row 4 is outside 4 declared stems");
  auto mismatch = demix_test::request_for(model("identity_stems.onnx"));
  mismatch.expected_sha256 = std::string(64, '0');
  EXPECT_EQ(run_request(mismatch, input, demix_test::engine_context()).error().fmt(),
            "inference failed: model checksum mismatch: " + model("identity_stems.onnx").string());
  // Without verification the same model runs.
  mismatch.verify = false;
  EXPECT_TRUE(run_request(mismatch, input, demix_test::engine_context()).has_value());
  // Only two-channel input can be windowed.
  const pcm_core::AudioBuffer mono{pcm_core::ChannelLayout::mono(), std::vector<float>(100), 44100, false};
  // The mono buffer has the model's own sample rate, which leaves the channel layout as the reason
  // for the refusal.
  EXPECT_EQ(run_request(demix_test::request_for(model("identity_stems.onnx")), mono, demix_test::engine_context())
                .error()
                .fmt(),
            "unsupported channel layout: HTDemucs requires stereo input");
}

TEST_F(DemixSeparation, PackedModelRunsWithThePlainDigest) {
  TempDir dir;
  const fs::path packed = dir / "htdemucs_ft_drums.onnx";
  // The 4 is the stride used for packing. The file on disk then differs from the plain model, so
  // this run passes only if the model is unpacked before it is loaded.
  onnx_test::write_file(packed, onnx_test::pack(onnx_test::read_file(model("identity_stems.onnx")), 4));
  auto request = demix_test::request_for(packed);
  // A packed file is judged by the digest of the model inside it, so the expected value comes from
  // the plain file. The digest of the packed bytes would be refused as a mismatch.
  request.expected_sha256 = demix_test::digest_of(model("identity_stems.onnx"));
  const auto input = demix_test::stereo_input(4000);
  auto result = run_request(request, input, demix_test::engine_context());
  ASSERT_TRUE(result.has_value()) << result.error().fmt();
  expect_identity_stem(result->stems[0], input, 4000, 4000);
}

// Processor time of the whole process, summed over its threads. The main thread can thus see work
// done on the worker and on the library's own threads, while time spent asleep adds nothing.
double process_cpu_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

TEST_F(DemixSeparation, CancelDuringARunTerminatesIt) {
  // The slow model loops for about a minute of processor time per window.
  sync_core::CancellationToken token;
  Recorder recorder;
  // Set from the reporting thread and polled by the main thread, hence atomic.
  std::atomic<bool> loaded{false};
  // The callback is installed before the worker starts, so no report can be missed and nothing
  // changes it while the worker uses it.
  recorder.on_report = [&](const SeparationProgress& p) {
    // Loading reports twice, 0.30 at its start and 0.38 at its end. The test waits for the second,
    // because a cancel during loading would test another path.
    if (p.stage == SeparationStage::LoadingModel && p.fraction == 0.38F) loaded.store(true);
  };
  const auto input = demix_test::stereo_input(1000);
  const auto request = demix_test::request_for(model("slow_chain.onnx"));
  const SeparationContext context = demix_test::engine_context(&recorder, token);
  // Both waiting loops also watch this flag, so a run that fails early ends the test with a failed
  // check instead of a hang.
  std::atomic<bool> finished{false};
  // Written by the worker and read after join, which orders the two accesses, so it needs no lock.
  std::optional<std::expected<demix_core::SeparationResult, SeparationError>> result;
  std::thread worker([&] {
    result = run_request(request, input, context);
    finished.store(true);
  });
  while (!finished.load() && !loaded.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Wait until the run burns processor time inside the library.
  const double cpu_at_load = process_cpu_seconds();
  // A window needs far more than 0.3 seconds of processor time, so after this much the run is well
  // under way and far from done. A wait on the clock alone could end before a busy machine had
  // started the run.
  while (!finished.load() && process_cpu_seconds() - cpu_at_load < 0.3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  token.cancel();
  worker.join();
  // This asks whether the worker stored a result at all. The next check looks inside that result
  // for success or failure.
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value()) << "the slow run finished before the cancel";
  EXPECT_EQ(result->error(), SeparationError::cancelled());
  // No report after the cancel: the window's report never came.
  EXPECT_TRUE(recorder.of_stage(SeparationStage::Separating).empty());
  // The 0.38 that ended loading has to be the last report, so neither a window nor a closing stage
  // was announced after the cancel.
  EXPECT_EQ(recorder.reports().back().fraction, 0.38F);
}

TEST_F(DemixSeparation, RunWindowReportsATerminatedRunAsCancelled) {
  sync_core::CancellationToken token;
  // The context shares its cancel state with the local token, so the cancel further down reaches
  // the session opened here.
  const SeparationContext context = demix_test::engine_context(nullptr, token);
  auto session = demix_core::session::open_model(model("identity_stems.onnx"), context);
  ASSERT_TRUE(session.has_value()) << session.error().fmt();
  EXPECT_EQ(session->input_name, "mix");
  EXPECT_EQ(session->output_name, "stems");
  // The session holds the callback registration, so cancelling can reach a run for as long as the
  // session lives.
  ASSERT_TRUE(session->registration.has_value());
  // Planar input of 64 frames: 64 left samples followed by 64 right ones. The session takes this
  // length although it is far below a full segment, which keeps the test quick.
  std::vector<float> planar(2 * 64, 0.5F);
  bool stepped = false;
  // run_window calls this step after the model has run and its output shape has been accepted. The
  // count of 10 is passed through unchanged and is separate from the 64 frames of the output; it
  // tells the step how many of them to use.
  const demix_core::session::AccumulateStep step = [&](const demix_core::output::Stems& out, std::uint64_t count) {
    stepped = true;
    EXPECT_EQ(out.stems, 4u);
    EXPECT_EQ(out.frames, 64u);
    EXPECT_EQ(count, 10u);
    return std::expected<void, SeparationError>();
  };
  ASSERT_TRUE(demix_core::session::run_window(*session, planar, 64, 10, context, step).has_value());
  EXPECT_TRUE(stepped);
  // The cancel callback sets the terminate flag: the next run fails inside
  // the library and reads as Cancelled.
  token.cancel();
  // Cleared so that the check below proves the second call never reached the step.
  stepped = false;
  EXPECT_EQ(demix_core::session::run_window(*session, planar, 64, 10, context, step).error(),
            SeparationError::cancelled());
  EXPECT_FALSE(stepped);
  // It was the flag on the shared run options that stopped it.
  onnx_core::Value tensor = *onnx_core::Value::tensor_f32(planar, std::vector<std::int64_t>{1, 2, 64});
  const std::vector<std::string> in = {"mix"};
  const std::vector<std::string> out = {"stems"};
  const onnx_core::Value* values[] = {&tensor};
  // Calls the library session directly with the same run options, past run_window and its mapping
  // to Cancelled. The library's own message then shows that the flag was still set.
  auto direct = session->session.run(session->run_options.get(), in, values, out);
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(direct.error(), "Exiting due to terminate flag being set to true.");
  // Opening with a cancelled token fails after loading.
  EXPECT_EQ(demix_core::session::open_model(model("identity_stems.onnx"), context).error(),
            SeparationError::cancelled());
  // Without a token nothing is registered.
  auto plain = demix_core::session::open_model(model("identity_stems.onnx"), SeparationContext{});
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->registration.has_value());
}

TEST_F(DemixSeparation, ALateCancelFindsNothingToTerminate) {
  sync_core::CancellationToken token;
  // Declared outside the block so that it outlives the session. Being weak, it does not keep the
  // run options alive itself.
  std::weak_ptr<onnx_core::RunOptions> options;
  {
    auto session = demix_core::session::open_model(model("identity_stems.onnx"), demix_test::engine_context(nullptr, token));
    ASSERT_TRUE(session.has_value()) << session.error().fmt();
    options = session->run_options;
  }
  // The session was the last owner. Had the registration or its callback kept a strong reference,
  // the options would still be alive here.
  EXPECT_TRUE(options.expired());
  token.cancel();  // the registration is gone with the session
  // Calls the callback's function by hand with an expired pointer, as if a cancel had arrived too
  // late. It must notice that the options are gone and do nothing.
  demix_core::session::terminate_on_cancel(options);
}

TEST_F(DemixSeparation, RuntimeBesideTheModel) {
  TempDir dir;
  // The model sits two folders deep, so the search has several ancestors to walk through inside
  // the temporary folder.
  fs::create_directories(dir / "install/models");
  const fs::path m = dir / "install/models/htdemucs_ft_drums.onnx";
  fs::copy_file(model("identity_stems.onnx"), m);
  auto request = demix_test::request_for(m);
  // A null runtime in the request makes the call look for a library near the model. It does so
  // even though the fixture has already bound one.
  request.runtime = nullptr;
  const auto input = demix_test::stereo_input(100);
  // Nothing beside it: the not-found text names every candidate, nearest first.
  auto missing = run_request(request, input, demix_test::engine_context());
  ASSERT_FALSE(missing.has_value());
  const std::string text = missing.error().fmt();
  const std::string first = "inference failed: model runtime unavailable: ONNX Runtime binary was not found. Searched: " +
                            (dir / "install/models/Frameworks/linux-x64/libonnxruntime.so").string() + ", ";
  // rfind with position 0 can match at the very start and nowhere else, so this is a test that the
  // text begins with the nearest candidate.
  EXPECT_EQ(text.rfind(first, 0), 0u) << text;
  for (const char* folder : {"install/models/models/onnxruntime", "install/models/onnxruntime", "install/Frameworks",
                             "install/onnxruntime", "Frameworks"}) {
    EXPECT_NE(text.find((dir / folder / "libonnxruntime.so").string()), std::string::npos) << folder;
  }
  // The folder beside the model has to be listed before the one a level up, because the order of
  // the list is the order of preference.
  EXPECT_LT(text.find((dir / "install/models/onnxruntime").string()), text.find((dir / "install/Frameworks").string()));
  // A link to the pinned library in an ancestor's onnxruntime folder binds
  // that same library.
  fs::create_directories(dir / "install/onnxruntime");
  fs::create_symlink(demix_test::runtime().path, dir / "install/onnxruntime/libonnxruntime.so");
  EXPECT_TRUE(demix_core::splitter::bind_runtime_near_model(m).has_value());
  // The same request failed before the link existed. It succeeds now, so a failed search leaves
  // nothing behind that blocks a later one.
  auto found = run_request(request, input, demix_test::engine_context());
  ASSERT_TRUE(found.has_value()) << found.error().fmt();
}

// Uses no fixture, since each case is refused before a model is opened or a runtime is needed.
TEST(DemixSpecialist, ChecksBeforeTheModel) {
  using demix_core::SpecialistKind;
  using demix_core::SpecialistModel;
  const fs::path none = "/nonexistent/htdemucs_ft_drums.onnx";
  const SpecialistModel drums = SpecialistModel{}.with_model_path(none);
  auto stereo48 = demix_test::stereo_input(10, false, 48000);
  pcm_core::AudioBuffer mono{pcm_core::ChannelLayout::mono(), std::vector<float>(10), 44100, false};
  pcm_core::AudioBuffer multi3{pcm_core::ChannelLayout::multi(3), std::vector<float>(30), 44100, false};
  // Two channels, but not tagged as stereo. It gets past the layout check and fails later on the
  // missing file, so the number of channels decides and not the tag.
  pcm_core::AudioBuffer multi2{pcm_core::ChannelLayout::multi(2), std::vector<float>(20), 44100, false};
  const auto stereo = demix_test::stereo_input(10);
  sync_core::CancellationToken cancelled;
  cancelled.cancel();
  auto other_mode = demix_test::engine_context();
  other_mode.mode = static_cast<demix_core::SeparationMode>(0);
  SpecialistModel unknown = drums;
  // With this kind the call answers with a general model-not-found text, although a model path is
  // set.
  unknown.kind = static_cast<SpecialistKind>(2);
  // The cases also fix the order of the checks. The wrong mode comes with a 48000 Hz input and the
  // mode is what gets reported; the wrong rate and layout come with a missing file, and the file
  // is not mentioned.
  const struct {
    SpecialistModel model;
    const pcm_core::AudioBuffer* input;
    SeparationContext context;
    std::string text;
  } cases[] = {
      {drums, &stereo, demix_test::engine_context(nullptr, cancelled), "operation cancelled"},
      {drums, &stereo48, other_mode, "invalid input: specialist backend requires FourStem mode"},
      {drums, &stereo48, demix_test::engine_context(), "unsupported sample rate: 48000"},
      {drums, &mono, demix_test::engine_context(), "unsupported channel layout: HTDemucs requires stereo input"},
      {drums, &multi3, demix_test::engine_context(), "unsupported channel layout: HTDemucs requires stereo input"},
      {unknown, &stereo, demix_test::engine_context(), "model not found: htdemucs_ort_v1 requires a local ONNX model"},
      {SpecialistModel{}, &stereo, demix_test::engine_context(),
       "model not found: htdemucs_ft_drums requires an explicit local ONNX model"},
      {SpecialistModel{}.with_model_path(none).with_runtime({}), &multi2, demix_test::engine_context(),
       "inference failed: model file does not exist: /nonexistent/htdemucs_ft_drums.onnx"},
  };
  for (const auto& c : cases) {
    auto r = demix_core::specialist::separate(c.model, *c.input, c.context);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().fmt(), c.text);
  }
}

// The specialist entry point takes no digest from its caller. The file exists and gets past the
// earlier checks, then fails because its content does not match the digest built in for the drums
// kind.
TEST_F(DemixSeparation, SpecialistVerifiesAgainstTheBuiltInDigest) {
  // The generated model is not the installed drums model.
  const auto r = demix_core::specialist::separate(
      demix_core::SpecialistModel{}.with_model_path(model("identity_stems.onnx")).with_runtime(demix_test::runtime()),
      demix_test::stereo_input(10), demix_test::engine_context());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().fmt(), "inference failed: model checksum mismatch: " + model("identity_stems.onnx").string());
  // 64 hex characters are the 32 bytes of a SHA-256 digest. A constant of any other length could
  // never match.
  EXPECT_EQ(demix_core::specialist::expected_sha256(demix_core::SpecialistKind::FtDrums).size(), 64u);
  EXPECT_EQ(demix_core::specialist::expected_sha256(demix_core::SpecialistKind::FtBass).size(), 64u);
}

}  // namespace
