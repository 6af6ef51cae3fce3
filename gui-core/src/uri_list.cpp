/*
 * Turns dropped text/uri-list data into local file paths: local_paths cuts the list into lines,
 * local_path checks one URI and decodes its percent escapes, and host_name gives the name that can
 * be passed in to count as this machine. A line that fails a check is left out without an error,
 * so the result can be shorter than the list.
 */
#include "gui_core/uri_list.hpp"

#include <unistd.h>

#include <array>
#include <climits>

namespace gui_core::uri_list {
namespace {

// Folds A to Z only, whatever the locale; bytes above 0x7F pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_control(char c) {
  // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
  // character without the cast.
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

}  // namespace

std::optional<std::string> local_path(std::string_view uri, std::string_view hostname) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size() || !same_ignoring_case(uri.substr(0, kScheme.size()), kScheme)) return std::nullopt;
  uri.remove_prefix(kScheme.size());
  const std::size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = uri.substr(0, slash);
  const bool local = host.empty() || same_ignoring_case(host, "localhost") ||
                     (!hostname.empty() && same_ignoring_case(host, hostname));
  if (!local) return std::nullopt;
  const std::string_view path = uri.substr(slash);
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    // A query or fragment would name something other than the file.
    if (c == '?' || c == '#' || is_control(c)) return std::nullopt;
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // Both digits must exist: in "/a%4" the escape is at index 2 of 4, so 2 + 2 >= 4 refuses it.
    if (i + 2 >= path.size()) return std::nullopt;
    const int hi = hex_value(path[i + 1]);
    const int lo = hex_value(path[i + 2]);
    // %00 is refused because a NUL would end the path early in C calls.
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

std::vector<std::string> local_paths(std::string_view list, std::string_view hostname) {
  std::vector<std::string> out;
  while (!list.empty()) {
    const std::size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    // Without a final line break the rest of the list is the last line, and removing all of it
    // ends the loop.
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (auto p = local_path(line, hostname)) out.push_back(std::move(*p));
  }
  return out;
}

std::string host_name() {
  // Zero-filled, and gethostname gets one byte less, so a name cut to fit still ends in a NUL.
  std::array<char, HOST_NAME_MAX + 1> buf{};
  if (::gethostname(buf.data(), buf.size() - 1) != 0) return {};
  return std::string(buf.data());
}

}  // namespace gui_core::uri_list
