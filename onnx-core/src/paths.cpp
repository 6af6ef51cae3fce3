/*
 * Compares and cuts paths by their text, through one shared split into components, so "a//b/" and
 * "a/./b" both match "a/b"; the regular-file test alone asks the disk.
 */
#include "onnx_core/paths.hpp"

#include <string_view>
#include <system_error>
#include <vector>

#include "base_core/text.hpp"

namespace onnx_core::paths {

namespace {

// The parts are views into the string that was split, so a Components must not outlive it.
struct Components {
  bool absolute = false;
  std::vector<std::string_view> parts;

  bool operator==(const Components&) const = default;
};

// A "." survives only as the first component of a relative path.
Components components(std::string_view s) {
  Components out;
  out.absolute = !s.empty() && s.front() == '/';
  bool first = true;
  std::size_t i = 0;
  while (i <= s.size()) {
    std::size_t j = s.find('/', i);
    if (j == std::string_view::npos) j = s.size();
    const std::string_view part = s.substr(i, j - i);
    if (!part.empty()) {
      // "./a" keeps both parts and so differs from "a", while "/./a" splits like "/a"; ".." stays
      // an ordinary part.
      if (part != "." || (first && !out.absolute)) out.parts.push_back(part);
      first = false;
    }
    i = j + 1;
  }
  return out;
}

}  // namespace

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.native() == b.native()) return true;
  return components(a.native()) == components(b.native());
}

bool contains_path(std::span<const std::filesystem::path> list, const std::filesystem::path& path) {
  for (const auto& entry : list) {
    if (same_path(entry, path)) return true;
  }
  return false;
}

// Follows links; an error while reading the status counts as no file.
bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::is_regular_file(status);
}

// "/a/b/" gives "/a", "/a" gives "/", "a" gives an empty path, and "/" or an empty path gives
// none, which ends a walk upward.
std::optional<std::filesystem::path> parent(const std::filesystem::path& path) {
  const Components c = components(path.native());
  if (c.parts.empty()) return std::nullopt;
  std::string out = c.absolute ? "/" : "";
  for (std::size_t k = 0; k + 1 < c.parts.size(); ++k) {
    if (k != 0) out.push_back('/');
    out.append(c.parts[k]);
  }
  return std::filesystem::path(std::move(out));
}

std::string display(const std::filesystem::path& path) {
  return base_core::text::lossy_utf8(path.native());
}

}  // namespace onnx_core::paths
