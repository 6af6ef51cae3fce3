#pragma once
// Counts kept for the tests by the test program's own definitions of two
// library functions, which every call of the program passes through:
// close() of a number that was not open (a double close, harmless only until
// another thread reuses the number), and the bytes handed to SHA-256.

#include <atomic>
#include <cstdint>
#include <set>

namespace probes {

struct Counter {
  std::atomic<bool> armed{false};
  std::atomic<std::uint64_t> count{0};
};
extern Counter stray_closes;
extern Counter hashed_bytes;

// Counts from zero while it lives.
class Scope {
 public:
  explicit Scope(Counter& counter) : counter_(counter) {
    counter_.count = 0;
    counter_.armed = true;
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope() { counter_.armed = false; }
  std::uint64_t count() const { return counter_.count.load(); }

 private:
  Counter& counter_;
};

// The numbers of the descriptors open now.
std::set<int> open_descriptors();

}  // namespace probes
