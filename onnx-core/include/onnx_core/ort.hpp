#pragma once
// The process's ONNX Runtime: one library path, one environment, both for the
// whole process. The library is opened at run time; nothing links against it.

#include <expected>
#include <optional>
#include <string>

namespace onnx_core::ort {

// Opaque handles of the library.
struct OrtEnv;
struct OrtSessionOptions;
struct OrtSession;
struct OrtRunOptions;
struct OrtValue;

// Only the first registration in the process takes effect; returns the path
// that is registered after the call.
std::string register_library_path(std::string path);
std::optional<std::string> registered_library_path();

// Opens the registered library, checks that it offers the C API of version
// 26 and creates the environment. True when this call created it, false when
// it already existed; a failure leaves nothing open, so a later call may try again.
std::expected<bool, std::string> commit_default_environment();

// Whether the environment exists.
bool is_committed();

// The library's own version text ("1.26.0"); empty before the commit.
std::string version();

}  // namespace onnx_core::ort
