/*
 * Small POSIX helpers that turn system failures into error texts: locating the user's folders,
 * opening lock files, writing whole buffers and replacing files through a temporary one. A
 * TempFile is created, filled through its descriptor and then persisted, which uses it up.
 */
#include "files.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base_core/text.hpp"

namespace update_kit::files {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  // sysconf may give -1 when there is no fixed limit; 16384 bytes are used then.
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, so found must be tested as well.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return fs::path(found->pw_dir);
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> xdg_folder(const char* variable, std::string_view fallback_under_home) {
  // A relative or empty value is ignored and the fallback under the home folder applies.
  if (const char* v = std::getenv(variable); v && v[0] == '/') return fs::path(v);
  if (auto home = home_folder()) return *home / fallback_under_home;
  return std::nullopt;
}

std::expected<base_core::UniqueFd, std::string> open_lock_file(const fs::path& path) {
  // Close-on-exec matters for locks: a child that inherited the descriptor would keep an flock
  // alive after this process closed its own.
  base_core::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) return std::unexpected(system_text(errno));
  return fd;
}

std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_text(errno));
    }
    // A write may take just part of the data: after 60 of 100 bytes, the loop continues with the
    // remaining 40.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<TempFile, std::string> TempFile::create(const fs::path& folder) {
  auto temp = base_core::publish::ScopedTemporaryFile::create(folder.string(), kTemporaryPrefix, "");
  if (!temp) return std::unexpected(std::move(temp.error()));
  return TempFile(std::move(*temp));
}

std::expected<void, std::string> TempFile::persist(const fs::path& target) && {
  // The commit closes and, on failure, removes the file itself.
  auto committed = std::move(file_).commit(target.string());
  if (committed) return {};
  if (committed.error().at_rename)
    return std::unexpected(base_core::text::fill("failed to persist temporary file: {}", committed.error().text));
  return std::unexpected(std::move(committed.error().text));
}

}  // namespace update_kit::files
