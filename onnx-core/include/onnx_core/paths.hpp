#pragma once
// Lexical path equality and the file test shared by the model and runtime lookups.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace onnx_core::paths {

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

// The path as UTF-8 text for messages; ill-formed bytes become U+FFFD.
std::string display(const std::filesystem::path& path);

}  // namespace onnx_core::paths
