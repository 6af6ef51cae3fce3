/*
 * Swaps an installed AppImage for a staged download by way of a verified temporary copy and a
 * rename, so the installed path never holds a half-written image. locate() finds the image this
 * process runs from and records its path, device, inode, size and modification time; replace()
 * later refuses to touch a file that no longer matches that record. Both go through check_file(),
 * which hands back an open descriptor positioned at byte zero. install_step() verifies the staged
 * file first and then calls replace() with the snapshot.
 */
#include "update_kit/appimage.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base_core/paths.hpp"
#include "files.hpp"
#include "update_kit/release/download.hpp"

namespace update_kit::appimage {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotRegular = "The AppImage is not a regular file.";
constexpr std::string_view kNotAppImage = "The file is not a supported AppImage.";
constexpr std::string_view kChanged = "The installed AppImage changed after startup. Reopen it and check for updates.";
constexpr std::size_t kCopyBytes = 65'536;

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// The inode catches a file renamed over the old one, while size and modification time catch a
// rewrite in place. The path is not compared here; the caller decides which file the stat
// describes.
bool same_identity(const struct stat& st, const AppImageSnapshot& s) {
  return st.st_dev == s.device && st.st_ino == s.inode && static_cast<std::uint64_t>(st.st_size) == s.size &&
         st.st_mtim.tv_sec == s.modified_seconds && st.st_mtim.tv_nsec == s.modified_nanoseconds;
}

// The path's components with "." and empty ones dropped, as a path comparison sees them.
std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  for (const fs::path& part : p) {
    const std::string s = part.native();
    if (s.empty() || s == ".") continue;
    out.push_back(s);
  }
  return out;
}

// Compares whole components, not text: "/m/usr/bin/app" lies inside "/m/usr/bin", but
// "/m/usr/binary" does not, although the string prefix matches. Equal paths count as inside.
// Nothing is looked up on disk, so links and ".." stay as written.
bool lies_inside(const fs::path& inner, const fs::path& folder) {
  const auto a = components(inner);
  const auto b = components(folder);
  if (a.size() < b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Copies from the current offset of the source up to its end, so the source must be rewound first.
// A read cut short by a signal is retried; a failed write leaves a partial target for the caller
// to discard.
std::expected<void, std::string> copy_all(int from, int to) {
  std::vector<std::uint8_t> block(kCopyBytes);
  while (true) {
    const ssize_t n = ::read(from, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(files::system_text(errno));
    }
    if (n == 0) return {};
    if (auto w = files::write_all(to, std::span(block.data(), static_cast<std::size_t>(n))); !w) return w;
  }
}

}  // namespace

std::expected<base_core::UniqueFd, std::string> check_file(const fs::path& path) {
  // The open descriptor is checked, so the file cannot be swapped between
  // the check and its use; a symbolic link is refused at the open.
  auto opened = base_core::open_regular_file(path.c_str(), O_NOFOLLOW);
  if (!opened) {
    if (opened.error().not_regular() || opened.error().error == ELOOP || opened.error().error == EISDIR)
      return fail(kNotRegular);
    return std::unexpected(files::system_text(opened.error().error));
  }
  base_core::UniqueFd fd = std::move(*opened);
  std::array<std::uint8_t, 11> head{};
  std::size_t got = 0;
  // A single read may return fewer bytes than asked for, so this collects until all 11 are there.
  // A file that ends sooner, even an empty one, fails here.
  while (got < head.size()) {
    const ssize_t n = ::read(fd.get(), head.data() + got, head.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(files::system_text(errno));
    }
    if (n == 0) return fail("failed to fill whole buffer");
    got += static_cast<std::size_t>(n);
  }
  // ELF magic, then "AI" and type 2 in the identification padding.
  if (head[0] != 0x7F || head[1] != 0x45 || head[2] != 0x4C || head[3] != 0x46 || head[8] != 0x41 ||
      head[9] != 0x49 || head[10] != 0x02)
    return fail(kNotAppImage);
  // The header check has consumed 11 bytes. Without the rewind, copy_all() would start at byte 11
  // and write an image without its header.
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) return std::unexpected(files::system_text(errno));
  return fd;
}

// The stat is taken from the descriptor that passed the check, so the recorded identity belongs to
// that very file. Any failure gives nullopt without a reason.
std::optional<AppImageSnapshot> snapshot(const fs::path& absolute_path) {
  if (!absolute_path.is_absolute()) return std::nullopt;
  auto fd = check_file(absolute_path);
  if (!fd) return std::nullopt;
  struct stat st{};
  if (::fstat(fd->get(), &st) != 0) return std::nullopt;
  return AppImageSnapshot{absolute_path,
                          st.st_dev,
                          st.st_ino,
                          static_cast<std::uint64_t>(st.st_size),
                          st.st_mtim.tv_sec,
                          st.st_mtim.tv_nsec};
}

std::optional<AppImageSnapshot> locate(const char* appimage, const char* appdir,
                                       const std::optional<fs::path>& executable) {
  if (appimage == nullptr || appdir == nullptr || !executable) return std::nullopt;
  std::error_code error;
  // Resolving links first matters twice: check_file() refuses a symbolic link, and a later rename
  // must replace the real image instead of a link pointing to it.
  const fs::path image = fs::canonical(fs::path(appimage), error);
  if (error) return std::nullopt;
  const auto parent = base_core::paths::parent(image);
  if (!parent || parent->empty()) return std::nullopt;
  // Environment variables are inherited, so a program started from inside some other AppImage also
  // sees APPIMAGE and APPDIR. Requiring the executable to sit under that mount's usr/bin keeps
  // such a process from taking the outer image for its own.
  if (!lies_inside(*executable, fs::path(appdir) / "usr/bin")) return std::nullopt;
  return snapshot(image);
}

std::optional<AppImageSnapshot> locate() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return locate(std::getenv("APPIMAGE"), std::getenv("APPDIR"), error ? std::nullopt : std::optional(exe));
}

std::expected<void, std::string> replace(const AppImageSnapshot& snapshot, const fs::path& staged,
                                         const release::Download& record, const ReplaceHook& hook) {
  // Runs the hook just before the named step. An error from it ends the replacement as if the step
  // had failed, except at sync_folder, where it is merely logged. An empty hook counts as success.
  const auto at = [&](ReplaceStep step) -> std::expected<void, std::string> {
    return hook ? hook(step) : std::expected<void, std::string>{};
  };

  // This descriptor must stay open until the function returns: the lock taken below belongs to it
  // and goes when it closes.
  auto installed = check_file(snapshot.path);
  if (!installed) return std::unexpected(std::move(installed.error()));
  if (auto s = at(ReplaceStep::lock); !s) return s;
  // LOCK_NB makes a second updater fail at once instead of waiting. The identity is compared after
  // the lock is held, so a replacement finished before that point is noticed.
  if (::flock(installed->get(), LOCK_EX | LOCK_NB) != 0) return fail("Another instance is replacing the AppImage.");
  if (auto s = at(ReplaceStep::identity); !s) return s;
  struct stat st{};
  if (::fstat(installed->get(), &st) != 0) return std::unexpected(files::system_text(errno));
  if (!same_identity(st, snapshot)) return fail(kChanged);
  // Keeps the read, write and execute bits of the installed image, for example 0755, and leaves
  // out set-id and sticky bits.
  const mode_t mode = st.st_mode & 0777;
  const auto folder = base_core::paths::parent(snapshot.path);
  if (!folder || folder->empty()) return fail("Invalid AppImage location");

  if (auto s = at(ReplaceStep::open_staged); !s) return s;
  auto source = check_file(staged);
  if (!source) return std::unexpected(std::move(source.error()));
  // The temporary file goes into the image's own folder because a rename cannot cross file
  // systems. On an early return its destructor removes it.
  auto temp = files::TempFile::create(*folder);
  if (!temp) return std::unexpected(std::move(temp.error()));
  if (auto s = at(ReplaceStep::copy); !s) return s;
  if (auto copied = copy_all(source->get(), temp->fd()); !copied) return copied;
  if (auto s = at(ReplaceStep::verify); !s) return s;
  // Checks the copy, not the staged file, so the bytes that were verified are the ones that get
  // renamed into place.
  if (!release::download::verify_file(temp->path(), record)) return fail("The staged AppImage failed verification.");
  if (auto s = at(ReplaceStep::permissions); !s) return s;
  // Mode and contents are flushed before the rename, so the installed name does not come to point
  // at data still waiting to be written.
  if (::fchmod(temp->fd(), mode) != 0 || ::fsync(temp->fd()) != 0) return std::unexpected(files::system_text(errno));
  // Catches a change made while the copy ran.
  if (auto s = at(ReplaceStep::recheck); !s) return s;
  // Looks the path up again instead of asking the open descriptor, which would go on describing
  // the old inode after someone renamed another file over it.
  if (::lstat(snapshot.path.c_str(), &st) != 0) return std::unexpected(files::system_text(errno));
  if (!same_identity(st, snapshot)) return fail(kChanged);
  if (auto s = at(ReplaceStep::rename); !s) return s;
  if (auto persisted = std::move(*temp).persist(snapshot.path); !persisted) return persisted;

  // The new image is in place from here on: a folder that cannot be flushed
  // only makes the rename less durable, so it is noted, not reported as failure.
  auto synced = at(ReplaceStep::sync_folder);
  if (synced) synced = base_core::publish::sync_parent_folder(snapshot.path.string());
  if (!synced)
    std::fprintf(stderr, "tamborix: AppImage replaced, but its folder was not flushed: %s\n", synced.error().c_str());
  return {};
}

}  // namespace update_kit::appimage

namespace update_kit {

std::expected<void, std::string> install_step(const std::optional<appimage::AppImageSnapshot>& snapshot,
                                              const std::filesystem::path& staged, const release::Download& record) {
  // Verification comes before the snapshot test, so a damaged download is reported as such even
  // when this process has no AppImage to replace.
  if (!release::download::verify_file(staged, record))
    return std::unexpected(std::string("The saved installer failed verification."));
  if (!snapshot) return std::unexpected(std::string("Run the installed AppImage to update it in place."));
  return appimage::replace(*snapshot, staged, record);
}

}  // namespace update_kit
