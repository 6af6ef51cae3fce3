#include "close_probe.hpp"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace close_probe {
namespace {

std::atomic<bool> armed{false};
std::atomic<std::size_t> stray{0};

}  // namespace

std::set<int> open_descriptors() {
  std::set<int> out;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return out;
  const int own = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    if (fd != own) out.insert(fd);
  }
  ::closedir(dir);
  return out;
}

Scope::Scope() {
  stray = 0;
  armed = true;
}
Scope::~Scope() { armed = false; }
std::size_t Scope::stray_closes() const { return stray.load(); }

}  // namespace close_probe

// Every close of this test program passes here (the engine is linked in
// statically; shared libraries bind to the program's definition first).
extern "C" int close(int fd) {
  const long r = ::syscall(SYS_close, fd);
  if (r != 0 && errno == EBADF && close_probe::armed.load()) ++close_probe::stray;
  return static_cast<int>(r);
}
