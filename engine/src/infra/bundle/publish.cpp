#include "engine/infra/bundle/publish.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base_core/paths.hpp"
#include "base_core/publish.hpp"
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
  return base_core::publish::create_temporary_file(folder, kTemporaryPrefix, kTemporarySuffix);
}

std::expected<void, std::string> publish_temporary_file(TemporaryFile temp, const std::string& target,
                                                        std::string_view display_name) {
  auto committed = base_core::publish::commit_temporary_file(std::move(temp), target);
  if (!committed) {
    if (committed.error().at_rename)
      return std::unexpected(base_core::text::fill("cannot publish {}: {}", display_name, committed.error().text));
    return std::unexpected(std::move(committed.error().text));
  }
  // Make the rename itself durable; the new file is in place either way.
  return base_core::publish::sync_parent_folder(target);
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
  {
    // A second handle writes the bytes, as the archive writer does for bundles.
    base_core::UniqueFd second(::open(temp->path().c_str(), O_WRONLY | O_CLOEXEC));
    if (second.get() < 0) return std::unexpected(system_text(errno));
    if (auto written = write_all(second.get(), bytes); !written) return written;
    if (second.close() != 0) return std::unexpected(system_text(errno));
  }
  return publish_temporary_file(std::move(*temp), target_path, display_name);
}

}  // namespace engine::infra::bundle
