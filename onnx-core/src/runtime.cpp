/*
 * Chooses the ONNX Runtime library file for a model and pins it by resolved path, size and
 * SHA-256. The search is built from the environment, the folders above the model and the resource
 * folders; the lookup then goes through it in order and refuses files that another user owns or
 * could change, or that lie in such folders. The chosen file is measured, and either handed on to
 * the exact binding step or returned to the caller, who can later compare the file with that
 * measurement. Failures come back as error values with text meant for the user.
 */
#include "onnx_core/runtime.hpp"

#include <grp.h>
#include <pwd.h>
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

// sysconf returns -1 when it has no limit to give, and 16384 bytes serve then. The name is copied
// because the entry points into the local buffer.
std::optional<std::string> user_name(uid_t uid) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_name == nullptr)
    return std::nullopt;
  return std::string(found->pw_name);
}

// The user's primary group counts as the user's own when nobody else is
// listed in it: the per-user group that a umask of 002 leaves writable.
bool own_group(gid_t gid) {
  if (gid != ::getegid()) return false;
  long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  group entry{};
  group* found = nullptr;
  // ERANGE: a group this large is nobody's own.
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  if (found->gr_mem == nullptr || found->gr_mem[0] == nullptr) return true;
  const auto self = user_name(::geteuid());
  if (!self) return false;
  for (char** member = found->gr_mem; *member != nullptr; ++member) {
    if (*self != *member) return false;
  }
  return true;
}

// Why others could change what the metadata describes; none when they cannot.
std::optional<std::string> shared_write(const struct stat& st) {
  // The text is a predicate that callers put after a subject. Mode 0666 stops here, while 0664
  // goes on to the group test and passes when the group is the user's own.
  if ((st.st_mode & S_IWOTH) != 0) return std::string("is writable by all users");
  if ((st.st_mode & S_IWGRP) != 0 && !own_group(st.st_gid))
    return fill("is writable by group {}, which is not this user's own", st.st_gid);
  return std::nullopt;
}

std::optional<std::string> folder_problem(const fs::path& folder) {
  struct stat st {};
  // An empty path means the current folder, but stat fails on an empty string, so "." is used
  // instead.
  const char* name = folder.empty() ? "." : folder.c_str();
  const std::string shown = fill("folder {}", folder.empty() ? std::string(".") : paths::display(folder));
  if (::stat(name, &st) != 0) return fill("{} cannot be read", shown);
  if (!S_ISDIR(st.st_mode)) return fill("{} is not a folder", shown);
  if (!trusted_owner(st.st_uid)) return fill("{} is owned by another user", shown);
  if (auto shared = shared_write(st)) return fill("{} {}", shown, *shared);
  return std::nullopt;
}

// As default-built it means accepted, with no reason. Otherwise the reason is worded to follow
// "because its" in the message that find builds.
struct Finding {
  LibrarySafety safety = LibrarySafety::Safe;
  std::string reason;
};

Finding examine(const fs::path& file) {
  // The folder that holds the name, so the name cannot be swapped...
  const auto holder = paths::parent(file);
  if (!holder) return {LibrarySafety::UnsafeFolder, "path names no folder"};
  if (auto problem = folder_problem(*holder)) return {LibrarySafety::UnsafeFolder, std::move(*problem)};
  // ...then the file it resolves to and the folder that holds that.
  std::error_code ec;
  // Resolves links and needs the file to exist. For a link /x/lib.so to /y/lib.so, /x was checked
  // above; the target file and /y are checked below.
  const fs::path real = fs::canonical(file, ec);
  if (ec) return {LibrarySafety::UnsafeFile, fill("path cannot be resolved: {}", ec.message())};
  const std::string shown = fill("file {}", paths::display(real));
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return {LibrarySafety::UnsafeFile, fill("{} cannot be read", shown)};
  if (!S_ISREG(st.st_mode)) return {LibrarySafety::UnsafeFile, fill("{} is not a regular file", shown)};
  if (!trusted_owner(st.st_uid)) return {LibrarySafety::UnsafeFile, fill("{} is owned by another user", shown)};
  if (auto shared = shared_write(st)) return {LibrarySafety::UnsafeFile, fill("{} {}", shown, *shared)};
  if (auto problem = folder_problem(real.parent_path())) return {LibrarySafety::UnsafeFolder, std::move(*problem)};
  return {};
}

// 64 digits spell the 32 bytes of a SHA-256. Uppercase is refused because verify compares digests
// as plain text.
bool is_lower_hex_digest(const std::string& s) {
  if (s.size() != 64) return false;
  for (const char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

LibrarySafety library_safety(const fs::path& file) { return examine(file).safety; }

std::string safety_reason(const fs::path& file) { return examine(file).reason; }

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

// Stores the resolved path, so a link repointed later does not change which file verify reads. An
// unsuitable file is reported as unavailable, a failed read as io.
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
  // An empty file has a well-formed digest too, so the size needs a test of its own.
  if (size == 0 || !is_lower_hex_digest(*digest)) {
    return std::unexpected(
        unavailable("exact ONNX Runtime expectation needs nonzero bytes and lowercase SHA-256"));
  }
  return RuntimeExpectation{canonical, static_cast<std::uint64_t>(size), std::move(*digest)};
}

// Measures the stored path again; size and digest must both match. A file that cannot be read
// gives an io error, not a mismatch.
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

// Takes the search by value and hands it back, so callers move it through. A folder already listed
// keeps its earlier place, which matters because find goes by list order.
RuntimeSearch RuntimeSearch::with_folder(RuntimeSearch search, fs::path folder) {
  if (!paths::contains_path(search.folders, folder)) search.folders.push_back(std::move(folder));
  return search;
}

// The order is the preference: the linux-x64 subfolder before the folder itself, and in both the
// plain name before the versioned one.
std::array<fs::path, 4> RuntimeSearch::candidate_files(const fs::path& folder) {
  return {folder / "linux-x64/libonnxruntime.so", folder / "linux-x64/libonnxruntime.so.1.26.0",
          folder / "libonnxruntime.so", folder / "libonnxruntime.so.1.26.0"};
}

// An explicit library is returned or refused, with no fallback to the folders. Without one, the
// first accepted candidate wins, and refused ones are gathered for the error text.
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
  std::string skipped;
  for (const auto& folder : search.folders) {
    for (const auto& candidate : candidate_files(folder)) {
      if (!searched.empty()) searched.append(", ");
      searched.append(paths::display(candidate));
      if (!paths::is_file(candidate)) continue;
      // One call gives both verdict and reason, so they describe the same look at the disk.
      const Finding finding = examine(candidate);
      if (finding.safety == LibrarySafety::Safe) return candidate;
      searched.append(fill(" (skipped: {})", safety_text(finding.safety)));
      // Named up front: a library the user installed and that was refused is the likely answer.
      skipped.append(fill("{}{} was skipped because its {}.", skipped.empty() ? "" : " ", paths::display(candidate),
                          finding.reason));
    }
  }
  if (searched.empty()) searched = "no supported platform candidates";
  // Parts the last skip sentence from "Searched:"; with nothing skipped, the fixed text already
  // has its space.
  if (!skipped.empty()) skipped.push_back(' ');
  return std::unexpected(
      unavailable(fill("ONNX Runtime binary was not found. {}Searched: {}", skipped, searched)));
}

// The file is measured before the binding call, which needs the expectation. Success returns the
// path as find chose it, not the resolved path that was bound.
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
    // Folders are still collected below, but find does not look at them once this is set.
    search.explicit_library = fs::path(value);
  }
  // Goes upward from the model's folder until there is no parent, so nearer folders rank first. A
  // level /a adds /a/models/onnxruntime, then /a/onnxruntime.
  for (auto folder = paths::parent(model); folder; folder = paths::parent(*folder)) {
    search = with_folder(std::move(search), *folder / "models/onnxruntime");
    search = with_folder(std::move(search), *folder / "onnxruntime");
  }
  // These rank after the folders above the model, and here the folder itself is searched as well.
  for (const auto& r : resource_folders) {
    search = with_folder(std::move(search), r / "models/onnxruntime");
    search = with_folder(std::move(search), r / "onnxruntime");
    search = with_folder(std::move(search), r);
  }
  return search;
}

// Finds and measures like bind, but leaves the binding step to the caller.
std::expected<RuntimeExpectation, ModelRuntimeError> locate_runtime(
    const fs::path& model, std::span<const fs::path> resource_folders) {
  auto found = RuntimeSearch::find(RuntimeSearch::for_model(model, resource_folders));
  if (!found) return std::unexpected(std::move(found.error()));
  return RuntimeExpectation::measure(*found);
}

}  // namespace onnx_core
