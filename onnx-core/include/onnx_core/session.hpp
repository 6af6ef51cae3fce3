#pragma once
// Session options, inference sessions, run options and tensors over the
// bound ONNX Runtime. Bind the exact library (identity::bind_exact_runtime)
// before creating any of them.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "onnx_core/error.hpp"
#include "onnx_core/ort.hpp"

namespace onnx_core {

enum class GraphOptimization : int { DisableAll = 0, Basic = 1, Extended = 2, All = 99 };

class SessionOptions {
 public:
  static std::expected<SessionOptions, std::string> create();

  SessionOptions(SessionOptions&& other) noexcept;
  SessionOptions& operator=(SessionOptions&& other) noexcept;
  SessionOptions(const SessionOptions&) = delete;
  SessionOptions& operator=(const SessionOptions&) = delete;
  ~SessionOptions();

  std::expected<void, std::string> disable_mem_pattern();
  std::expected<void, std::string> disable_cpu_mem_arena();
  // The library's own CPU provider entry, with its arena off.
  std::expected<void, std::string> append_cpu_provider();
  // Counts above the largest int are clamped to it.
  std::expected<void, std::string> set_intra_op_threads(std::uint32_t n);
  std::expected<void, std::string> set_inter_op_threads(std::uint32_t n);
  std::expected<void, std::string> set_graph_optimization(GraphOptimization level);
  // Any level value, for callers that pass through a number.
  std::expected<void, std::string> set_graph_optimization_level(int level);

  ort::OrtSessionOptions* raw() const { return raw_; }

 private:
  explicit SessionOptions(ort::OrtSessionOptions* raw) : raw_(raw) {}
  ort::OrtSessionOptions* raw_ = nullptr;
};

struct ExecutionProvider {
  std::string name;
  std::function<std::expected<void, std::string>(SessionOptions&)> append;
  // When false a failed registration just leaves the provider out.
  bool failure_is_error = false;

  // The CPU provider with ONNX Runtime's CPU memory arena off.
  static ExecutionProvider cpu();
};

// min(available parallelism, 8); 1 when the parallelism is unknown.
std::uint32_t session_thread_count();

// Options for loading a model: memory pattern off, the caller's providers
// then the CPU provider, n intra-op threads (1 for 0), one inter-op thread.
std::expected<SessionOptions, ModelRuntimeError> session_builder(
    std::uint32_t intra_op_threads, std::span<const ExecutionProvider> providers);

// Run options shared by every run of a session; set_terminate may be called
// from any thread and makes a run using them stop and fail.
class RunOptions {
 public:
  static std::expected<RunOptions, std::string> create();

  RunOptions(RunOptions&& other) noexcept;
  RunOptions& operator=(RunOptions&& other) noexcept;
  RunOptions(const RunOptions&) = delete;
  RunOptions& operator=(const RunOptions&) = delete;
  ~RunOptions();

  // Any thread, also while a run uses these options; never blocks.
  std::expected<void, std::string> set_terminate() const;
  // Only between runs, on the thread that starts them.
  std::expected<void, std::string> unset_terminate() const;

  ort::OrtRunOptions* raw() const { return raw_; }

 private:
  explicit RunOptions(ort::OrtRunOptions* raw) : raw_(raw) {}
  ort::OrtRunOptions* raw_ = nullptr;
};

// A borrowed view of an f32 tensor; valid while its value lives.
struct TensorF32View {
  std::vector<std::int64_t> shape;
  std::span<const float> data;
};

class Value {
 public:
  // A tensor over the caller's buffer, which must outlive the value.
  static std::expected<Value, std::string> tensor_f32(std::span<float> data,
                                                      std::span<const std::int64_t> shape);

  Value(Value&& other) noexcept;
  Value& operator=(Value&& other) noexcept;
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  ~Value();

  // Shape and data when the value is an f32 tensor.
  std::expected<TensorF32View, std::string> f32() const;

  ort::OrtValue* raw() const { return raw_; }

 private:
  friend class Session;
  explicit Value(ort::OrtValue* raw) : raw_(raw) {}
  ort::OrtValue* raw_ = nullptr;
};

class Session {
 public:
  Session(Session&& other) noexcept;
  Session& operator=(Session&& other) noexcept;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  std::expected<std::vector<std::string>, std::string> input_names() const;
  std::expected<std::vector<std::string>, std::string> output_names() const;
  // Declared tensor shapes; a symbolic dimension reads as -1.
  std::expected<std::vector<std::int64_t>, std::string> input_shape(std::size_t index) const;
  std::expected<std::vector<std::int64_t>, std::string> output_shape(std::size_t index) const;

  // One inference. run_options may be null. Returns one value per output name.
  // Blocks the calling thread; set_terminate on the options, from any thread, ends it early.
  std::expected<std::vector<Value>, std::string> run(const RunOptions* run_options,
                                                     std::span<const std::string> input_names,
                                                     std::span<const Value* const> inputs,
                                                     std::span<const std::string> output_names);

  ort::OrtSession* raw() const { return raw_; }

 private:
  friend std::expected<Session, ModelRuntimeError> load_session(SessionOptions,
                                                                const std::filesystem::path&);
  explicit Session(ort::OrtSession* raw) : raw_(raw) {}
  ort::OrtSession* raw_ = nullptr;
};

// Loads a plain model by path, or a packed one (at the path, or beside it as
// path.zrvm) from memory after unpacking. The options are consumed.
std::expected<Session, ModelRuntimeError> load_session(SessionOptions options,
                                                       const std::filesystem::path& model);

}  // namespace onnx_core
