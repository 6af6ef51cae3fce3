#pragma once
// Counts the bytes this test program hands to SHA-256 while a Scope lives,
// so that a test can tell how often a save hashes what it writes.

#include <cstdint>

namespace digest_probe {

class Scope {
 public:
  Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope();
  std::uint64_t hashed_bytes() const;
};

}  // namespace digest_probe
