/*
 * Wraps the ONNX Runtime C interface in move-only owners for options, values and sessions, and
 * turns its status pointers into std::expected errors. The exact library must be bound first,
 * because everything here goes through the function table that ort::api() returns. The usual path
 * is to build session options, give them to the loader together with a model path, wrap caller
 * buffers as input tensors, run, and read the outputs as float views. A non-null status means
 * failure and must go through check once, which fetches its message and releases it. Each wrapper
 * releases its handle in its destructor, and a moved-from wrapper holds null.
 */
#include "onnx_core/session.hpp"

#include <sched.h>

#include <algorithm>
#include <climits>
#include <thread>

#include "base_core/paths.hpp"
#include "base_core/text.hpp"
#include "onnx_core/packed.hpp"
#include "ort_api.hpp"

namespace onnx_core {

namespace {

using base_core::text::fill;
namespace paths = base_core::paths;
using ort::Api;
using ort::OrtStatus;

const std::string kNotLoaded = "ONNX Runtime is not loaded; bind the exact library first";

// Empty on success, else the library's message (the status is released).
std::string check(const Api& a, OrtStatus* status) { return ort::take_status(a, status); }

// The pointer, not the text, decides between success and failure, so a failure with an empty
// message is still reported as one.
std::expected<void, std::string> as_result(const Api* a, OrtStatus* status) {
  std::string text = check(*a, status);
  if (status != nullptr) return std::unexpected(std::move(text));
  return {};
}

// The library takes a signed int, so 3000000000 becomes 2147483647 instead of turning negative in
// the cast.
int clamp_threads(std::uint32_t n) {
  return static_cast<int>(std::min<std::uint32_t>(n, static_cast<std::uint32_t>(INT_MAX)));
}

using NameFn = OrtStatus* (*)(const ort::OrtSession*, std::size_t, ort::OrtAllocator*, char**);
using CountFn = OrtStatus* (*)(const ort::OrtSession*, std::size_t*);
using TypeInfoFn = OrtStatus* (*)(const ort::OrtSession*, std::size_t, ort::OrtTypeInfo**);

// Serves inputs and outputs alike: the caller passes the matching count and name functions from
// the table. An error at one index drops the names gathered so far.
std::expected<std::vector<std::string>, std::string> names_of(const ort::OrtSession* session,
                                                             CountFn count_fn, NameFn name_fn) {
  const Api* a = ort::api();
  if (a == nullptr) return std::unexpected(kNotLoaded);
  std::size_t count = 0;
  if (OrtStatus* st = count_fn(session, &count); st != nullptr) {
    return std::unexpected(check(*a, st));
  }
  ort::OrtAllocator* allocator = nullptr;
  if (OrtStatus* st = a->GetAllocatorWithDefaultOptions(&allocator); st != nullptr) {
    return std::unexpected(check(*a, st));
  }
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char* name = nullptr;
    if (OrtStatus* st = name_fn(session, i, allocator, &name); st != nullptr) {
      return std::unexpected(check(*a, st));
    }
    // Copied before the library's string is freed below. A missing name becomes "" so that
    // positions still match the session's indices.
    names.emplace_back(name != nullptr ? name : "");
    // The string came from this allocator and must go back to it. A failed free is ignored, but
    // check still releases its status.
    if (name != nullptr) check(*a, a->AllocatorFree(allocator, name));
  }
  return names;
}

// Borrows info, which the caller releases. A scalar has rank 0 and gives an empty list, which is
// not an error.
std::expected<std::vector<std::int64_t>, std::string> dimensions_of(
    const Api& a, const ort::OrtTensorTypeAndShapeInfo* info) {
  std::size_t rank = 0;
  if (OrtStatus* st = a.GetDimensionsCount(info, &rank); st != nullptr) {
    return std::unexpected(check(a, st));
  }
  std::vector<std::int64_t> dims(rank);
  if (OrtStatus* st = a.GetDimensions(info, dims.data(), rank); st != nullptr) {
    return std::unexpected(check(a, st));
  }
  return dims;
}

// The dimensions are the model's declared ones, so one that is open until run time shows up as -1.
std::expected<std::vector<std::int64_t>, std::string> shape_of(const ort::OrtSession* session,
                                                              std::size_t index,
                                                              TypeInfoFn type_fn,
                                                              std::string_view what) {
  const Api* a = ort::api();
  if (a == nullptr) return std::unexpected(kNotLoaded);
  ort::OrtTypeInfo* type_info = nullptr;
  if (OrtStatus* st = type_fn(session, index, &type_info); st != nullptr) {
    return std::unexpected(check(*a, st));
  }
  // Frees the type info on each return below, including the last, where the dimensions have been
  // copied out by then.
  struct Release {
    const Api* a;
    ort::OrtTypeInfo* p;
    ~Release() { a->ReleaseTypeInfo(p); }
  } release{a, type_info};
  // Points into type_info, so it is not released separately and must not be used after it.
  const ort::OrtTensorTypeAndShapeInfo* info = nullptr;
  if (OrtStatus* st = a->CastTypeInfoToTensorInfo(type_info, &info); st != nullptr) {
    return std::unexpected(check(*a, st));
  }
  if (info == nullptr) return std::unexpected(fill("{} {} is not a tensor", what, index));
  return dimensions_of(*a, info);
}

// Counts the processors this thread may run on, not those installed: a process pinned to 2 of 16
// gets 2. The fallback may return 0, which session_thread_count handles.
unsigned available_parallelism() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::thread::hardware_concurrency();
}

}  // namespace

// ---- SessionOptions

std::expected<SessionOptions, std::string> SessionOptions::create() {
  const Api* a = ort::api();
  if (a == nullptr) return std::unexpected(kNotLoaded);
  ort::OrtSessionOptions* raw = nullptr;
  if (OrtStatus* st = a->CreateSessionOptions(&raw); st != nullptr) {
    return std::unexpected(check(*a, st));
  }
  return SessionOptions(raw);
}

SessionOptions::SessionOptions(SessionOptions&& other) noexcept
    : raw_(std::exchange(other.raw_, nullptr)) {}

// The old handle moves into a local, which releases it at the end of the block, after the new one
// is in place. Without the self test, assigning an object to itself would release its handle and
// leave it empty. The other wrappers assign in the same way.
SessionOptions& SessionOptions::operator=(SessionOptions&& other) noexcept {
  if (this != &other) {
    SessionOptions old(std::move(*this));
    raw_ = std::exchange(other.raw_, nullptr);
  }
  return *this;
}

SessionOptions::~SessionOptions() {
  if (raw_ != nullptr) ort::api()->ReleaseSessionOptions(raw_);
}

// Unlike create, the setters do not test the table for null: they are meant for options that
// create has returned, and it fails when no library is loaded.
std::expected<void, std::string> SessionOptions::disable_mem_pattern() {
  const Api* a = ort::api();
  return as_result(a, a->DisableMemPattern(raw_));
}

std::expected<void, std::string> SessionOptions::disable_cpu_mem_arena() {
  const Api* a = ort::api();
  return as_result(a, a->DisableCpuMemArena(raw_));
}

std::expected<void, std::string> SessionOptions::append_cpu_provider() {
  const Api* a = ort::api();
  // This entry can be absent from a loaded library, so it is tested before the call.
  if (a->AppendExecutionProvider_CPU == nullptr) {
    return std::unexpected(std::string("the library exports no CPU execution provider entry"));
  }
  // The 0 turns the provider's memory arena off, in line with disable_cpu_mem_arena.
  return as_result(a, a->AppendExecutionProvider_CPU(raw_, 0));
}

std::expected<void, std::string> SessionOptions::set_intra_op_threads(std::uint32_t n) {
  const Api* a = ort::api();
  return as_result(a, a->SetIntraOpNumThreads(raw_, clamp_threads(n)));
}

std::expected<void, std::string> SessionOptions::set_inter_op_threads(std::uint32_t n) {
  const Api* a = ort::api();
  return as_result(a, a->SetInterOpNumThreads(raw_, clamp_threads(n)));
}

// The enumerator's number goes to the library unchanged, so the enumeration must keep the
// library's own level values.
std::expected<void, std::string> SessionOptions::set_graph_optimization(GraphOptimization level) {
  return set_graph_optimization_level(static_cast<int>(level));
}

std::expected<void, std::string> SessionOptions::set_graph_optimization_level(int level) {
  const Api* a = ort::api();
  return as_result(a, a->SetSessionGraphOptimizationLevel(raw_, level));
}

// Turns the arena off before adding the provider; if that fails, the provider is not added and the
// error goes to session_builder.
ExecutionProvider ExecutionProvider::cpu() {
  ExecutionProvider p;
  p.name = "CPUExecutionProvider";
  p.append = [](SessionOptions& options) -> std::expected<void, std::string> {
    if (auto off = options.disable_cpu_mem_arena(); !off) return off;
    return options.append_cpu_provider();
  };
  return p;
}

// Between 1 and 8: 16 processors give 8, 4 give 4, and an unknown count of 0 gives 1. The caller
// passes the result to session_builder, which does not ask for it itself.
std::uint32_t session_thread_count() {
  const unsigned n = available_parallelism();
  if (n == 0) return 1;
  return std::min<std::uint32_t>(n, 8);
}

// Adds the caller's providers in their order and the CPU last, since the library prefers providers
// added earlier and the CPU should take what the others leave. The optimization level is not set
// here, so the library's default holds unless the caller changes it on the result.
std::expected<SessionOptions, ModelRuntimeError> session_builder(
    std::uint32_t intra_op_threads, std::span<const ExecutionProvider> providers) {
  auto fail = [](std::string text) {
    return std::unexpected(ModelRuntimeError::unavailable(std::move(text)));
  };
  std::vector<const ExecutionProvider*> list;
  list.reserve(providers.size() + 1);
  for (const auto& p : providers) list.push_back(&p);
  // The list holds pointers, so this local must live until the loop below is done.
  const ExecutionProvider cpu = ExecutionProvider::cpu();
  list.push_back(&cpu);

  auto options = SessionOptions::create();
  if (!options) return fail(std::move(options.error()));
  if (auto r = options->disable_mem_pattern(); !r) return fail(std::move(r.error()));
  for (const ExecutionProvider* p : list) {
    if (!p->append) continue;
    auto r = p->append(*options);
    // A provider that fails without failure_is_error is passed over, and the session goes on with
    // the ones after it.
    if (!r && p->failure_is_error) return fail(std::move(r.error()));
  }
  // The library reads 0 as leave the number to me, so 0 is raised to 1 to keep the count explicit.
  if (auto r = options->set_intra_op_threads(intra_op_threads == 0 ? 1 : intra_op_threads); !r) {
    return fail(std::move(r.error()));
  }
  if (auto r = options->set_inter_op_threads(1); !r) return fail(std::move(r.error()));
  return std::move(*options);
}

// ---- RunOptions

std::expected<RunOptions, std::string> RunOptions::create() {
  const Api* a = ort::api();
  if (a == nullptr) return std::unexpected(kNotLoaded);
  ort::OrtRunOptions* raw = nullptr;
  if (OrtStatus* st = a->CreateRunOptions(&raw); st != nullptr) {
    return std::unexpected(check(*a, st));
  }
  return RunOptions(raw);
}

RunOptions::RunOptions(RunOptions&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}

RunOptions& RunOptions::operator=(RunOptions&& other) noexcept {
  if (this != &other) {
    RunOptions old(std::move(*this));
    raw_ = std::exchange(other.raw_, nullptr);
  }
  return *this;
}

RunOptions::~RunOptions() {
  if (raw_ != nullptr) ort::api()->ReleaseRunOptions(raw_);
}

// Makes runs that use these options stop early with an error; it may be called from another thread
// while a run is going on. It is const because the flag lives behind the handle.
std::expected<void, std::string> RunOptions::set_terminate() const {
  const Api* a = ort::api();
  return as_result(a, a->RunOptionsSetTerminate(raw_));
}

// The flag stays set until this is called, so options used to stop one run need it before they
// serve another.
std::expected<void, std::string> RunOptions::unset_terminate() const {
  const Api* a = ort::api();
  return as_result(a, a->RunOptionsUnsetTerminate(raw_));
}

// ---- Value

std::expected<Value, std::string> Value::tensor_f32(std::span<float> data,
                                                    std::span<const std::int64_t> shape) {
  const Api* a = ort::api();
  if (a == nullptr) return std::unexpected(kNotLoaded);
  ort::OrtMemoryInfo* memory = nullptr;
  if (OrtStatus* st = a->CreateCpuMemoryInfo(ort::kAllocatorDevice, ort::kMemTypeDefault, &memory);
      st != nullptr) {
    return std::unexpected(check(*a, st));
  }
  ort::OrtValue* raw = nullptr;
  // The tensor uses the caller's buffer without copying, so data must outlive the Value. The
  // length is in bytes: shape {2, 3} needs 6 floats, so 24 bytes.
  OrtStatus* st = a->CreateTensorWithDataAsOrtValue(memory, data.data(), data.size_bytes(),
                                                    shape.data(), shape.size(),
                                                    ort::kElementFloat, &raw);
  // Done before the status is looked at, so that success and failure both free it.
  a->ReleaseMemoryInfo(memory);
  if (st != nullptr) return std::unexpected(check(*a, st));
  return Value(raw);
}

Value::Value(Value&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    Value old(std::move(*this));
    raw_ = std::exchange(other.raw_, nullptr);
  }
  return *this;
}

Value::~Value() {
  if (raw_ != nullptr) ort::api()->ReleaseValue(raw_);
}

// The dimensions are copied, but the floats are a view into this value's buffer, so the result
// must not be used after the Value is gone.
std::expected<TensorF32View, std::string> Value::f32() const {
  const Api* a = ort::api();
  if (a == nullptr) return std::unexpected(kNotLoaded);
  if (raw_ == nullptr) return std::unexpected(std::string("the value is empty"));
  int is_tensor = 0;
  if (OrtStatus* st = a->IsTensor(raw_, &is_tensor); st != nullptr) {
    return std::unexpected(check(*a, st));
  }
  if (is_tensor != 1) return std::unexpected(std::string("the value is not a tensor"));
  ort::OrtTensorTypeAndShapeInfo* info = nullptr;
  if (OrtStatus* st = a->GetTensorTypeAndShape(raw_, &info); st != nullptr) {
    return std::unexpected(check(*a, st));
  }
  struct Release {
    const Api* a;
    ort::OrtTensorTypeAndShapeInfo* p;
    ~Release() { a->ReleaseTensorTypeAndShapeInfo(p); }
  } release{a, info};
  int element = 0;
  if (OrtStatus* st = a->GetTensorElementType(info, &element); st != nullptr) {
    return std::unexpected(check(*a, st));
  }
  // Must come before the cast at the end, which would otherwise read other element types as
  // floats.
  if (element != ort::kElementFloat) {
    return std::unexpected(fill("the tensor holds element type {}, not float", element));
  }
  auto dims = dimensions_of(*a, info);
  if (!dims) return std::unexpected(std::move(dims.error()));
  std::size_t count = 0;
  // The product of the dimensions: {2, 3} gives 6, and a scalar gives 1.
  if (OrtStatus* st = a->GetTensorShapeElementCount(info, &count); st != nullptr) {
    return std::unexpected(check(*a, st));
  }
  void* data = nullptr;
  if (OrtStatus* st = a->GetTensorMutableData(raw_, &data); st != nullptr) {
    return std::unexpected(check(*a, st));
  }
  // A shape with a zero dimension has no elements, so a null buffer is accepted there and gives an
  // empty view.
  if (data == nullptr && count != 0) return std::unexpected(std::string("the tensor has no data"));
  return TensorF32View{std::move(*dims), std::span<const float>(static_cast<const float*>(data), count)};
}

// ---- Session

Session::Session(Session&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}

Session& Session::operator=(Session&& other) noexcept {
  if (this != &other) {
    Session old(std::move(*this));
    raw_ = std::exchange(other.raw_, nullptr);
  }
  return *this;
}

Session::~Session() {
  if (raw_ != nullptr) ort::api()->ReleaseSession(raw_);
}

std::expected<std::vector<std::string>, std::string> Session::input_names() const {
  const Api* a = ort::api();
  if (a == nullptr) return std::unexpected(kNotLoaded);
  return names_of(raw_, a->SessionGetInputCount, a->SessionGetInputName);
}

std::expected<std::vector<std::string>, std::string> Session::output_names() const {
  const Api* a = ort::api();
  if (a == nullptr) return std::unexpected(kNotLoaded);
  return names_of(raw_, a->SessionGetOutputCount, a->SessionGetOutputName);
}

std::expected<std::vector<std::int64_t>, std::string> Session::input_shape(std::size_t index) const {
  const Api* a = ort::api();
  if (a == nullptr) return std::unexpected(kNotLoaded);
  return shape_of(raw_, index, a->SessionGetInputTypeInfo, "input");
}

std::expected<std::vector<std::int64_t>, std::string> Session::output_shape(std::size_t index) const {
  const Api* a = ort::api();
  if (a == nullptr) return std::unexpected(kNotLoaded);
  return shape_of(raw_, index, a->SessionGetOutputTypeInfo, "output");
}

// Names and values are paired by position, and the outputs come back in the order of output_names.
std::expected<std::vector<Value>, std::string> Session::run(
    const RunOptions* run_options, std::span<const std::string> input_names,
    std::span<const Value* const> inputs, std::span<const std::string> output_names) {
  const Api* a = ort::api();
  if (a == nullptr) return std::unexpected(kNotLoaded);
  if (input_names.size() != inputs.size()) {
    return std::unexpected(fill("{} input names for {} inputs", input_names.size(), inputs.size()));
  }
  // These arrays borrow the strings and handles of the arguments, which must stay unchanged until
  // Run returns.
  std::vector<const char*> in_names;
  std::vector<const ort::OrtValue*> in_values;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    in_names.push_back(input_names[i].c_str());
    in_values.push_back(inputs[i] != nullptr ? inputs[i]->raw() : nullptr);
  }
  std::vector<const char*> out_names;
  for (const auto& n : output_names) out_names.push_back(n.c_str());
  // Null entries ask the library to allocate the outputs itself.
  std::vector<ort::OrtValue*> outputs(output_names.size(), nullptr);
  OrtStatus* st = a->Run(raw_, run_options != nullptr ? run_options->raw() : nullptr,
                         in_names.data(), in_values.data(), in_values.size(), out_names.data(),
                         out_names.size(), outputs.data());
  std::vector<Value> values;
  values.reserve(outputs.size());
  // Wrapped before the status is tested, so outputs that a failed run left behind are released
  // with the vector. Null entries do no harm, since the destructor passes over them.
  for (ort::OrtValue* v : outputs) values.push_back(Value(v));
  if (st != nullptr) return std::unexpected(check(*a, st));
  return values;
}

// Takes the options by value, so they are released on return whether or not loading worked. The
// model is looked up before the library is tested, so a missing model is the error reported when
// both are lacking.
std::expected<Session, ModelRuntimeError> load_session(SessionOptions options,
                                                       const std::filesystem::path& model) {
  auto fail = [](std::string text) {
    return std::unexpected(ModelRuntimeError::unavailable(std::move(text)));
  };
  const auto resolved = packed::resolve_model_path(model);
  if (!resolved) return fail(fill("ONNX model file was not found: {}", paths::display(model)));
  const Api* a = ort::api();
  ort::OrtEnv* env = ort::environment();
  if (a == nullptr || env == nullptr) return fail(kNotLoaded);

  ort::OrtSession* raw = nullptr;
  OrtStatus* st = nullptr;
  if (packed::is_packed_file(*resolved)) {
    // The model is read into memory and given to the library as an array. The buffer is freed at
    // the end of this branch, so the session must not be set up to keep using it in place.
    auto bytes = packed::read_model_bytes(*resolved);
    if (!bytes) return fail(std::move(bytes.error()));
    st = a->CreateSessionFromArray(env, bytes->data(), bytes->size(), options.raw(), &raw);
  } else {
    st = a->CreateSession(env, resolved->c_str(), options.raw(), &raw);
  }
  if (st != nullptr) {
    a->ReleaseSession(raw);
    return fail(check(*a, st));
  }
  return Session(raw);
}

}  // namespace onnx_core
