#include "engine/infra/bundle/publish.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "base_core/paths.hpp"
#include "base_core/text.hpp"
#include "base_core/unique_fd.hpp"

namespace engine::infra::bundle {
namespace {

std::string system_text(int error) { return std::system_category().message(error); }

std::string random_letters(std::size_t n) {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(kAlphabet[pick(rng)]);
  return out;
}

std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_text(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> publish_file_atomically(std::string_view target, std::string_view display_name,
                                                         std::span<const std::uint8_t> bytes) {
  const std::string folder = base_core::paths::parent_or_dot(target);
  const std::string target_path(target);

  struct stat st{};
  if (::stat(target_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return std::unexpected(std::string("output must name a regular file"));

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = folder + "/" + std::string(kTemporaryPrefix) + random_letters(6) + std::string(kTemporarySuffix);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return std::unexpected(system_text(errno));
  }
  if (fd < 0) return std::unexpected(system_text(EEXIST));
  base_core::UniqueFd file(fd);

  const auto fail = [&](std::string message) -> std::expected<void, std::string> {
    file.close();
    ::unlink(temp.c_str());
    return std::unexpected(std::move(message));
  };
  if (auto written = write_all(file.get(), bytes); !written) return fail(written.error());
  if (::fsync(file.get()) != 0) return fail(system_text(errno));
  if (file.close() != 0) return fail(system_text(errno));
  if (::rename(temp.c_str(), target_path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(base_core::text::fill("cannot publish {}: {}", display_name, system_text(error)));
  }

  // Make the rename itself durable; the new file is in place either way.
  const base_core::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return std::unexpected(system_text(errno));
  if (::fsync(dir.get()) != 0) return std::unexpected(system_text(errno));
  return {};
}

}  // namespace engine::infra::bundle
