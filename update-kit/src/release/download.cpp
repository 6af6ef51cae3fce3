/*
 * Fetches an installer into a per-product cache folder and hands back its path once size and
 * SHA-256 match the record. A download takes a lock in that folder, sweeps leftovers, returns
 * early when a matching file is already staged, and otherwise streams the body into a temporary
 * file that is renamed into place after the check. Progress goes out through the phase in the
 * shared updater state, under its mutex. Storing and removing build the staged path with the same
 * helper, which refuses names that would leave the folder.
 */
#include "update_kit/release/download.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "../files.hpp"
#include "base_core/paths.hpp"
#include "base_core/sha256.hpp"

namespace update_kit::release::download {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBlockBytes = 65'536;

// One path component: "a.bin" passes, "a/b" and ".." do not. A NUL is refused because a C path
// would end there and name another file.
bool plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// ".tmp" and the six characters the temporary file's name is made with.
bool is_download_temporary(std::string_view name) {
  // The exact length matters: the prefix followed by five or seven characters is not taken for a
  // download's leftover.
  if (name.size() != files::kTemporaryPrefix.size() + 6 || !name.starts_with(files::kTemporaryPrefix)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(files::kTemporaryPrefix.size()), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

// Called with "download.lock" held: no download is at work, so every
// temporary file of one in the cache was left by a download that died.
void remove_interrupted_downloads(const fs::path& cache) {
  // With the error-code forms, a folder that cannot be read ends the loop quietly instead of
  // throwing.
  std::error_code error;
  for (fs::directory_iterator it(cache, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!is_download_temporary(name)) continue;
    struct stat st{};
    // lstat looks at the entry itself, so a link with a matching name stays, as does a file of
    // another user.
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
      ::unlink(it->path().c_str());
  }
}

}  // namespace

std::expected<fs::path, std::string> cache_dir(std::string_view product) {
  // Computes the path and creates nothing; download() makes the folder when it needs it.
  auto cache = files::xdg_folder("XDG_CACHE_HOME", ".cache");
  if (!cache) return std::unexpected(std::string("No user cache directory"));
  return *cache / "kestrune" / product / "updates";
}

std::expected<fs::path, std::string> staged_path(const fs::path& cache, std::string_view file_name) {
  if (!plain_file_name(file_name)) return std::unexpected(std::string(kBadFileName));
  fs::path staged = cache / file_name;
  // Joining could still yield a path elsewhere, so the result's parent must be the cache folder
  // itself.
  const auto parent = base_core::paths::parent(staged);
  if (!parent || !base_core::paths::same_path(*parent, cache)) return std::unexpected(std::string(kBadFileName));
  return staged;
}

// False covers a missing file, a wrong size, a read error and a wrong digest alike; download()
// answers each of them by fetching the file again.
bool verify_file(const fs::path& path, const Download& record) {
  // The descriptor is checked, not the name, so nothing can be swapped in between.
  const auto opened = base_core::open_regular_file(path.c_str(), O_NOFOLLOW);
  if (!opened) return false;
  const int fd = opened->get();
  struct stat st{};
  // A file of the wrong length is turned down here, before any of it is read.
  if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != record.size) return false;
  std::vector<std::uint8_t> block(kBlockBytes);
  base_core::Sha256 hash;
  while (true) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      // A signal interrupted the read before any data came; the same read is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    hash.update(std::span(block.data(), static_cast<std::size_t>(n)));
  }
  // The digests are compared as text, so the record's must use the same letter case as hex().
  return hash.hex() == record.sha256;
}

std::expected<fs::path, std::string> download(std::string_view product, const Download& record,
                                              UpdaterState& state, const Repaint& repaint,
                                              std::chrono::steady_clock::time_point start) {
  return download(product, record, state, repaint, start, ClientOptions{});
}

std::expected<fs::path, std::string> download(std::string_view product, const Download& record,
                                              UpdaterState& state, const Repaint& repaint,
                                              std::chrono::steady_clock::time_point start,
                                              const ClientOptions& options) {
  auto cache = cache_dir(product);
  if (!cache) return std::unexpected(std::move(cache.error()));
  auto client = web_client(options);
  if (!client) return std::unexpected(std::move(client.error()));
  std::error_code error;
  fs::create_directories(*cache, error);
  if (error) return std::unexpected(error.message());
  auto lock = files::open_lock_file(*cache / "download.lock");
  if (!lock) return std::unexpected(std::move(lock.error()));
  // LOCK_NB makes a second downloader fail at once with kAnotherInstance instead of waiting for
  // the first to finish.
  if (::flock(lock->get(), LOCK_EX | LOCK_NB) != 0) return std::unexpected(std::string(kAnotherInstance));
  // Must follow the lock and come before TempFile::create, or it would delete a temporary file
  // that is in use.
  remove_interrupted_downloads(*cache);

  auto staged = staged_path(*cache, record.file_name);
  if (!staged) return std::unexpected(std::move(staged.error()));
  // A file staged by an earlier run is hashed again before it is reused; a match needs no request
  // at all.
  if (verify_file(*staged, record)) return *staged;

  // Created in the cache folder itself, so that the final rename stays within one folder.
  auto temp = files::TempFile::create(*cache);
  if (!temp) return std::unexpected(std::move(temp.error()));

  std::uint64_t received = 0;
  base_core::Sha256 hash;
  // Counting from the caller's start, early pieces publish nothing until kProgressInterval has
  // passed.
  auto last_published = start;
  // Writes the phase without touching the turn, so the worker's final result still counts. The
  // repaint is requested after the mutex is released.
  const auto publish = [&] {
    {
      // Only over the download's own phase: one the controller moved on
      // from (a failure shown meanwhile) stays as it is.
      const std::lock_guard guard(state.mutex);
      if (std::holds_alternative<phase::Downloading>(state.phase)) state.phase = phase::Downloading{received, record.size};
    }
    if (repaint) repaint();
    last_published = std::chrono::steady_clock::now();
  };
  auto done = client->get(
      WebClient::Request{record.url, std::nullopt},
      [&](const ResponseHead& head) -> std::expected<void, std::string> {
        // Redirects are not followed, so a 3xx answer is refused here too. A missing length
        // passes; the byte count below covers that case.
        if (head.status != 200 || (head.content_length && *head.content_length != record.size))
          return std::unexpected(std::string(kUnexpectedResponse));
        return {};
      },
      [&](std::span<const std::uint8_t> piece) -> std::expected<void, std::string> {
        // Counted before writing: with a record of 1000 bytes and 900 received, a piece of 200
        // makes 1100 and stops the transfer with none of that piece written.
        received += piece.size();
        if (received > record.size) return std::unexpected(std::string(kLargerThanRecord));
        if (auto w = files::write_all(temp->fd(), piece); !w) return w;
        hash.update(piece);
        // The last piece publishes whatever the interval, so the progress shown reaches the full
        // size.
        if (received == record.size || std::chrono::steady_clock::now() - last_published >= kProgressInterval)
          publish();
        return {};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  // A body that ended early also lands here, since the callback refuses just the excess.
  if (received != record.size || hash.hex() != record.sha256) return std::unexpected(std::string(kDigestMismatch));
  // Up to this point whatever lies under the staged name has not been touched by this download.
  if (auto persisted = std::move(*temp).persist(*staged); !persisted) return std::unexpected(std::move(persisted.error()));
  // Makes the rename durable; the verified file is in place either way.
  (void)base_core::publish::sync_parent_folder(staged->string());
  return *staged;  // the lock goes with its descriptor
}

// Best effort: without a cache folder, with a bad name or when the file is absent, nothing is
// reported.
void remove_staged(std::string_view product, std::string_view version, const PlatformRow& row) {
  auto cache = cache_dir(product);
  if (!cache) return;
  // The version comes from the settings file; it must not lead out of the cache.
  auto staged = staged_path(*cache, release_file_name(product, version, row));
  if (!staged) return;
  ::unlink(staged->c_str());
}

}  // namespace update_kit::release::download
