#pragma once
// Small POSIX file helpers that report errno as values.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base_core/unique_fd.hpp"

namespace onnx_core::detail {

using Fd = base_core::UniqueFd;

std::error_code last_error();

// Opens a regular file for reading without waiting on a pipe or device; the
// descriptor is closed on exec.
std::expected<int, std::error_code> open_read(const std::filesystem::path& path);

// Reads until end of file.
std::expected<std::vector<std::uint8_t>, std::error_code> read_whole_file(
    const std::filesystem::path& path);

}  // namespace onnx_core::detail
