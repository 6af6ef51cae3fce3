#pragma once
// Small helpers shared by the bundle's reader and writer.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "base_core/text.hpp"
#include "base_core/unique_fd.hpp"

namespace engine::infra::bundle::io {

using base_core::text::shown;
using base_core::text::system_text;

// Texts of the JSON reader may quote what they read; they are shown like names.
inline constexpr std::size_t kShownReaderText = 240;

// Opens a file for reading without waiting on a named pipe or a device;
// anything but a regular file is refused with "Not a regular file".
inline std::expected<base_core::UniqueFd, std::string> open_for_reading(const std::string& path) {
  auto fd = base_core::open_regular_file(path.c_str());
  if (!fd) return std::unexpected(fd.error().not_regular() ? std::string("Not a regular file") : system_text(fd.error().error));
  return std::move(*fd);
}

// One read, retried when a signal interrupts it; 0 at the end of the file.
inline std::expected<std::size_t, std::string> read_some(int fd, std::span<std::uint8_t> out) {
  while (true) {
    const ssize_t n = ::read(fd, out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(system_text(errno));
  }
}

// Hands each chunk of the rest of the file to `take`, which may stop the
// loop with an error text.
template <class Take>
std::expected<void, std::string> read_chunks(int fd, std::span<std::uint8_t> chunk, Take&& take) {
  while (true) {
    auto n = read_some(fd, chunk);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) return {};
    if (auto s = take(chunk.first(*n)); !s) return s;
  }
}

}  // namespace engine::infra::bundle::io
