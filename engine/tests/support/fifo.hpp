#pragma once
// Named pipes for the tests of everything that opens a file for reading: a
// reader that opens a pipe nobody writes to waits for ever.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace fifo {

// Runs `call` on a fresh named pipe at `path`. Should the call still be
// inside after a generous deadline, a writer opens the pipe to let it go;
// the result tells whether that was needed, that is whether the call blocked.
inline bool blocks_on(const std::filesystem::path& path, const std::function<void()>& call) {
  ::mkfifo(path.c_str(), 0600);
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  bool rescued = false;
  std::thread rescue([&] {
    std::unique_lock lock(mutex);
    if (changed.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) return;
    // A waiting reader lets a non-blocking writer in; none yet, try again.
    while (!done) {
      const int w = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (w >= 0) {
        ::close(w);
        rescued = true;
      }
      changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; });
    }
  });
  call();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  changed.notify_all();
  rescue.join();
  return rescued;
}

}  // namespace fifo
