/*
 * Loads the ONNX Runtime shared library at run time and publishes its C function table and one
 * environment for the whole process. A path has to be registered first; committing then opens that
 * library, asks it for the API table, copies the needed slots into typed pointers and creates the
 * environment. All state sits in a single Wrapper, whose mutex guards registration and commit,
 * while two atomics let readers fetch the finished table and environment without locking. A failed
 * commit closes the library and keeps the registered path, so it can be tried again.
 */
#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "base_core/text.hpp"
#include "ort_api.hpp"

namespace onnx_core::ort {

namespace {

using base_core::text::fill;

// Slot numbers of the C function table.
namespace slot {
// These are positions in an array of function pointers, not byte offsets: with 8-byte pointers,
// slot 3 starts at byte 24. A wrong number still compiles and would call another function through
// the wrong signature.
constexpr std::size_t GetErrorCode = 1;
constexpr std::size_t GetErrorMessage = 2;
constexpr std::size_t CreateEnv = 3;
constexpr std::size_t CreateSession = 7;
constexpr std::size_t CreateSessionFromArray = 8;
constexpr std::size_t Run = 9;
constexpr std::size_t CreateSessionOptions = 10;
constexpr std::size_t DisableMemPattern = 17;
constexpr std::size_t DisableCpuMemArena = 19;
constexpr std::size_t SetSessionGraphOptimizationLevel = 23;
constexpr std::size_t SetIntraOpNumThreads = 24;
constexpr std::size_t SetInterOpNumThreads = 25;
constexpr std::size_t SessionGetInputCount = 30;
constexpr std::size_t SessionGetOutputCount = 31;
constexpr std::size_t SessionGetInputTypeInfo = 33;
constexpr std::size_t SessionGetOutputTypeInfo = 34;
constexpr std::size_t SessionGetInputName = 36;
constexpr std::size_t SessionGetOutputName = 37;
constexpr std::size_t CreateRunOptions = 39;
constexpr std::size_t RunOptionsSetTerminate = 46;
constexpr std::size_t RunOptionsUnsetTerminate = 47;
constexpr std::size_t CreateTensorWithDataAsOrtValue = 49;
constexpr std::size_t IsTensor = 50;
constexpr std::size_t GetTensorMutableData = 51;
constexpr std::size_t CastTypeInfoToTensorInfo = 55;
constexpr std::size_t GetTensorElementType = 60;
constexpr std::size_t GetDimensionsCount = 61;
constexpr std::size_t GetDimensions = 62;
constexpr std::size_t GetTensorShapeElementCount = 64;
constexpr std::size_t GetTensorTypeAndShape = 65;
constexpr std::size_t CreateCpuMemoryInfo = 69;
constexpr std::size_t AllocatorFree = 76;
constexpr std::size_t GetAllocatorWithDefaultOptions = 78;
constexpr std::size_t ReleaseEnv = 92;
constexpr std::size_t ReleaseStatus = 93;
constexpr std::size_t ReleaseMemoryInfo = 94;
constexpr std::size_t ReleaseSession = 95;
constexpr std::size_t ReleaseValue = 96;
constexpr std::size_t ReleaseRunOptions = 97;
constexpr std::size_t ReleaseTypeInfo = 98;
constexpr std::size_t ReleaseTensorTypeAndShapeInfo = 99;
constexpr std::size_t ReleaseSessionOptions = 100;
}  // namespace slot

using AnyFn = void (*)();

// Fn is deduced from the destination field, so the declaration in Api alone decides the signature;
// nothing checks it against the library.
template <class Fn>
bool take_slot(const AnyFn* table, std::size_t index, Fn& out) {
  out = reinterpret_cast<Fn>(table[index]);
  return out != nullptr;
}

// Null when the library does not export the name. The bits are copied because dlsym returns an
// object pointer, and the assertion guarantees that both pointer kinds have the same size.
template <class Fn>
Fn symbol(void* handle, const char* name) {
  void* p = ::dlsym(handle, name);
  Fn fn = nullptr;
  static_assert(sizeof(fn) == sizeof(p));
  std::memcpy(&fn, &p, sizeof(fn));
  return fn;
}

// dlerror clears its message as it returns it, so this has to run right after the failing call,
// and once.
std::string dl_error_text() {
  const char* e = ::dlerror();
  return e != nullptr ? std::string(e) : std::string("unknown dynamic loader error");
}

struct Wrapper {
  std::mutex mutex;
  // Empty until the first registration and not replaced afterwards.
  std::optional<std::string> registered;
  // Stays open after a commit, because the pointers in the table lead into the library.
  void* handle = nullptr;
  // Must not change once published points at it, since readers use it without the mutex.
  Api table{};
  std::string version;
  // Non-null marks a finished commit.
  OrtEnv* env = nullptr;
  std::atomic<const Api*> published{nullptr};
  std::atomic<OrtEnv*> published_env{nullptr};
};

Wrapper& wrapper() {
  // Never destroyed: the library stays loaded for the whole process and
  // objects may still be released while static destructors run.
  static Wrapper* w = new Wrapper();
  return *w;
}

}  // namespace

// The table must reach at least slot 100, the highest one read. The &= does not short-circuit, so
// the remaining slots are still copied after an empty one; on false the result is only partly
// usable. The CPU provider entry is left for the caller to set.
bool fill_api(const OrtApi* table_ptr, Api& a) {
  const auto* t = reinterpret_cast<const AnyFn*>(table_ptr);
  bool ok = true;
  ok &= take_slot(t, slot::GetErrorCode, a.GetErrorCode);
  ok &= take_slot(t, slot::GetErrorMessage, a.GetErrorMessage);
  ok &= take_slot(t, slot::CreateEnv, a.CreateEnv);
  ok &= take_slot(t, slot::CreateSession, a.CreateSession);
  ok &= take_slot(t, slot::CreateSessionFromArray, a.CreateSessionFromArray);
  ok &= take_slot(t, slot::Run, a.Run);
  ok &= take_slot(t, slot::CreateSessionOptions, a.CreateSessionOptions);
  ok &= take_slot(t, slot::DisableMemPattern, a.DisableMemPattern);
  ok &= take_slot(t, slot::DisableCpuMemArena, a.DisableCpuMemArena);
  ok &= take_slot(t, slot::SetSessionGraphOptimizationLevel, a.SetSessionGraphOptimizationLevel);
  ok &= take_slot(t, slot::SetIntraOpNumThreads, a.SetIntraOpNumThreads);
  ok &= take_slot(t, slot::SetInterOpNumThreads, a.SetInterOpNumThreads);
  ok &= take_slot(t, slot::SessionGetInputCount, a.SessionGetInputCount);
  ok &= take_slot(t, slot::SessionGetOutputCount, a.SessionGetOutputCount);
  ok &= take_slot(t, slot::SessionGetInputTypeInfo, a.SessionGetInputTypeInfo);
  ok &= take_slot(t, slot::SessionGetOutputTypeInfo, a.SessionGetOutputTypeInfo);
  ok &= take_slot(t, slot::SessionGetInputName, a.SessionGetInputName);
  ok &= take_slot(t, slot::SessionGetOutputName, a.SessionGetOutputName);
  ok &= take_slot(t, slot::CreateRunOptions, a.CreateRunOptions);
  ok &= take_slot(t, slot::RunOptionsSetTerminate, a.RunOptionsSetTerminate);
  ok &= take_slot(t, slot::RunOptionsUnsetTerminate, a.RunOptionsUnsetTerminate);
  ok &= take_slot(t, slot::CreateTensorWithDataAsOrtValue, a.CreateTensorWithDataAsOrtValue);
  ok &= take_slot(t, slot::IsTensor, a.IsTensor);
  ok &= take_slot(t, slot::GetTensorMutableData, a.GetTensorMutableData);
  ok &= take_slot(t, slot::CastTypeInfoToTensorInfo, a.CastTypeInfoToTensorInfo);
  ok &= take_slot(t, slot::GetTensorElementType, a.GetTensorElementType);
  ok &= take_slot(t, slot::GetDimensionsCount, a.GetDimensionsCount);
  ok &= take_slot(t, slot::GetDimensions, a.GetDimensions);
  ok &= take_slot(t, slot::GetTensorShapeElementCount, a.GetTensorShapeElementCount);
  ok &= take_slot(t, slot::GetTensorTypeAndShape, a.GetTensorTypeAndShape);
  ok &= take_slot(t, slot::CreateCpuMemoryInfo, a.CreateCpuMemoryInfo);
  ok &= take_slot(t, slot::AllocatorFree, a.AllocatorFree);
  ok &= take_slot(t, slot::GetAllocatorWithDefaultOptions, a.GetAllocatorWithDefaultOptions);
  ok &= take_slot(t, slot::ReleaseEnv, a.ReleaseEnv);
  ok &= take_slot(t, slot::ReleaseStatus, a.ReleaseStatus);
  ok &= take_slot(t, slot::ReleaseMemoryInfo, a.ReleaseMemoryInfo);
  ok &= take_slot(t, slot::ReleaseSession, a.ReleaseSession);
  ok &= take_slot(t, slot::ReleaseValue, a.ReleaseValue);
  ok &= take_slot(t, slot::ReleaseRunOptions, a.ReleaseRunOptions);
  ok &= take_slot(t, slot::ReleaseTypeInfo, a.ReleaseTypeInfo);
  ok &= take_slot(t, slot::ReleaseTensorTypeAndShapeInfo, a.ReleaseTensorTypeAndShapeInfo);
  ok &= take_slot(t, slot::ReleaseSessionOptions, a.ReleaseSessionOptions);
  return ok;
}

// The message belongs to the status, so it is copied before the release, after which the status
// must not be used. An empty message is replaced by the code, such as "ONNX Runtime error code 6",
// because empty text stands for success.
std::string take_status(const Api& a, OrtStatus* status) {
  if (status == nullptr) return {};
  const char* message = a.GetErrorMessage(status);
  std::string text = message != nullptr && *message != '\0'
                         ? std::string(message)
                         : fill("ONNX Runtime error code {}", a.GetErrorCode(status));
  a.ReleaseStatus(status);
  return text;
}

// Returns the path in force, which may not be the one passed: after "/a/lib.so", registering
// "/b/lib.so" still returns "/a/lib.so". Callers compare to find out.
std::string register_library_path(std::string path) {
  Wrapper& w = wrapper();
  const std::lock_guard lock(w.mutex);
  if (!w.registered) w.registered = std::move(path);
  return *w.registered;
}

std::optional<std::string> registered_library_path() {
  Wrapper& w = wrapper();
  const std::lock_guard lock(w.mutex);
  return w.registered;
}

// True means this call created the environment, false that an earlier one did. The mutex is held
// throughout, so two callers cannot both load the library.
std::expected<bool, std::string> commit_default_environment() {
  Wrapper& w = wrapper();
  const std::lock_guard lock(w.mutex);
  if (w.env != nullptr) return false;
  if (!w.registered) return std::unexpected(std::string("no ONNX Runtime library path is registered"));

  ::dlerror();
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
  // library's symbols from serving libraries loaded afterwards.
  void* handle = ::dlopen(w.registered->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::unexpected(dl_error_text());
  // Failures from here on go through this helper so the handle is closed. The text must already be
  // a copy, as strings inside the library may vanish with it.
  auto fail = [&](std::string text) -> std::expected<bool, std::string> {
    ::dlclose(handle);
    return std::unexpected(std::move(text));
  };

  const auto get_base = symbol<GetApiBaseFn>(handle, "OrtGetApiBase");
  if (get_base == nullptr) return fail("the library has no OrtGetApiBase entry");
  const OrtApiBase* base = get_base();
  if (base == nullptr || base->GetApi == nullptr || base->GetVersionString == nullptr) {
    return fail("the library returned no API base");
  }
  const char* version_text = base->GetVersionString();
  const std::string version = version_text != nullptr ? version_text : "";
  const OrtApi* table = base->GetApi(kApiVersion);
  // GetApi returns null when the library is too old for the requested version.
  if (table == nullptr) {
    return fail(fill("ONNX Runtime {} does not offer C API version {}", version, kApiVersion));
  }
  Api a{};
  if (!fill_api(table, a)) return fail("the library's C API table has empty entries");
  // Looked up by name and allowed to be null, unlike the slots: a library without it still
  // commits.
  a.AppendExecutionProvider_CPU =
      symbol<AppendCpuProviderFn>(handle, "OrtSessionOptionsAppendExecutionProvider_CPU");

  OrtEnv* env = nullptr;
  if (OrtStatus* status = a.CreateEnv(kLogWarning, "tamborix", &env); status != nullptr) {
    return fail(take_status(a, status));
  }
  if (env == nullptr) return fail("the library created no environment");

  // Nothing is stored before every step has succeeded, so a failed attempt leaves env null and the
  // next call starts afresh.
  w.handle = handle;
  w.table = a;
  w.version = version;
  w.env = env;
  // The environment is published before the table, so a thread that gets a table from api() also
  // finds the environment. The reverse order would allow a table with a null environment.
  w.published_env.store(env, std::memory_order_release);
  w.published.store(&w.table, std::memory_order_release);
  return true;
}

bool is_committed() { return api() != nullptr; }

// Empty before a commit. It takes the mutex because the string, unlike the table, is not published
// through an atomic.
std::string version() {
  Wrapper& w = wrapper();
  const std::lock_guard lock(w.mutex);
  return w.version;
}

// The acquire load pairs with the release store in the commit, so a non-null pointer shows a
// completely filled table. It stays valid for the life of the process.
const Api* api() { return wrapper().published.load(std::memory_order_acquire); }

OrtEnv* environment() { return wrapper().published_env.load(std::memory_order_acquire); }

}  // namespace onnx_core::ort
