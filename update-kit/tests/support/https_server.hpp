#pragma once
// The tests' own HTTPS server on 127.0.0.1: a per-run test CA made with
// OpenSSL, a bounded number of connections served one after another, every
// wait bounded, and a lifetime after which it stops by itself.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixtures.hpp"
#include "loopback.hpp"

namespace update_kit::testing {

struct HttpRequest {
  std::string method;
  std::string target;  // path and query
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> pieces;  // each written on its own
  bool content_length = true;       // false: the body ends when the connection closes
  std::chrono::milliseconds gap{0};  // pause between pieces

  static HttpResponse ok(std::string body);
};

class HttpsServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  struct Options {
    bool signed_by_untrusted_ca = false;  // the client's CA file then does not vouch for it
    int max_connections = 16;
    std::chrono::seconds lifetime{60};
  };

  explicit HttpsServer(Handler handler);
  HttpsServer(Handler handler, Options options);
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;
  ~HttpsServer();

  std::string origin() const;  // "https://127.0.0.1:<port>"
  // The trusted test CA's certificate (PEM), for the client's test-only option.
  std::filesystem::path ca_file() const { return dir_ / "test-ca.pem"; }
  std::vector<HttpRequest> requests() const;

 private:
  void serve(int fd);

  struct Tls;
  TempDir dir_;
  Handler handler_;
  Options options_;
  std::unique_ptr<Tls> tls_;
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  std::unique_ptr<LoopbackListener> listener_;
};

}  // namespace update_kit::testing
