/*
 * The constructor binds and listens before it starts the thread, so clients can connect as soon as
 * it returns, waiting in the backlog until run() accepts them. run() checks its limits only
 * between connections, so a long serve_ call outlasts both the lifetime and a stop request.
 */
#include "loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace update_kit::testing {

LoopbackListener::LoopbackListener(std::function<void(int fd)> serve, int max_connections,
                                   std::chrono::seconds lifetime, const char* who)
    : serve_(std::move(serve)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // sin_port stays zero, which lets the kernel pick a free port; getsockname reads it back below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0)
    throw std::runtime_error(std::string(who) + ": cannot listen on 127.0.0.1");
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this, max_connections, lifetime, who] {
    try {
      run(max_connections, lifetime);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", who, e.what());
    }
  });
}

LoopbackListener::~LoopbackListener() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // Join before closing, since run() still polls this descriptor; the wait includes any connection
  // being served.
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

void LoopbackListener::run(int max_connections, std::chrono::seconds lifetime) {
  const auto deadline = std::chrono::steady_clock::now() + lifetime;
  int served = 0;
  while (served < max_connections && std::chrono::steady_clock::now() < deadline) {
    {
      const std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    pollfd p{listener_, POLLIN, 0};
    // The 50 ms timeout makes an idle loop recheck stop_ and the deadline about twenty times a
    // second.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++served;
    serve_(fd);
    ::close(fd);
  }
}

}  // namespace update_kit::testing
