#pragma once
// File helpers shared by the updater's stores: the user's XDG folders, lock
// files, and temporary files that vanish unless they are moved into place.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base_core/publish.hpp"
#include "base_core/text.hpp"
#include "base_core/unique_fd.hpp"

namespace update_kit::files {

inline constexpr std::string_view kTemporaryPrefix = ".tmp";

// The variable's folder when it is set to an absolute path, else the fallback under the home folder.
std::optional<std::filesystem::path> xdg_folder(const char* variable, std::string_view fallback_under_home);

// Opens (creating, never truncating) a lock file for reading and writing.
std::expected<base_core::UniqueFd, std::string> open_lock_file(const std::filesystem::path& path);

using base_core::text::system_text;
std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes);

// ".tmp" and six random characters in the folder, removed with the object
// unless it was persisted.
class TempFile {
 public:
  static std::expected<TempFile, std::string> create(const std::filesystem::path& folder);

  int fd() const { return file_.fd(); }
  const std::string& path() const { return file_.path(); }
  // Flushes, closes and renames over the target; a failed rename is
  // "failed to persist temporary file: {}". The file is gone afterwards
  // unless it became the target.
  std::expected<void, std::string> persist(const std::filesystem::path& target) &&;

 private:
  explicit TempFile(base_core::publish::ScopedTemporaryFile file) : file_(std::move(file)) {}
  base_core::publish::ScopedTemporaryFile file_;
};

}  // namespace update_kit::files
