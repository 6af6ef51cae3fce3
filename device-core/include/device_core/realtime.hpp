#pragma once
// Real-time scheduling of an audio thread through RealtimeKit on the system
// D-Bus. The callback thread only captures its identity; every D-Bus call
// happens on the thread that promotes.

#include <pthread.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace device_core::realtime {

struct ThreadIdentity {
  pid_t process_id = 0;
  pid_t thread_id = 0;
  pthread_t handle{};
  int policy = 0;    // the scheduling before a promotion, restored on demotion
  int priority = 0;
};

// Safe on the audio thread: two system calls, no allocation.
std::expected<ThreadIdentity, int> capture_current_thread() noexcept;

struct Promotion {
  ThreadIdentity thread;
};

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  // Errors are texts for the user.
  virtual std::expected<Promotion, std::string> promote(const ThreadIdentity& thread, std::uint32_t buffer_frames,
                                                        std::uint32_t sample_rate) = 0;
  virtual std::expected<void, std::string> demote(const Promotion& promotion) = 0;
};

// CPU time a real-time audio thread may use between blocking calls: ten
// buffers' worth, never below 50 ms, at most what RealtimeKit allows.
std::uint64_t rttime_budget_us(std::uint32_t buffer_frames, std::uint32_t sample_rate, std::uint64_t rtkit_max_us);

// Asks RealtimeKit: sets RLIMIT_RTTIME first (RealtimeKit refuses a process
// without it), requests at most its MaxRealtimePriority. Demotion is local.
// The bus address is the system bus unless one is given.
std::unique_ptr<Scheduler> make_rtkit_scheduler(std::string bus_address = {});

}  // namespace device_core::realtime
