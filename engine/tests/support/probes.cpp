#include "probes.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <openssl/evp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace probes {

Counter stray_closes;
Counter hashed_bytes;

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

}  // namespace probes

// The engine is linked into the test program, so its calls bind to these
// definitions first (and shared libraries' calls too); both go on to the
// real function.
extern "C" int close(int fd) {
  const long r = ::syscall(SYS_close, fd);
  if (r != 0 && errno == EBADF && probes::stray_closes.armed.load()) ++probes::stray_closes.count;
  return static_cast<int>(r);
}

extern "C" int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* data, size_t count) {
  using Update = int (*)(EVP_MD_CTX*, const void*, size_t);
  static const auto real = reinterpret_cast<Update>(::dlsym(RTLD_NEXT, "EVP_DigestUpdate"));
  if (probes::hashed_bytes.armed.load()) probes::hashed_bytes.count += count;
  return real(ctx, data, count);
}
