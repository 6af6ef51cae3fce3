/*
 * Puts a finished file in place of its target by a rename, and clears away temporaries that an
 * interrupted save left in the same folder. A temporary is created beside the target, locked with
 * flock, filled through a second handle and then renamed. The lock ties the sweep to the saves:
 * the sweep passes over a file that is held, so the lock must last from creation until the rename.
 * publish_file_atomically runs the whole sequence for a block of bytes, while the bundle writer
 * calls the same steps one by one.
 */
#include "engine/infra/bundle/publish.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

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
    // A write may take fewer bytes than it was offered, so the span moves on by what was taken: of
    // 10 bytes with 4 written, the last 6 go into the next round.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

bool alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Accepts the 8-4-4-4-12 layout with lower-case digits, the form uuid_v4 in the bundle writer
// produces; upper-case digits are refused.
bool is_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (s[i] == '-')) return false;
    if (!dash && !((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f'))) return false;
  }
  return true;
}

// The names the writer gives its temporaries, and nothing else.
bool is_temporary_name(std::string_view name) {
  // The exact length leaves six characters between prefix and suffix, so the two cannot overlap in
  // a short name.
  if (name.starts_with(kTemporaryPrefix) && name.ends_with(kTemporarySuffix) &&
      name.size() == kTemporaryPrefix.size() + 6 + kTemporarySuffix.size()) {
    const std::string_view random = name.substr(kTemporaryPrefix.size(), 6);
    return std::all_of(random.begin(), random.end(), alnum);
  }
  if (!name.starts_with('.') || !name.ends_with(kStemTemporarySuffix)) return false;
  std::string_view rest = name.substr(0, name.size() - kStemTemporarySuffix.size());
  for (const std::string_view id : {std::string_view(".drums"), std::string_view(".other")}) {
    if (!rest.ends_with(id)) continue;
    rest.remove_suffix(id.size());
    // 38 is the shortest rest that can match: a dot, an empty base name, a dot and the 36
    // characters of the UUID. The dot before the UUID is therefore 37 places from the end.
    return rest.size() >= 38 && rest[rest.size() - 37] == '.' && is_uuid(rest.substr(rest.size() - 36));
  }
  return false;
}

}  // namespace

std::expected<void, std::string> hold_temporary_file(int fd, const std::string& path) {
  // Fails at once instead of waiting when the file is held elsewhere. The lock belongs to the open
  // file description, so a dup of fd shares it and it lasts until the last duplicate is closed.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return std::unexpected(system_text(errno));
  // A sweep may have taken the file between its creation and the lock.
  struct stat held {};
  struct stat named {};
  // Device and inode together identify a file, so a path that is gone or leads to another file is
  // refused even though fd itself still works.
  if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino)
    return std::unexpected(base_core::text::fill("The temporary file {} was removed while it was made.",
                                                 io::shown(base_core::paths::file_name(path).value_or(path))));
  return {};
}

void remove_stale_temporaries(const std::string& folder) {
  const base_core::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return;
  // The listing gets a descriptor of its own: closedir closes it.
  DIR* listing = ::fdopendir(::dup(dir.get()));
  if (listing == nullptr) return;
  // Names are collected first and files removed after the listing is closed, so the folder is not
  // changed by this loop while readdir walks it.
  std::vector<std::string> candidates;
  while (const dirent* e = ::readdir(listing))
    if (is_temporary_name(e->d_name)) candidates.emplace_back(e->d_name);
  ::closedir(listing);
  for (const std::string& name : candidates) {
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from waiting on a named
    // pipe that bears such a name.
    const base_core::UniqueFd fd(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) continue;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    // Held: a save is still at work on it.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat now {};
    // The name is looked up again under the lock: a save may have published the file between the
    // open and the lock, and the name must still lead to the file examined above.
    if (::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino)
      ::unlinkat(dir.get(), name.c_str(), 0);
  }
}

std::expected<TemporaryFile, std::string> create_temporary_file(const std::string& folder) {
  auto temp = TemporaryFile::create(folder, kTemporaryPrefix, kTemporarySuffix);
  if (!temp) return std::unexpected(std::move(temp.error()));
  if (auto held = hold_temporary_file(temp->fd(), temp->path()); !held) return std::unexpected(std::move(held.error()));
  return temp;
}

std::expected<void, std::string> publish_temporary_file(TemporaryFile temp, const std::string& target,
                                                        std::string_view display_name) {
  // The commit closes the file before it renames it; a copy of the
  // descriptor keeps it held until it has its final name.
  const base_core::UniqueFd held(::dup(temp.fd()));
  auto committed = std::move(temp).commit(target);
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
  // A target that does not exist yet makes stat fail and is accepted; an existing folder, pipe or
  // device is refused before a temporary is made.
  if (::stat(target_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return std::unexpected(std::string("output must name a regular file"));

  remove_stale_temporaries(folder);
  auto temp = create_temporary_file(folder);
  if (!temp) return std::unexpected(std::move(temp.error()));
  {
    // A second handle writes the bytes, as the archive writer does for bundles.
    base_core::UniqueFd second(::open(temp->path().c_str(), O_WRONLY | O_CLOEXEC));
    if (second.get() < 0) return std::unexpected(system_text(errno));
    if (auto written = write_all(second.get(), bytes); !written) return written;
    // The close is checked because some file systems report a failed write only there, and it must
    // come before the rename so that such a failure leaves the old target in place.
    if (second.close() != 0) return std::unexpected(system_text(errno));
  }
  return publish_temporary_file(std::move(*temp), target_path, display_name);
}

}  // namespace engine::infra::bundle
