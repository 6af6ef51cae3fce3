#pragma once
// A small HTTPS proxy on 127.0.0.1 for the updater's tests: it answers each
// CONNECT with "HTTP/1.1 200 Connection established" (and a header line of
// its own, as real proxies send) and then relays the bytes both ways to the
// named port on loopback. Connections are served one after another, every
// wait is bounded, and it stops by itself after its lifetime.

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.hpp"
#include "loopback.hpp"

namespace update_kit::testing {

class ConnectProxy {
 public:
  ConnectProxy();

  // "http://127.0.0.1:<port>", the form the proxy variables take.
  std::string address() const;
  // The targets of the CONNECT requests served so far ("127.0.0.1:<port>").
  std::vector<std::string> targets() const;

 private:
  void serve(int client);

  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  LoopbackListener listener_;  // last: its thread serves with the above
};

// The process's proxy settings pointed at a proxy for the test's duration,
// with nothing exempted from it.
class ThroughProxy {
 public:
  explicit ThroughProxy(const ConnectProxy& proxy)
      : https_("https_proxy", proxy.address()),
        https_upper_("HTTPS_PROXY", std::nullopt),
        all_("all_proxy", std::nullopt),
        all_upper_("ALL_PROXY", std::nullopt),
        none_("no_proxy", std::nullopt),
        none_upper_("NO_PROXY", std::nullopt) {}

 private:
  ScopedEnv https_, https_upper_, all_, all_upper_, none_, none_upper_;
};

}  // namespace update_kit::testing
