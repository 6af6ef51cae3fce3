#include "base_core/publish.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base_core/paths.hpp"
#include "base_core/text.hpp"

namespace base_core::publish {

using text::system_text;

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}

TemporaryFile::~TemporaryFile() {
  fd_.close();
  if (!path_.empty()) ::unlink(path_.c_str());
}

std::expected<TemporaryFile, std::string> create_temporary_file(const std::string& folder, std::string_view prefix,
                                                                std::string_view suffix) {
  std::string name = folder + "/" + std::string(prefix) + "XXXXXX" + std::string(suffix);
  // mkostemps creates the file exclusively with mode 0600.
  UniqueFd fd(::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(system_text(errno));
  return TemporaryFile(std::move(name), std::move(fd));
}

struct Commit {
  static std::expected<void, CommitError> run(TemporaryFile temp, const std::string& target) {
    // On failure the file goes with `temp`.
    if (::fsync(temp.fd_.get()) != 0) return std::unexpected(CommitError{false, system_text(errno)});
    if (temp.fd_.close() != 0) return std::unexpected(CommitError{false, system_text(errno)});
    if (::rename(temp.path_.c_str(), target.c_str()) != 0) return std::unexpected(CommitError{true, system_text(errno)});
    temp.path_.clear();
    return {};
  }
};

std::expected<void, CommitError> commit_temporary_file(TemporaryFile temp, const std::string& target) {
  return Commit::run(std::move(temp), target);
}

std::expected<void, std::string> sync_parent_folder(const std::string& target) {
  const std::string folder = paths::parent_or_dot(target);
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return std::unexpected(system_text(errno));
  if (::fsync(dir.get()) != 0) return std::unexpected(system_text(errno));
  return {};
}

}  // namespace base_core::publish
