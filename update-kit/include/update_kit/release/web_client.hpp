#pragma once
// The updater's HTTPS client over libcurl: HTTPS only, certificate and host
// name always verified, redirects never followed, no content encoding asked
// for (so size caps count the bytes on the wire), connection time-out 10 s,
// and at most 45 s between two pieces of data.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace update_kit::release {

// Scheme and host of the update service and of the download server.
struct Origins {
  std::string update_service;
  std::string download;
};
// The build's addresses (build settings).
Origins configured_origins();

struct ClientOptions {
  // Tests only: a PEM file of the test CA, trusted instead of the system's.
  std::string test_ca_file;
};

// What is known once the response's header has arrived.
struct ResponseHead {
  long status = 0;
  std::string reason;                          // may be empty (HTTP/2)
  std::optional<std::uint64_t> content_length;
  std::string url;
};

class WebClient {
 public:
  // Either callback may stop the transfer with an error text, which the request then returns.
  using OnHead = std::function<std::expected<void, std::string>(const ResponseHead&)>;
  using OnPiece = std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)>;

  struct Request {
    std::string url;  // with its query
    std::optional<std::chrono::seconds> overall_limit;
  };

  explicit WebClient(ClientOptions options) : options_(std::move(options)) {}

  // A GET: transport and time-out failures are the client's error texts.
  std::expected<void, std::string> get(const Request& request, const OnHead& on_head, const OnPiece& on_piece) const;

  // The client's text for a response status it was not asked to accept.
  static std::string status_text(const ResponseHead& head);

 private:
  ClientOptions options_;
};

std::expected<WebClient, std::string> web_client(const ClientOptions& options = {});

// application/x-www-form-urlencoded form of a query value.
std::string form_encode(std::string_view value);

}  // namespace update_kit::release
