/*
 * Asks the desktop to reveal a downloaded installer after checking that the path leads to a
 * regular file and resolving it, with a separate error kind for each step that can fail.
 */
#include <sys/stat.h>

#include <cerrno>

#include "update_kit/release/download.hpp"

namespace update_kit::release::download {

namespace fs = std::filesystem;
using desktop::DeliveryError;

std::expected<void, DeliveryError> reveal_installer(const fs::path& path, desktop::DeliveryAction action) {
  struct stat st{};
  // stat follows links, so a link to a regular file passes. Any failure of the call is reported as
  // PathMissing.
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(DeliveryError{DeliveryError::PathMissing{path}});
  if (!S_ISREG(st.st_mode)) return std::unexpected(DeliveryError{DeliveryError::NotAFile{path}});
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  if (error) {
    return std::unexpected(
        DeliveryError{DeliveryError::ResolveFailed{path, desktop::IoError{error, error.message()}}});
  }
  // The desktop gets the resolved path, and so does this error; the earlier errors carry the path
  // as given.
  if (auto started = desktop::reveal_file(desktop::DeliveryRequest{canonical, action}); !started) {
    return std::unexpected(
        DeliveryError{DeliveryError::CommandFailed{std::move(canonical), std::move(started.error()), action}});
  }
  return {};
}

}  // namespace update_kit::release::download
