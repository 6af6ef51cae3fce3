#include "digest_probe.hpp"

#include <dlfcn.h>
#include <openssl/evp.h>

#include <atomic>

namespace digest_probe {
namespace {

std::atomic<bool> armed{false};
std::atomic<std::uint64_t> hashed{0};

}  // namespace

Scope::Scope() {
  hashed = 0;
  armed = true;
}
Scope::~Scope() { armed = false; }
std::uint64_t Scope::hashed_bytes() const { return hashed.load(); }

}  // namespace digest_probe

// The program's streaming digests pass here (base_core is linked in
// statically); the call goes on to libcrypto's own.
extern "C" int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* data, size_t count) {
  using Update = int (*)(EVP_MD_CTX*, const void*, size_t);
  static const auto real = reinterpret_cast<Update>(::dlsym(RTLD_NEXT, "EVP_DigestUpdate"));
  if (digest_probe::armed.load()) digest_probe::hashed += count;
  return real(ctx, data, count);
}
