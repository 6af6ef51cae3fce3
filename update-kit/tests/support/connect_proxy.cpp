/*
 * Relays tunnels for tests that need a real CONNECT exchange. The listener hands each accepted
 * client to serve, which reads the request head, records the target, connects to that port on
 * loopback and copies bytes until one side closes or falls idle. The recorded targets are shared
 * with the test's thread, so they are touched only under the mutex.
 */
#include "connect_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <limits>

namespace update_kit::testing {

namespace {

constexpr auto kLifetime = std::chrono::seconds(60);
constexpr int kIdleMs = 10'000;

// One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into a
// false result instead of a SIGPIPE that would end the process.
bool send_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

ConnectProxy::ConnectProxy()
    : listener_([this](int client) { serve(client); }, std::numeric_limits<int>::max(), kLifetime, "test proxy") {}

std::string ConnectProxy::address() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }

std::vector<std::string> ConnectProxy::targets() const {
  const std::lock_guard lock(mutex_);
  return targets_;
}

void ConnectProxy::serve(int client) {
  std::string head;
  char buffer[16384];
  // Reads until the blank line that ends the head, which may arrive in several pieces.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, kIdleMs) <= 0) return;
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  // "CONNECT 127.0.0.1:port HTTP/1.1"; only loopback targets are served.
  const std::string line = head.substr(0, head.find("\r\n"));
  constexpr std::string_view kConnect = "CONNECT 127.0.0.1:";
  if (!line.starts_with(kConnect)) {
    send_all(client, "HTTP/1.1 405 Method Not Allowed\r\n\r\n", 35);
    return;
  }
  const std::string target = line.substr(8, line.find(' ', 8) - 8);
  {
    // Recorded before connecting, so a target that ends in a 502 is listed too.
    const std::lock_guard lock(mutex_);
    targets_.push_back(target);
  }
  const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(target.substr(target.find(':') + 1))));
  if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    send_all(client, "HTTP/1.1 502 Bad Gateway\r\n\r\n", 28);
    if (upstream >= 0) ::close(upstream);
    return;
  }
  const std::string established = "HTTP/1.1 200 Connection established\r\nProxy-Agent: tamborix-test\r\n\r\n";
  // Whatever the client sent after its head already belongs to the tunnel.
  const std::string early = head.substr(head.find("\r\n\r\n") + 4);
  if (send_all(client, established.data(), established.size()) &&
      (early.empty() || send_all(upstream, early.data(), early.size()))) {
    pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    while (::poll(fds, 2, kIdleMs) > 0) {
      bool open = true;
      for (int i = 0; i < 2 && open; ++i) {
        // Hang-ups and errors also go to recv, whose result then ends the relay.
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        // With two entries, 1 - i is the other end.
        open = n > 0 && send_all(fds[1 - i].fd, buffer, static_cast<std::size_t>(n));
      }
      if (!open) break;
    }
  }
  ::close(upstream);
}

}  // namespace update_kit::testing
