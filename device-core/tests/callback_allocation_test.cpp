// The stream callbacks must not allocate: every allocation made on a fake
// driver's thread inside a callback is counted.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "device_core/device_layer.hpp"
#include "device_core/fake_backend.hpp"
#include "device_core/stream.hpp"

namespace {
// Atomic because callbacks add to it on a driver's thread while the test thread resets and reads
// it. Relaxed order is enough, since only the number matters and no other data is published
// through it.
std::atomic<std::uint64_t> callback_allocations{0};

// Gets memory from malloc, as a new expression here would call this function again without end. A
// size of zero becomes 1, since malloc(0) may return null while operator new has to return a real
// pointer or throw.
void* counted_new(std::size_t size) {
  if (device_core::in_fake_audio_callback) callback_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

// Replacing the global operators also catches allocations made inside the standard library, for
// example by a growing vector. The delete forms have to be replaced with them, because memory from
// malloc must go back through free.
void* operator new(std::size_t size) { return counted_new(size); }
void* operator new[](std::size_t size) { return counted_new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace std::chrono_literals;
using device_core::OutputSampleFormat;

class HalfRenderer final : public device_core::device::callback::Renderer {
 public:
  void render(std::span<float> left, std::span<float> right) noexcept override {
    std::fill(left.begin(), left.end(), 0.5F);
    std::fill(right.begin(), right.end(), -0.5F);
  }
};

TEST(CallbackAllocation, ClaimFillPaceDecisionAndErrorsAllocateNothing) {
  for (auto format : device_core::all_sample_formats) {
    SCOPED_TRACE(std::string(device_core::sample_format_name(format)));
    device_core::FakeBackend backend(std::make_shared<device_core::ManualClock>());
    device_core::FakeDevice d;
    d.name = "fake out";
    backend.add_device(d);
    auto prepared = device_core::prepare_realtime(true, "fake out", 48000, 512, backend.clock());
    auto pending = std::make_shared<device_core::device::callback::PendingCallback>(
        device_core::device::callback::CallbackBuffer(std::make_unique<HalfRenderer>(), 512, 2,
                                                      std::move(prepared.monitor)));
    auto status = std::make_shared<device_core::StreamStatus>(true);
    // Zeroed before the stream opens, so the first callback, which claims the parked state, falls
    // within the count.
    callback_allocations.store(0);
    auto stream = device_core::open_stream_for_format(backend, {"fake out"}, {2, 48000, 512}, format, pending, status);
    ASSERT_TRUE(stream);
    ASSERT_TRUE((*stream)->play());
    auto control = backend.wait_for_stream(0, 5s);
    ASSERT_TRUE(control);
    ASSERT_TRUE(control->wait_for_callbacks(40, 10s));  // the pace is decided by callback 21
    // Shows that the pace decision and handoff did run; without them a count of zero would say
    // nothing about that path.
    EXPECT_EQ(prepared.request->handoff->take().outcome, device_core::HandoffOutcome::captured);
    control->lose_device();
    // The loss is recorded from another thread, so the state is polled for up to 1000 × 2 ms,
    // about two seconds.
    for (int i = 0; i < 1000 && status->state() != device_core::StreamStatus::device_lost; ++i) {
      std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(status->state(), device_core::StreamStatus::device_lost);
    // The stream is destroyed before the count is read, so callbacks during its shutdown are
    // counted too.
    stream->reset();
    EXPECT_EQ(callback_allocations.load(), 0U);
  }
}

}  // namespace
