#pragma once
// Descriptor bookkeeping for the tests: the descriptors open in this process,
// and a count of close() calls on numbers that were not open. Such a call is
// a double close, harmless only until another thread reuses the number.

#include <cstddef>
#include <set>

namespace close_probe {

// The numbers of the descriptors open now.
std::set<int> open_descriptors();

// Counts the stray closes made while it lives.
class Scope {
 public:
  Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope();
  std::size_t stray_closes() const;
};

}  // namespace close_probe
