/*
 * Compares, splits and rewrites paths by their text. Apart from is_file nothing here looks at the
 * disk, so symbolic links and ".." are not resolved. components() cuts a path into names with
 * their offsets; same_path and parent work on that list, while the string functions go through
 * last_name() and cut the original text at the offset it reports. extension() and
 * replace_extension() share extension_dot() for the place of the dot.
 */
#include "base_core/paths.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "base_core/text.hpp"

namespace base_core::paths {
namespace {

struct Component {
  // Points into the path given to components(), so that text must outlive it.
  std::string_view text;
  std::size_t begin;  // offset in the path
};

struct Components {
  bool absolute = false;
  std::vector<Component> parts;
};

// Split at "/", without empty components; a "." survives only as the first
// component of a relative path.
Components components(std::string_view path) {
  Components out;
  out.absolute = !path.empty() && path.front() == '/';
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(i, end - i);
    // The i == 0 test keeps the "." of "./a", so "./a" and "a" differ, while "a/./b" and "a//b"
    // both give a and b.
    if (!part.empty() && (part != "." || i == 0)) out.parts.push_back({part, i});
    i = end + 1;
  }
  return out;
}

bool same_components(const Components& a, const Components& b) {
  return a.absolute == b.absolute &&
         std::equal(a.parts.begin(), a.parts.end(), b.parts.begin(), b.parts.end(),
                    [](const Component& x, const Component& y) { return x.text == y.text; });
}

std::optional<Component> last_name(std::string_view path) {
  const Components c = components(path);
  if (c.parts.empty()) return std::nullopt;
  const Component& last = c.parts.back();
  // A path ending in these has no name of its own. A trailing slash does not matter: "a/b/" gives
  // b at offset 2.
  if (last.text == "." || last.text == "..") return std::nullopt;
  return last;
}

// Position of the extension's dot inside a file name, if it has one.
std::optional<std::size_t> extension_dot(std::string_view name) {
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension: ".profile" has none, while "a.tar.gz"
  // has its dot at 5.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return dot;
}

}  // namespace

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.native() == b.native()) return true;
  return same_components(components(a.native()), components(b.native()));
}

bool contains_path(std::span<const std::filesystem::path> list, const std::filesystem::path& path) {
  for (const auto& entry : list) {
    if (same_path(entry, path)) return true;
  }
  return false;
}

bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  // status() follows symbolic links, so a link to a regular file counts; a missing path or an
  // error answers false.
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::is_regular_file(status);
}

std::optional<std::filesystem::path> parent(const std::filesystem::path& path) {
  const Components c = components(path.native());
  if (c.parts.empty()) return std::nullopt;
  // A single relative name gives an empty path, "/a" gives "/", and "/" itself has no parent.
  std::string out = c.absolute ? "/" : "";
  for (std::size_t k = 0; k + 1 < c.parts.size(); ++k) {
    if (k != 0) out.push_back('/');
    out.append(c.parts[k].text);
  }
  return std::filesystem::path(std::move(out));
}

std::string parent_or_dot(std::string_view path) {
  auto last = last_name(path);
  if (!last) return ".";
  // Cutting at the offset leaves "a/" for "a/b". The loop below drops slashes but keeps the last
  // character, so "/a" gives "/".
  std::string_view parent = path.substr(0, last->begin);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return ".";
  return std::string(parent);
}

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

std::string replace_extension(std::string_view path, std::string_view ext) {
  auto last = last_name(path);
  if (!last) return std::string(path);
  // Without an extension the whole name is the stem. Trailing slashes go too: "d/a.txt/" with
  // "wav" gives "d/a.wav". An empty ext removes the extension and its dot.
  const std::size_t stem_end = last->begin + extension_dot(last->text).value_or(last->text.size());
  std::string out(path.substr(0, stem_end));
  if (!ext.empty()) {
    out += '.';
    out += ext;
  }
  return out;
}

bool has_extension(std::string_view path, std::string_view ext) {
  auto found = extension(path);
  return found && text::is_valid_utf8(*found) && text::equals_ignoring_ascii_case(*found, ext);
}

std::string display(const std::filesystem::path& path) { return text::lossy_utf8(path.native()); }

}  // namespace base_core::paths
