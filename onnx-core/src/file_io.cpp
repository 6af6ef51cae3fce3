#include "file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base_core/alloc.hpp"

namespace onnx_core::detail {

std::error_code last_error() { return {errno, std::system_category()}; }

std::expected<int, std::error_code> open_read(const std::filesystem::path& path) {
  auto fd = base_core::open_regular_file(path.c_str());
  if (fd) return fd->release();
  // No errno says "not a regular file"; a model path naming a pipe or a
  // device is an invalid argument.
  if (fd.error().not_regular()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  return std::unexpected(std::error_code(fd.error().error, std::system_category()));
}

std::expected<std::vector<std::uint8_t>, std::error_code> read_whole_file(
    const std::filesystem::path& path) {
  auto opened = open_read(path);
  if (!opened) return std::unexpected(opened.error());
  const Fd fd(*opened);
  std::vector<std::uint8_t> out;
  const auto no_memory = [] { return std::unexpected(std::make_error_code(std::errc::not_enough_memory)); };
  std::size_t used = 0;
  // The size at open is only a hint: one byte more lets the end show
  // without a second allocation; a file that grows still reads whole.
  std::size_t first = 1 << 16;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<std::uint64_t>(st.st_size) < out.max_size() - 1) {
    first = static_cast<std::size_t>(st.st_size) + 1;
  }
  if (!base_core::alloc::resize(out, first)) return no_memory();
  for (;;) {
    if (used == out.size() && !base_core::alloc::resize(out, base_core::num::u128{out.size()} * 2)) return no_memory();
    const ssize_t n = ::read(fd.get(), out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);  // shrinks: cannot throw
  return out;
}

}  // namespace onnx_core::detail
