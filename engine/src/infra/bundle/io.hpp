#pragma once
// Small helpers shared by the bundle's reader and writer.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "base_core/text.hpp"

namespace engine::infra::bundle::io {

using base_core::text::system_text;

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
