#include "onnx_core/runtime.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base_core/paths.hpp"
#include "base_core/text.hpp"
#include "onnx_core/identity.hpp"

namespace onnx_core {

namespace {

using base_core::text::fill;
namespace paths = base_core::paths;
namespace fs = std::filesystem;

ModelRuntimeError unavailable(std::string text) {
  return ModelRuntimeError::unavailable(std::move(text));
}

bool trusted_owner(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

bool shared_write(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0; }

bool safe_folder(const fs::path& folder) {
  struct stat st {};
  const char* name = folder.empty() ? "." : folder.c_str();
  if (::stat(name, &st) != 0) return false;
  return S_ISDIR(st.st_mode) && trusted_owner(st.st_uid) && !shared_write(st.st_mode);
}

bool is_lower_hex_digest(const std::string& s) {
  if (s.size() != 64) return false;
  for (const char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

LibrarySafety library_safety(const fs::path& file) {
  // The folder that holds the name, so the name cannot be swapped...
  const auto holder = paths::parent(file);
  if (!holder || !safe_folder(*holder)) return LibrarySafety::UnsafeFolder;
  // ...then the file it resolves to and the folder that holds that.
  std::error_code ec;
  const fs::path real = fs::canonical(file, ec);
  if (ec) return LibrarySafety::UnsafeFile;
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !trusted_owner(st.st_uid) ||
      shared_write(st.st_mode)) {
    return LibrarySafety::UnsafeFile;
  }
  if (!safe_folder(real.parent_path())) return LibrarySafety::UnsafeFolder;
  return LibrarySafety::Safe;
}

std::string_view safety_text(LibrarySafety safety) {
  switch (safety) {
    case LibrarySafety::Safe:
      return "";
    case LibrarySafety::UnsafeFolder:
      return "unsafe folder";
    case LibrarySafety::UnsafeFile:
      return "unsafe file";
  }
  return "";
}

std::expected<RuntimeExpectation, ModelRuntimeError> RuntimeExpectation::measure(const fs::path& path) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  if (ec) {
    return std::unexpected(unavailable(fill("exact ONNX Runtime library {} cannot be resolved: {}",
                                            paths::display(path), ec.message())));
  }
  if (!paths::is_file(canonical)) {
    return std::unexpected(unavailable(
        fill("exact ONNX Runtime library is not a file: {}", paths::display(canonical))));
  }
  const std::uintmax_t size = fs::file_size(canonical, ec);
  if (ec) return std::unexpected(ModelRuntimeError::io(ec));
  auto digest = identity::sha256_file(canonical);
  if (!digest) return std::unexpected(ModelRuntimeError::io(digest.error()));
  if (size == 0 || !is_lower_hex_digest(*digest)) {
    return std::unexpected(
        unavailable("exact ONNX Runtime expectation needs nonzero bytes and lowercase SHA-256"));
  }
  return RuntimeExpectation{canonical, static_cast<std::uint64_t>(size), std::move(*digest)};
}

std::expected<void, ModelRuntimeError> RuntimeExpectation::verify(const RuntimeExpectation& e) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(e.path, ec);
  if (ec) return std::unexpected(ModelRuntimeError::io(ec));
  auto digest = identity::sha256_file(e.path);
  if (!digest) return std::unexpected(ModelRuntimeError::io(digest.error()));
  if (size != e.bytes || *digest != e.sha256) {
    return std::unexpected(unavailable(
        fill("exact ONNX Runtime integrity failed at {}: expected {} bytes/{}, actual {} bytes/{}",
             paths::display(e.path), e.bytes, e.sha256, static_cast<std::uint64_t>(size), *digest)));
  }
  return {};
}

RuntimeSearch RuntimeSearch::with_folder(RuntimeSearch search, fs::path folder) {
  if (!paths::contains_path(search.folders, folder)) search.folders.push_back(std::move(folder));
  return search;
}

std::array<fs::path, 4> RuntimeSearch::candidate_files(const fs::path& folder) {
  return {folder / "linux-x64/libonnxruntime.so", folder / "linux-x64/libonnxruntime.so.1.26.0",
          folder / "libonnxruntime.so", folder / "libonnxruntime.so.1.26.0"};
}

std::expected<fs::path, ModelRuntimeError> RuntimeSearch::find(const RuntimeSearch& search) {
  if (search.explicit_library) {
    const fs::path& library = *search.explicit_library;
    if (!paths::is_file(library)) {
      return std::unexpected(unavailable(
          fill("explicit ONNX Runtime library is not a file: {}", paths::display(library))));
    }
    switch (library_safety(library)) {
      case LibrarySafety::Safe:
        return library;
      case LibrarySafety::UnsafeFolder:
        return std::unexpected(unavailable(fill(
            "explicit ONNX Runtime library is in an unsafe folder: {}", paths::display(library))));
      case LibrarySafety::UnsafeFile:
        return std::unexpected(unavailable(
            fill("explicit ONNX Runtime library is an unsafe file: {}", paths::display(library))));
    }
  }
  std::string searched;
  for (const auto& folder : search.folders) {
    for (const auto& candidate : candidate_files(folder)) {
      if (!searched.empty()) searched.append(", ");
      searched.append(paths::display(candidate));
      if (!paths::is_file(candidate)) continue;
      const LibrarySafety safety = library_safety(candidate);
      if (safety == LibrarySafety::Safe) return candidate;
      searched.append(fill(" (skipped: {})", safety_text(safety)));
    }
  }
  if (searched.empty()) searched = "no supported platform candidates";
  return std::unexpected(
      unavailable(fill("ONNX Runtime binary was not found. Searched: {}", searched)));
}

std::expected<fs::path, ModelRuntimeError> RuntimeSearch::bind(const RuntimeSearch& search) {
  auto found = find(search);
  if (!found) return found;
  auto expectation = RuntimeExpectation::measure(*found);
  if (!expectation) return std::unexpected(std::move(expectation.error()));
  if (auto bound = identity::bind_exact_runtime(*expectation); !bound) {
    return std::unexpected(std::move(bound.error()));
  }
  return found;
}

RuntimeSearch RuntimeSearch::for_model(const fs::path& model,
                                       std::span<const fs::path> resource_folders) {
  RuntimeSearch search;
  // Set at all, even empty, it names the one library to load: nothing else is searched.
  if (const char* value = std::getenv("ORT_DYLIB_PATH"); value != nullptr) {
    search.explicit_library = fs::path(value);
  }
  for (auto folder = paths::parent(model); folder; folder = paths::parent(*folder)) {
    search = with_folder(std::move(search), *folder / "models/onnxruntime");
    search = with_folder(std::move(search), *folder / "onnxruntime");
  }
  for (const auto& r : resource_folders) {
    search = with_folder(std::move(search), r / "models/onnxruntime");
    search = with_folder(std::move(search), r / "onnxruntime");
    search = with_folder(std::move(search), r);
  }
  return search;
}

std::expected<RuntimeExpectation, ModelRuntimeError> locate_runtime(
    const fs::path& model, std::span<const fs::path> resource_folders) {
  auto found = RuntimeSearch::find(RuntimeSearch::for_model(model, resource_folders));
  if (!found) return std::unexpected(std::move(found.error()));
  return RuntimeExpectation::measure(*found);
}

}  // namespace onnx_core
