#include "engine/infra/bundle/publish.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base_core/paths.hpp"
#include "base_core/text.hpp"
#include "base_core/unique_fd.hpp"
#include "io.hpp"

namespace engine::infra::bundle {
namespace {

using io::system_text;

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

std::expected<TemporaryFile, std::string> create_temporary_file(const std::string& folder) {
  std::string name = folder + "/" + std::string(kTemporaryPrefix) + "XXXXXX" + std::string(kTemporarySuffix);
  // mkstemps creates the file exclusively with mode 0600.
  const int fd = ::mkstemps(name.data(), static_cast<int>(kTemporarySuffix.size()));
  if (fd < 0) return std::unexpected(system_text(errno));
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return TemporaryFile{std::move(name), fd};
}

std::expected<void, std::string> publish_temporary_file(TemporaryFile temp, const std::string& target,
                                                        std::string_view display_name) {
  base_core::UniqueFd file(temp.fd);
  const auto fail = [&](std::string message) -> std::expected<void, std::string> {
    file.close();
    ::unlink(temp.path.c_str());
    return std::unexpected(std::move(message));
  };
  if (::fsync(file.get()) != 0) return fail(system_text(errno));
  if (file.close() != 0) return fail(system_text(errno));
  if (::rename(temp.path.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.path.c_str());
    return std::unexpected(base_core::text::fill("cannot publish {}: {}", display_name, system_text(error)));
  }
  // Make the rename itself durable; the new file is in place either way.
  const std::string folder = base_core::paths::parent_or_dot(target);
  const base_core::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return std::unexpected(system_text(errno));
  if (::fsync(dir.get()) != 0) return std::unexpected(system_text(errno));
  return {};
}

std::expected<void, std::string> publish_file_atomically(std::string_view target, std::string_view display_name,
                                                         std::span<const std::uint8_t> bytes) {
  const std::string folder = base_core::paths::parent_or_dot(target);
  const std::string target_path(target);

  struct stat st{};
  if (::stat(target_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return std::unexpected(std::string("output must name a regular file"));

  auto temp = create_temporary_file(folder);
  if (!temp) return std::unexpected(std::move(temp.error()));
  // A second handle writes the bytes, as the archive writer does for bundles.
  const int second = ::open(temp->path.c_str(), O_WRONLY | O_CLOEXEC);
  auto written = second < 0 ? std::expected<void, std::string>(std::unexpected(system_text(errno)))
                            : write_all(second, bytes);
  if (written && second >= 0 && ::close(second) != 0) written = std::unexpected(system_text(errno));
  else if (!written && second >= 0) ::close(second);
  if (!written) {
    ::close(temp->fd);
    ::unlink(temp->path.c_str());
    return std::unexpected(std::move(written.error()));
  }
  return publish_temporary_file(std::move(*temp), target_path, display_name);
}

}  // namespace engine::infra::bundle
