#include "base_core/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace base_core {

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  const int r = ::close(fd_);
  fd_ = -1;
  return r;
}

std::expected<UniqueFd, OpenError> open_regular_file(const char* path, int extra_flags) {
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | extra_flags));
  if (fd.get() < 0) return std::unexpected(OpenError{errno});
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(OpenError{errno});
  if (S_ISDIR(st.st_mode)) return std::unexpected(OpenError{EISDIR});
  if (!S_ISREG(st.st_mode)) return std::unexpected(OpenError{});
  // Reads of a regular file never wait anyway; the flag goes so that nothing
  // downstream sees EAGAIN.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(OpenError{errno});
  return fd;
}

}  // namespace base_core
