#include "base_core/unique_fd.hpp"

#include <unistd.h>

namespace base_core {

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  const int r = ::close(fd_);
  fd_ = -1;
  return r;
}

}  // namespace base_core
