// The stretcher runs on the audio thread: once built, stretching must never
// allocate or free. This program's operator new and delete count the calls
// made while a test says it is inside the audio path.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "fx_core/stretch/tempo.hpp"

namespace {

thread_local bool counting = false;
std::atomic<std::uint64_t> calls{0};

void* allocate(std::size_t n) {
  if (counting) calls.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void release(void* p) {
  if (p == nullptr) return;
  if (counting) calls.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

TEST(TempoStretcherAllocation, StretchingAllocatesNothing) {
  auto made = fx_core::stretch::TempoStretcher::create(48000, 512);
  ASSERT_TRUE(made.has_value());
  auto& s = *made;
  std::vector<float> feed(2 * 512), left(512), right(512);
  for (std::size_t i = 0; i < 512; ++i) feed[2 * i] = feed[2 * i + 1] = static_cast<float>(i % 97) / 97.0F - 0.5F;
  const auto before = calls.load();
  counting = true;
  // Tempo changes every block across the whole range, a glide and clears.
  for (int block = 0; block < 600; ++block) {
    if (block % 150 == 0) s.clear();
    const double tempo = block < 300 ? 0.25 + 0.0058 * (block % 300) : (block % 2 == 0 ? 2.0 : 0.25);
    s.set_tempo(tempo);
    while (s.ready() < 512) s.put(feed);
    (void)s.take(left, right);
  }
  counting = false;
  EXPECT_EQ(calls.load() - before, 0U);
}

}  // namespace
