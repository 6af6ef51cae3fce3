/*
 * Replaces a target file in one step: the data goes to a temporary file, which is synced, closed
 * and then renamed over the target. ScopedTemporaryFile wraps the raw create and commit functions,
 * and its destructor removes a file that was not committed. sync_parent_folder() belongs after a
 * commit, since the rename itself is recorded in the folder.
 */
#include "base_core/publish.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base_core/paths.hpp"

namespace base_core::publish {

std::expected<TemporaryFile, std::string> create_temporary_file(const std::string& folder, std::string_view prefix,
                                                                std::string_view suffix) {
  std::string name = folder + "/" + std::string(prefix) + "XXXXXX" + std::string(suffix);
  // mkostemps creates the file exclusively with mode 0600.
  const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_text(errno));
  return TemporaryFile{std::move(name), fd};
}

std::expected<void, CommitError> commit_temporary_file(TemporaryFile temp, const std::string& target) {
  UniqueFd file(temp.fd);
  // The error is passed by value, so errno is read before close() and unlink() can change it.
  const auto fail = [&](int error, bool at_rename) -> std::expected<void, CommitError> {
    file.close();
    ::unlink(temp.path.c_str());
    return std::unexpected(CommitError{at_rename, system_text(error)});
  };
  // The sync has to come before the rename, or a crash could leave the target's name on missing
  // data.
  if (::fsync(file.get()) != 0) return fail(errno, false);
  if (file.close() != 0) return fail(errno, false);
  // rename() replaces an existing target but works within one file system, so the temporary folder
  // must be on the target's.
  if (::rename(temp.path.c_str(), target.c_str()) != 0) return fail(errno, true);
  return {};
}

std::expected<ScopedTemporaryFile, std::string> ScopedTemporaryFile::create(const std::string& folder,
                                                                           std::string_view prefix,
                                                                           std::string_view suffix) {
  auto temp = create_temporary_file(folder, prefix, suffix);
  if (!temp) return std::unexpected(std::move(temp.error()));
  return ScopedTemporaryFile(std::move(temp->path), UniqueFd(temp->fd));
}

// A moved-from string need not be empty, and the destructor unlinks a non-empty path; the exchange
// keeps the old object from removing the file.
ScopedTemporaryFile::ScopedTemporaryFile(ScopedTemporaryFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}

ScopedTemporaryFile::~ScopedTemporaryFile() {
  fd_.close();
  if (!path_.empty()) ::unlink(path_.c_str());
}

std::expected<void, CommitError> ScopedTemporaryFile::commit(const std::string& target) && {
  // The commit closes the file and removes it itself on failure.
  return commit_temporary_file(TemporaryFile{std::exchange(path_, {}), fd_.release()}, target);
}

std::expected<void, std::string> sync_parent_folder(const std::string& target) {
  const std::string folder = paths::parent_or_dot(target);
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return std::unexpected(system_text(errno));
  if (::fsync(dir.get()) != 0) return std::unexpected(system_text(errno));
  return {};
}

}  // namespace base_core::publish
