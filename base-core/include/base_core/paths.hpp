#pragma once
// Path rules of the program. They work on the path text and are spelled out
// here rather than taken from std::filesystem, whose treatment of a trailing
// "/" and of "." and ".." components differs: "dir/name/" names the file
// "name", "dir/." names "dir", and a path ending in ".." names no file at all.
// Only is_file looks at the disk.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace base_core::paths {

// Equal when the bytes are equal or the component sequences are: repeated
// separators, a "." inside the path and a trailing separator do not count.
// Nothing is resolved on disk, so a link and its target differ.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether any entry of the list is the same path.
bool contains_path(std::span<const std::filesystem::path> list, const std::filesystem::path& path);

// Whether the path names a regular file, links followed; any error is "no".
bool is_file(const std::filesystem::path& path);

// The path without its last component ("" for a one-component relative path);
// none for the root and for the empty path.
std::optional<std::filesystem::path> parent(const std::filesystem::path& path);

// The folder that holds the path's file ("." when the path names none), as
// written in the path.
std::string parent_or_dot(std::string_view path);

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

// The path as UTF-8 text for messages; ill-formed bytes become U+FFFD.
std::string display(const std::filesystem::path& path);

}  // namespace base_core::paths
