/*
 * Takes paths apart as plain text, with "/" as the separator and without touching the file system.
 * The public functions rest on last_name, which finds the final component and its offset, so they
 * agree on what counts as a file name. Returned views point into the caller's string and must not
 * outlive it.
 */
#include "engine/infra/paths.hpp"

#include <vector>

#include "base_core/text.hpp"

namespace engine::infra::paths {
namespace {

struct Component {
  std::string_view text;
  std::size_t begin;  // offset in the path
};

// Components split at "/", without empty ones and without "." past the first.
std::vector<Component> components(std::string_view path) {
  std::vector<Component> out;
  std::size_t i = 0;
  if (!path.empty() && path.front() == '/') {
    out.push_back({"/", 0});
    i = 1;
  }
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(i, end - i);
    // "./a" gives "." and "a", while "a/./b" gives just "a" and "b". Doubled and trailing slashes
    // yield empty parts, which are dropped here.
    if (!part.empty() && !(part == "." && !(out.empty() && i == 0))) out.push_back({part, i});
    i = end + 1;
  }
  return out;
}

// There is no name for an empty path, the root, or a path ending in "..". Trailing slashes do not
// matter: "a/b/" gives "b" at offset 2.
std::optional<Component> last_name(std::string_view path) {
  const std::vector<Component> parts = components(path);
  if (parts.empty()) return std::nullopt;
  const Component& last = parts.back();
  if (last.text == "/" || last.text == "." || last.text == "..") return std::nullopt;
  return last;
}

// Position of the extension's dot inside a file name, if it has one.
std::optional<std::size_t> extension_dot(std::string_view name) {
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, so ".notes" has no extension, while "a." has an empty one.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return dot;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string_view> file_name(std::string_view path) {
  auto last = last_name(path);
  if (!last) return std::nullopt;
  return last->text;
}

std::optional<std::string_view> extension(std::string_view path) {
  auto name = file_name(path);
  if (!name) return std::nullopt;
  auto dot = extension_dot(*name);
  if (!dot) return std::nullopt;
  return name->substr(*dot + 1);
}

// "a/b.mid" with "json" becomes "a/b.json", and an empty ext just removes the old extension.
// Whatever follows the name, such as a trailing slash, is dropped. A path without a file name
// comes back unchanged.
std::string replace_extension(std::string_view path, std::string_view ext) {
  auto last = last_name(path);
  if (!last) return std::string(path);
  const std::size_t stem_end = last->begin + extension_dot(last->text).value_or(last->text.size());
  std::string out(path.substr(0, stem_end));
  if (!ext.empty()) {
    out += '.';
    out += ext;
  }
  return out;
}

// Pass ext without its dot. An extension that is not valid UTF-8 matches nothing.
bool has_extension(std::string_view path, std::string_view ext) {
  auto found = extension(path);
  return found && base_core::text::is_valid_utf8(*found) && equals_ignoring_ascii_case(*found, ext);
}

// "a//b" gives "a", "/b" gives "/" and a bare "b" gives ".". The size check in the loop keeps the
// root's slash from being stripped.
std::string parent_or_dot(std::string_view path) {
  auto last = last_name(path);
  if (!last) return ".";
  std::string_view parent = path.substr(0, last->begin);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return ".";
  return std::string(parent);
}

}  // namespace engine::infra::paths
