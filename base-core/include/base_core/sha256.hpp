#pragma once
// Streaming SHA-256 over OpenSSL's EVP digest.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace base_core {

class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();
  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  // Lower-case hex of the digest; the hash is spent afterwards.
  std::string hex();

 private:
  void* ctx_;
};

std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace base_core
