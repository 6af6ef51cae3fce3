#pragma once
// Path text rules used for exports and bundles. They are spelled out here
// rather than taken from std::filesystem, whose treatment of a trailing "/"
// and of "." and ".." components differs: "dir/name/" names the file "name",
// "dir/." names "dir", and a path ending in ".." names no file at all.

#include <optional>
#include <string>
#include <string_view>

namespace engine::infra::paths {

// The last component when it is a plain name; none for "/", "..", "." or "".
std::optional<std::string_view> file_name(std::string_view path);

// The text after the last dot of the file name; none for a name without a
// dot, a name whose only dot leads (".profile"), or no file name. "a." has "".
std::optional<std::string_view> extension(std::string_view path);

// The path with its file name's extension replaced by (or extended with)
// `ext`; trailing separators after the name are dropped. Unchanged when the
// path has no file name.
std::string replace_extension(std::string_view path, std::string_view ext);

// Whether the extension exists, is valid UTF-8 and equals `ext` ignoring ASCII case.
bool has_extension(std::string_view path, std::string_view ext);

// The folder that holds the path's file ("." when the path names none).
std::string parent_or_dot(std::string_view path);

}  // namespace engine::infra::paths
