/*
 * Loads and runs small ONNX models on the real runtime to test session building, loading of plain
 * and packed files, tensors and termination. SetUp skips a test when the runtime or the models are
 * absent; otherwise it measures the library and binds it before any session is made. From there
 * options from session_builder go into load_session, and run_window wraps a float buffer as a
 * tensor and runs the session on it. The binding is repeated ahead of each test, so it has to
 * succeed again when several run in one process.
 */
#include "onnx_core/session.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <time.h>
#include <thread>

#include "onnx_core/identity.hpp"
#include "onnx_core/runtime.hpp"
#include "onnx_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using onnx_core::ExecutionProvider;
using onnx_core::GraphOptimization;
using onnx_core::load_session;
using onnx_core::RunOptions;
using onnx_core::Session;
using onnx_core::session_builder;
using onnx_core::Value;
using onnx_test::model;
using onnx_test::TempDir;
using onnx_test::write_file;

// Text of the runtime itself, compared in full by both termination tests, so a runtime that words
// it differently fails them.
constexpr const char* kTerminated = "Exiting due to terminate flag being set to true.";

class OnnxSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onnx_test::have_runtime()) GTEST_SKIP() << "ONNX Runtime is not in .deps";
    if (!onnx_test::have_models()) GTEST_SKIP() << "test models were not generated";
    auto e = onnx_core::RuntimeExpectation::measure(onnx_test::runtime_library());
    ASSERT_TRUE(e.has_value()) << e.error().fmt();
    auto bound = onnx_core::identity::bind_exact_runtime(*e);
    ASSERT_TRUE(bound.has_value()) << bound.error().fmt();
  }

  // ASSERT macros cannot be used in a function that returns a value, so a failed load throws, and
  // GoogleTest reports the exception as a failure of the running test.
  static Session open(const fs::path& path, std::uint32_t threads = 1) {
    auto options = session_builder(threads, {});
    EXPECT_TRUE(options.has_value());
    auto session = load_session(std::move(*options), path);
    if (!session) throw std::runtime_error(session.error().fmt());
    return std::move(*session);
  }

  static std::string load_error(const fs::path& path) {
    auto session = load_session(std::move(*session_builder(1, {})), path);
    return session ? std::string("loaded") : session.error().fmt();
  }

  // Runs one [1, 2, T] window through the model's first input and output.
  static std::expected<std::vector<Value>, std::string> run_window(Session& s, std::vector<float>& planes,
                                                                   const RunOptions* options) {
    // The two channels lie one after the other in planes: 74 values make t = 37, with the second
    // channel starting at index 37.
    const std::int64_t t = static_cast<std::int64_t>(planes.size() / 2);
    const std::vector<std::int64_t> shape = {1, 2, t};
    auto input = Value::tensor_f32(planes, shape);
    if (!input) return std::unexpected(input.error());
    // Names come from the model, so the same helper works whether its input is called mix or
    // audio; at(0) throws if there is none.
    const std::vector<std::string> in = {s.input_names().value().at(0)};
    const std::vector<std::string> out = {s.output_names().value().at(0)};
    const Value* values[] = {&*input};
    return s.run(options, in, values, out);
  }
};

// Fills both channels with steps of 0.25 from -3, exact in float at the sizes used here and all
// different, so a shifted sample or swapped channel breaks an equality check. For 37 frames the
// second channel starts at 0.25 * 37 - 3 = 6.25.
std::vector<float> ramp(std::size_t frames) {
  std::vector<float> v(2 * frames);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.25f * static_cast<float>(i) - 3.0f;
  return v;
}

// Sums the time of all threads in the process, so work done by the runtime's own workers counts as
// well.
double process_cpu_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Linux lists one entry per live thread here. The count is a snapshot, so comparing two of them
// needs everything else in the process to hold still.
std::size_t thread_count() {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
  return n;
}

TEST_F(OnnxSession, NamesAndShapesOfEachModel) {
  struct Case {
    const char* file;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::vector<std::int64_t> input_shape;
    std::vector<std::int64_t> output_shape;
  };
  const Case cases[] = {
      {"identity_stems.onnx", {"mix"}, {"stems"}, {1, 2, -1}, {1, 4, 2, -1}},
      {"renamed_io.onnx", {"audio"}, {"separated", "copy"}, {1, 2, -1}, {1, 1, 2, -1}},
      {"wrong_shape.onnx", {"mix"}, {"stems"}, {1, 2, -1}, {1, 2, -1}},
      {"slow_chain.onnx", {"mix"}, {"stems"}, {1, 2, -1}, {1, 4, 2, -1}},
  };
  for (const Case& c : cases) {
    const Session s = open(model(c.file));
    EXPECT_EQ(s.input_names().value(), c.inputs) << c.file;
    EXPECT_EQ(s.output_names().value(), c.outputs) << c.file;
    EXPECT_EQ(s.input_shape(0).value(), c.input_shape) << c.file;
    EXPECT_EQ(s.output_shape(0).value(), c.output_shape) << c.file;
    EXPECT_FALSE(s.input_shape(5).has_value()) << c.file;
  }
}

TEST_F(OnnxSession, IdentityRunPutsTheInputInTheDrumsRow) {
  Session s = open(model("identity_stems.onnx"), onnx_core::session_thread_count());
  std::vector<float> planes = ramp(37);
  auto outputs = run_window(s, planes, nullptr);
  ASSERT_TRUE(outputs.has_value()) << outputs.error();
  ASSERT_EQ(outputs->size(), 1u);
  const auto view = (*outputs)[0].f32().value();
  ASSERT_EQ(view.shape, (std::vector<std::int64_t>{1, 4, 2, 37}));
  ASSERT_EQ(view.data.size(), 4u * 2u * 37u);
  for (std::size_t row = 0; row < 4; ++row) {
    for (std::size_t ch = 0; ch < 2; ++ch) {
      for (std::size_t k = 0; k < 37; ++k) {
        const float expected = row == 0 ? planes[ch * 37 + k] : 0.0f;
        // Row 0, channel 1, sample 5 is index (0 * 2 + 1) * 37 + 5 = 42, the same as in planes.
        // Row 1 starts at 74, just past the input's length, and must be zero.
        ASSERT_EQ(view.data[(row * 2 + ch) * 37 + k], expected) << row << "/" << ch << "/" << k;
      }
    }
  }
}

TEST_F(OnnxSession, WrongShapeModelRunsAndShowsItsShape) {
  Session s = open(model("wrong_shape.onnx"));
  std::vector<float> planes = ramp(100);
  auto outputs = run_window(s, planes, nullptr);
  ASSERT_TRUE(outputs.has_value()) << outputs.error();
  const auto view = (*outputs)[0].f32().value();
  // Loading and running accept an output without the stem dimension, so a caller has to look at
  // the shape before indexing by stem.
  EXPECT_EQ(view.shape, (std::vector<std::int64_t>{1, 2, 100}));
  EXPECT_EQ(std::vector<float>(view.data.begin(), view.data.end()), planes);
}

TEST_F(OnnxSession, PackedModelsAreUnpackedBeforeLoading) {
  TempDir dir;
  const auto identity = onnx_test::read_file(model("identity_stems.onnx"));
  const auto renamed = onnx_test::read_file(model("renamed_io.onnx"));
  // Only the packed sibling: found and unpacked.
  write_file(dir / "sibling.onnx.zrvm", onnx_test::pack(identity, 4, 2));
  EXPECT_EQ(open(dir / "sibling.onnx").output_names().value(), std::vector<std::string>{"stems"});
  // A ".onnx" name holding the packed form.
  write_file(dir / "named.onnx", onnx_test::pack(identity, 2));
  Session named = open(dir / "named.onnx");
  std::vector<float> planes = ramp(8);
  auto outputs = run_window(named, planes, nullptr);
  ASSERT_TRUE(outputs.has_value()) << outputs.error();
  EXPECT_EQ((*outputs)[0].f32().value().shape, (std::vector<std::int64_t>{1, 4, 2, 8}));
  // Plain and packed side by side: the plain file wins.
  write_file(dir / "both.onnx", renamed);
  write_file(dir / "both.onnx.zrvm", onnx_test::pack(identity));
  // The two files hold different models, so the input name tells which was loaded: the packed one
  // would answer mix.
  EXPECT_EQ(open(dir / "both.onnx").input_names().value(), std::vector<std::string>{"audio"});
}

TEST_F(OnnxSession, LoadFailures) {
  TempDir dir;
  EXPECT_EQ(load_error(dir / "none.onnx"),
            "model runtime unavailable: ONNX model file was not found: " + (dir / "none.onnx").string());
  const auto identity = onnx_test::read_file(model("identity_stems.onnx"));
  onnx_core::identity::Digest wrong{};
  write_file(dir / "wrong.onnx", onnx_test::pack_declaring(identity, 1, std::nullopt, wrong));
  EXPECT_EQ(load_error(dir / "wrong.onnx"),
            "model runtime unavailable: packed-model SHA-256 verification failed");
  write_file(dir / "junk.onnx", "this is not a model");
  const std::string junk = load_error(dir / "junk.onnx");
  EXPECT_EQ(junk.rfind("model runtime unavailable: ", 0), 0u) << junk;
  EXPECT_NE(junk.find("Protobuf parsing failed"), std::string::npos) << junk;
}

TEST_F(OnnxSession, BuilderProvidersAndThreads) {
  ExecutionProvider soft{"Soft", [](onnx_core::SessionOptions&) -> std::expected<void, std::string> {
                           return std::unexpected(std::string("soft provider missing"));
                         }};
  ExecutionProvider hard = soft;
  hard.name = "Hard";
  hard.failure_is_error = true;
  const ExecutionProvider soft_list[] = {soft};
  EXPECT_TRUE(session_builder(1, soft_list).has_value());
  const ExecutionProvider hard_list[] = {soft, hard};
  // The soft failure is passed over and the hard one ends the build. Both share one callback, so
  // the message carries its text and not the provider's name.
  EXPECT_EQ(session_builder(1, hard_list).error().fmt(), "model runtime unavailable: soft provider missing");

  const std::uint32_t n = onnx_core::session_thread_count();
  EXPECT_GE(n, 1u);
  EXPECT_LE(n, 8u);

  // n intra-op threads start n - 1 workers; 0 counts as 1.
  const std::size_t before = thread_count();
  {
    const Session zero = open(model("identity_stems.onnx"), 0);
    EXPECT_EQ(thread_count(), before);
  }
  {
    // The count was taken with no session open in this test, and the block above closes its
    // session before this one begins, so leftover workers do not blur the figures. Three threads
    // give 3 - 1 = 2.
    const Session three = open(model("identity_stems.onnx"), 3);
    EXPECT_EQ(thread_count(), before + 2);
  }
  auto options = session_builder(1, {});
  EXPECT_EQ(options->set_graph_optimization_level(42).error(), "graph_optimization_level is not valid");
  EXPECT_TRUE(options->set_graph_optimization(GraphOptimization::DisableAll).has_value());
}

TEST_F(OnnxSession, TensorOverTooLittleDataIsRefused) {
  std::vector<float> data(5);
  const std::vector<std::int64_t> shape = {1, 2, 10};
  // The shape asks for 1 * 2 * 10 = 20 values and the buffer has 5; accepting it would let a run
  // read past the end.
  EXPECT_FALSE(Value::tensor_f32(data, shape).has_value());
}

TEST_F(OnnxSession, TerminateFlagFailsRunsUntilUnset) {
  Session s = open(model("identity_stems.onnx"));
  const auto options = RunOptions::create().value();
  ASSERT_TRUE(options.set_terminate().has_value());
  std::vector<float> planes = ramp(16);
  const auto stopped = run_window(s, planes, &options);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), kTerminated);
  // The flag stays set after a stopped run, so it has to be cleared before the same options can be
  // used again; the session itself remains usable.
  ASSERT_TRUE(options.unset_terminate().has_value());
  EXPECT_TRUE(run_window(s, planes, &options).has_value());
}

TEST_F(OnnxSession, TerminateStopsARunningInferenceFromAnotherThread) {
  auto builder = session_builder(onnx_core::session_thread_count(), {});
  ASSERT_TRUE(builder->set_graph_optimization(GraphOptimization::DisableAll).has_value());
  auto session = load_session(std::move(*builder), model("slow_chain.onnx"));
  ASSERT_TRUE(session.has_value()) << session.error().fmt();
  const auto options = RunOptions::create().value();
  std::vector<float> planes = ramp(64);
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  // The worker writes this without a lock; the main thread reads it after join, which orders the
  // two.
  std::expected<std::vector<Value>, std::string> result = std::unexpected(std::string("not run"));
  const double cpu_before = process_cpu_seconds();
  std::thread worker([&] {
    started.store(true);
    result = run_window(*session, planes, &options);
    finished.store(true);
  });
  // Wait until the loop is burning processor time, however loaded the machine
  // is; the whole loop takes about a minute of it.
  while (!finished.load() && (!started.load() || process_cpu_seconds() - cpu_before < 0.2)) {
    // Sleeping keeps this loop from burning the processor time it is measuring. The finished flag
    // ends the wait if the run returns early.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // EXPECT and not ASSERT: returning here would destroy a joinable std::thread, which ends the
  // whole process.
  EXPECT_TRUE(options.set_terminate().has_value());
  worker.join();
  ASSERT_FALSE(result.has_value()) << "the loop finished before the flag was set";
  // Stopped inside the running loop, not refused before it started.
  EXPECT_EQ(result.error(), std::string("Non-zero status code returned while running Loop node. "
                                        "Name:'' Status Message: ") + kTerminated);
}

}  // namespace
