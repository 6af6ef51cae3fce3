#pragma once
// A listening TCP socket on 127.0.0.1 for the tests' servers: connections
// are served one after another on a thread of its own, until the listener is
// destroyed, has served its number of connections or has lived its lifetime.

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace update_kit::testing {

class LoopbackListener {
 public:
  // `serve` gets each accepted connection and closes nothing; `who` names the
  // server in a line on standard error should it fail.
  LoopbackListener(std::function<void(int fd)> serve, int max_connections, std::chrono::seconds lifetime,
                   const char* who);
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  int port() const { return port_; }

 private:
  void run(int max_connections, std::chrono::seconds lifetime);

  std::function<void(int)> serve_;
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace update_kit::testing
