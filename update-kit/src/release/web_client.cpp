/*
 * Performs HTTPS GET requests with libcurl and streams each answer to two callbacks, one for the
 * response head and one for the pieces of the body. Every request has its own handle and a
 * transfer record on the stack, which libcurl's header, body and progress callbacks share. A
 * callback that ends the request leaves its reason in that record, and it takes precedence over
 * libcurl's own error. Clients are obtained through a factory that first runs libcurl's
 * process-wide setup.
 */
#include "update_kit/release/web_client.hpp"

#include <curl/curl.h>

#include <mutex>

#include "base_core/text.hpp"

#ifndef TAMBORIX_UPDATE_SERVICE_URL
// Applies when the build defines no address of its own; configured_origins() returns whichever is
// in force.
#define TAMBORIX_UPDATE_SERVICE_URL "https://updates.tamborix.invalid"
#endif
#ifndef TAMBORIX_UPDATE_DOWNLOAD_URL
#define TAMBORIX_UPDATE_DOWNLOAD_URL "https://downloads.tamborix.invalid"
#endif

namespace update_kit::release {
namespace {

constexpr long kConnectSeconds = 10;
// Limits the silence between pieces of data, not the whole transfer. The message in on_progress
// spells out the same 45 seconds, so the two change together.
constexpr auto kReadTimeout = std::chrono::seconds(45);

bool is_https(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  return url.size() >= kScheme.size() && base_core::text::equals_ignoring_ascii_case(url.substr(0, kScheme.size()), kScheme);
}

// The setup runs once per process, even with several worker threads asking. Its result is kept, so
// a first failure is reported to later callers as well.
std::expected<void, std::string> global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(result)));
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0)
    return std::unexpected(std::string("the HTTPS client has no TLS support"));
  return {};
}

// Lives on get()'s stack for one request. The two callback pointers refer to get()'s arguments and
// are valid just that long.
struct Transfer {
  CURL* curl = nullptr;
  const WebClient::OnHead* on_head = nullptr;
  const WebClient::OnPiece* on_piece = nullptr;
  ResponseHead head;
  bool head_done = false;
  std::optional<std::string> stopped;  // a callback's own error
  std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();
};

// libcurl calls this for each header line, with the status line first and a blank line last.
// Returning n goes on; another value makes libcurl abort.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.last_data = std::chrono::steady_clock::now();
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 404 Not Found": the reason follows the second space.
    t.head = ResponseHead{};
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    // A status line without a second space leaves the reason empty, which status_text() allows
    // for.
    if (second != std::string_view::npos) {
      std::string_view reason = line.substr(second + 1);
      while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.remove_suffix(1);
      t.head.reason = std::string(reason);
    }
    return n;
  }
  // Only the end of the response's own header counts, not that of trailers.
  if ((line != "\r\n" && line != "\n") || t.head_done) return n;
  // The number comes from libcurl; the status line is parsed for its reason alone.
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 100 && status < 200) return n;  // an interim answer; the real one follows
  t.head.status = status;
  // libcurl reports -1 for an unknown length, which leaves content_length empty.
  curl_off_t length = -1;
  if (curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    t.head.content_length = static_cast<std::uint64_t>(length);
  char* url = nullptr;
  if (curl_easy_getinfo(t.curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) t.head.url = url;
  // From here body data is accepted, and the blank line after any trailers is ignored.
  t.head_done = true;
  if (auto ok = (*t.on_head)(t.head); !ok) {
    t.stopped = std::move(ok.error());
    // Zero differs from the length of the line, so libcurl aborts; get() then returns the text
    // kept in stopped.
    return 0;
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t.last_data = std::chrono::steady_clock::now();
  if (!t.head_done) {
    t.stopped = "the server sent a body without a response header";
    return 0;
  }
  // The piece points into libcurl's buffer and is valid during this call, so a callback that needs
  // the bytes later must copy them.
  if (auto ok = (*t.on_piece)(std::span(reinterpret_cast<const std::uint8_t*>(data), n)); !ok) {
    t.stopped = std::move(ok.error());
    return 0;
  }
  return n;
}

// libcurl calls this also while no data arrives, which lets a stalled transfer be noticed. The
// clock starts when the Transfer is built, and any nonzero return aborts.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (std::chrono::steady_clock::now() - t.last_data > kReadTimeout) {
    t.stopped = "operation timed out: no data received for 45 seconds";
    return 1;
  }
  return 0;
}

}  // namespace

Origins configured_origins() { return Origins{TAMBORIX_UPDATE_SERVICE_URL, TAMBORIX_UPDATE_DOWNLOAD_URL}; }

std::expected<WebClient, std::string> web_client(const ClientOptions& options) {
  if (auto ok = global_init(); !ok) return std::unexpected(std::move(ok.error()));
  return WebClient(options);
}

// Status 404 with reason "Not Found" reads "HTTP status 404 Not Found for url (...)"; without a
// reason the number stands alone.
std::string WebClient::status_text(const ResponseHead& head) {
  std::string status = std::to_string(head.status);
  if (!head.reason.empty()) status += " " + head.reason;
  return base_core::text::fill("HTTP status {} for url ({})", status, head.url);
}

std::expected<void, std::string> WebClient::get(const Request& request, const OnHead& on_head,
                                                const OnPiece& on_piece) const {
  // Refused before a handle exists, so nothing is sent for such an address.
  if (!is_https(request.url))
    return std::unexpected(base_core::text::fill("refusing a non-HTTPS address: {}", request.url));
  // The handle is released on every way out, early errors included.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("could not create an HTTPS request"));
  Transfer t;
  t.curl = curl.get();
  t.on_head = &on_head;
  t.on_piece = &on_piece;
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  // The settings that keep the request what it must be: one that does not
  // take stops the request before anything is sent.
  const CURLcode secured[] = {
      curl_easy_setopt(c, CURLOPT_URL, request.url.c_str()),
      curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https"),
      curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https"),
      curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L),
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L),
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L),
      curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)),
      options_.test_ca_file.empty() ? CURLE_OK : curl_easy_setopt(c, CURLOPT_CAINFO, options_.test_ca_file.c_str()),
      // Behind a proxy, its answer to CONNECT is not the server's response
      // and must not reach the header callback.
      curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L),
  };
  // All the options have been tried by now; the first that failed is named. With redirects off, a
  // 3xx answer reaches on_head as the response itself.
  for (const CURLcode code : secured)
    if (code != CURLE_OK)
      return std::unexpected(base_core::text::fill("could not set up a safe HTTPS request: {}", curl_easy_strerror(code)));
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // Keeps libcurl from using signals for its timeouts, which matters as requests run on worker
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  // Without an overall limit a long download may go on as long as data keeps coming.
  if (request.overall_limit) curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(request.overall_limit->count()));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "tamborix-updater");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // libcurl leaves the progress callback uncalled unless this is switched to 0.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  const CURLcode result = curl_easy_perform(c);
  // Checked before the result, which for an aborted callback would tell no more than that the
  // transfer was cut off.
  if (t.stopped) return std::unexpected(std::move(*t.stopped));
  if (result != CURLE_OK) {
    std::string text = curl_easy_strerror(result);
    // libcurl does not fill the buffer for every error, so the detail is added when there is one.
    if (error_text[0] != '\0') text += base_core::text::fill(": {}", std::string_view(error_text));
    return std::unexpected(std::move(text));
  }
  // A transfer can end without error and still have shown no complete header; on_head was then not
  // called.
  if (!t.head_done) return std::unexpected(std::string("the server sent no response header"));
  return {};
}

// Encodes a value for a query string: "1.0+b 2" becomes "1.0%2Bb+2". Bytes outside the plain set
// are escaped singly, so a UTF-8 character gives several escapes.
std::string form_encode(std::string_view value) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  for (const char ch : value) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '*' || b == '-' ||
        b == '.' || b == '_') {
      out.push_back(ch);
    } else if (b == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // High half first: "+" is 0x2B and gives "%2B". As b is unsigned, the shift stays within 0
      // to 15 for bytes above 127 too.
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15U]);
    }
  }
  return out;
}

}  // namespace update_kit::release
