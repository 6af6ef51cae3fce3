#pragma once
// Finding the ONNX Runtime library and pinning it by path, size and digest.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "onnx_core/error.hpp"

namespace onnx_core {

// The exact library a process may load.
struct RuntimeExpectation {
  std::filesystem::path path;  // canonical
  std::uint64_t bytes = 0;     // never 0
  std::string sha256;          // 64 lowercase hex characters

  static std::expected<RuntimeExpectation, ModelRuntimeError> measure(
      const std::filesystem::path& path);
  // Fails when the file's size or digest no longer match.
  static std::expected<void, ModelRuntimeError> verify(const RuntimeExpectation& expectation);

  bool operator==(const RuntimeExpectation&) const = default;
};

// Where native code may be loaded from. A library whose folder (before or
// after links are resolved) or whose file is writable by others, or by a
// group other than this user's own primary group, or owned by someone other
// than root or this user, is never loaded. A sticky bit does not excuse a
// shared folder.
enum class LibrarySafety : std::uint8_t { Safe, UnsafeFolder, UnsafeFile };
LibrarySafety library_safety(const std::filesystem::path& file);
// Why the file is not safe ("folder /x is writable by all users"); empty when it is.
std::string safety_reason(const std::filesystem::path& file);
// "unsafe folder", "unsafe file"; empty for Safe.
std::string_view safety_text(LibrarySafety safety);

struct RuntimeSearch {
  std::optional<std::filesystem::path> explicit_library;
  std::vector<std::filesystem::path> folders;  // no two equal paths

  // Appends the folder unless an equal one is already listed.
  static RuntimeSearch with_folder(RuntimeSearch search, std::filesystem::path folder);
  static std::array<std::filesystem::path, 4> candidate_files(const std::filesystem::path& folder);
  // The first candidate that is a file in a safe place.
  static std::expected<std::filesystem::path, ModelRuntimeError> find(const RuntimeSearch& search);
  // find, measure, then identity::bind_exact_runtime.
  static std::expected<std::filesystem::path, ModelRuntimeError> bind(const RuntimeSearch& search);

  // The search for a model's runtime: ORT_DYLIB_PATH (even empty: then nothing is found),
  // then models/onnxruntime and onnxruntime in the model's folder and each
  // ancestor, then models/onnxruntime, onnxruntime and the folder itself for
  // each resource folder.
  static RuntimeSearch for_model(const std::filesystem::path& model,
                                 std::span<const std::filesystem::path> resource_folders);
};

// for_model, find, measure: the runtime that belongs with a model.
std::expected<RuntimeExpectation, ModelRuntimeError> locate_runtime(
    const std::filesystem::path& model, std::span<const std::filesystem::path> resource_folders);

}  // namespace onnx_core
