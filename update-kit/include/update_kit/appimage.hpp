#pragma once
// In-place replacement of the running AppImage: the new image is copied next
// to the installed one, verified, given the old permission bits, flushed and
// renamed over it, after checking that nobody changed the installed file since
// start-up. Until that rename the installed image is untouched.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base_core/unique_fd.hpp"
#include "update_kit/release/record.hpp"

namespace update_kit::appimage {

struct AppImageSnapshot {
  std::filesystem::path path;  // canonical, absolute
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;

  bool operator==(const AppImageSnapshot&) const = default;
};

// The running AppImage, from APPIMAGE and APPDIR; none when this is not an AppImage run.
std::optional<AppImageSnapshot> locate();
// The same from given values of APPIMAGE, APPDIR and the running executable's path.
std::optional<AppImageSnapshot> locate(const char* appimage, const char* appdir,
                                       const std::optional<std::filesystem::path>& executable);
std::optional<AppImageSnapshot> snapshot(const std::filesystem::path& absolute_path);

// Opens a regular file (a symbolic link is refused) that carries the ELF and
// AppImage type 2 markers, positioned at its start.
std::expected<base_core::UniqueFd, std::string> check_file(const std::filesystem::path& path);

// The points of a replacement at which tests may inject a failure.
enum class ReplaceStep : std::uint8_t {
  lock,
  identity,
  open_staged,
  copy,
  verify,
  permissions,
  recheck,
  rename,
  sync_folder,
};
// Returns an error to make the step fail with it; may also act on the files.
using ReplaceHook = std::function<std::expected<void, std::string>(ReplaceStep)>;

std::expected<void, std::string> replace(const AppImageSnapshot& snapshot, const std::filesystem::path& staged,
                                         const release::Download& record, const ReplaceHook& hook = {});

}  // namespace update_kit::appimage

namespace update_kit {

// Verifies the staged file and, in an AppImage run, installs it.
std::expected<void, std::string> install_step(const std::optional<appimage::AppImageSnapshot>& snapshot,
                                              const std::filesystem::path& staged, const release::Download& record);

}  // namespace update_kit
