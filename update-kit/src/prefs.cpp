/*
 * Keeps the update settings in a small JSON file that several running instances may change. Every
 * writer here goes through locked_update(), which takes a lock, re-reads the file, applies a
 * change and renames a new version into place, so no instance overwrites another's change with
 * stale values. read() takes no lock, because the rename lets it see either the old or the new
 * file. load_for_dialog() reads first and writes only when the running version has caught up with
 * the pending one.
 */
#include "update_kit/prefs.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "base_core/json.hpp"
#include "base_core/paths.hpp"
#include "files.hpp"
#include "update_kit/semver.hpp"

namespace update_kit::prefs {

namespace fs = std::filesystem;
namespace json = base_core::json;

namespace {

// pending carries use_default, so a record without that field can still be read.
constexpr std::array<json::Field<Prefs>, 3> kFields = {
    json::field<&Prefs::automatic>("automatic"),
    json::field<&Prefs::last_check>("last_check"),
    json::field<&Prefs::pending>("pending", json::Missing::use_default, json::Missing::use_default),
};
constexpr json::Record<Prefs> kRecord{"struct Prefs", "struct Prefs with 3 elements", kFields};

}  // namespace

const json::Record<Prefs>& json_record(const Prefs*) { return kRecord; }

namespace {

// An explicit path leaves default_path untouched, and the user's folders are not looked up.
// Otherwise a lookup failure travels back through default_path, and the empty path returned with
// it must not be used.
fs::path resolve(const std::optional<fs::path>& explicit_path, std::string_view product,
                 std::expected<fs::path, std::string>& default_path) {
  if (explicit_path) return *explicit_path;
  default_path = path(product);
  return default_path ? *default_path : fs::path();
}

// Re-reads, changes and rewrites the file while holding "updates.lock".
template <class Change>
std::expected<Prefs, std::string> locked_update(const fs::path& settings, Change&& change) {
  auto parent = base_core::paths::parent(settings);
  if (!parent) return std::unexpected(std::string("Invalid update settings directory"));
  // A bare file name has an empty parent, so the lock and temporary files go into the current
  // directory.
  const fs::path folder = parent->empty() ? fs::path(".") : *parent;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(error.message());
  // The lock is a separate file because the settings file is replaced on each write: a lock on it
  // would stay with the old inode, and the next instance would lock the new one without waiting.
  auto lock = files::open_lock_file(folder / "updates.lock");
  if (!lock) return std::unexpected(std::move(lock.error()));
  // Waits for as long as another instance holds the lock; a signal just restarts the wait.
  while (::flock(lock->get(), LOCK_EX) != 0) {
    if (errno != EINTR) return std::unexpected(files::system_text(errno));
  }
  // Reading must happen under the lock, or a change written between the read and the rename would
  // be lost. If the file cannot be read or parsed, the error is returned and the file stays as it
  // is.
  auto prefs = read(settings);
  if (!prefs) return prefs;
  change(*prefs);
  auto temp = files::TempFile::create(folder);
  if (!temp) return std::unexpected(std::move(temp.error()));
  const std::string bytes = serialize(*prefs);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (auto w = files::write_all(temp->fd(), std::span(data, bytes.size())); !w)
    return std::unexpected(std::move(w.error()));
  if (auto p = std::move(*temp).persist(settings); !p) return std::unexpected(std::move(p.error()));
  // Makes the rename durable; the new file is in place either way.
  (void)base_core::publish::sync_parent_folder(settings.string());
  return prefs;  // the lock goes with the descriptor
}

template <class Change>
std::expected<Prefs, std::string> update(const std::optional<fs::path>& explicit_path, std::string_view product,
                                         Change&& change) {
  // Starts out as a success, so the check below passes when an explicit path was given.
  std::expected<fs::path, std::string> default_path = fs::path();
  const fs::path settings = resolve(explicit_path, product, default_path);
  if (!default_path) return std::unexpected(std::move(default_path.error()));
  return locked_update(settings, std::forward<Change>(change));
}

}  // namespace

std::expected<fs::path, std::string> path(std::string_view product) {
  auto config = files::xdg_folder("XDG_CONFIG_HOME", ".config");
  if (!config) return std::unexpected(std::string("No user configuration directory"));
  return *config / "kestrune" / product / "updates.json";
}

// A missing file is normal and gives default settings. An existing but empty file is not treated
// that way; its text goes to the parser.
std::expected<Prefs, std::string> read(const fs::path& settings) {
  auto opened = base_core::open_regular_file(settings.c_str());
  if (!opened) {
    if (opened.error().error == ENOENT) return Prefs{};
    if (opened.error().not_regular()) return std::unexpected(std::string("Not a regular file"));
    return std::unexpected(files::system_text(opened.error().error));
  }
  const base_core::UniqueFd fd = std::move(*opened);
  std::string bytes;
  char chunk[4096];
  while (true) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(files::system_text(errno));
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return json::from_text<Prefs>(bytes);
}

// Writes the keys in a fixed order without spaces, for example
// {"automatic":true,"last_check":0,"pending":null}. The version text is escaped, so quotes or
// backslashes in it cannot break the JSON.
std::string serialize(const Prefs& prefs) {
  std::string out = "{\"automatic\":";
  out += prefs.automatic ? "true" : "false";
  out += ",\"last_check\":";
  out += std::to_string(prefs.last_check);
  out += ",\"pending\":";
  if (prefs.pending) json::append_string_literal(out, *prefs.pending);
  else out += "null";
  out += '}';
  return out;
}

std::expected<Checked, std::string> mark_checked(const std::optional<fs::path>& explicit_path,
                                                 std::string_view product, bool automatic) {
  return mark_checked(explicit_path, product, automatic, unix_now());
}

std::expected<Checked, std::string> mark_checked(const std::optional<fs::path>& explicit_path,
                                                 std::string_view product, bool automatic, std::uint64_t now) {
  // Whether a check is due is decided inside the locked change, together with storing the new
  // time. Two instances starting together therefore cannot both claim the same interval: the
  // second one reads the time the first has just written.
  bool due = false;
  auto written = update(explicit_path, product, [&](Prefs& p) {
    // A check the user asked for is due regardless of the setting and the interval. For an
    // automatic one, last_check 1000 and now 900 is due and stores 900, so a clock set back does
    // not block checks until it catches up.
    if (!automatic) due = true;
    else if (!p.automatic) due = false;
    else if (now < p.last_check) due = true;  // the clock went back
    else due = now - p.last_check >= kCheckInterval;
    if (due) p.last_check = now;
  });
  // The file is rewritten even when nothing is due, so a write failure is reported in that case
  // too.
  if (!written) return std::unexpected(std::move(written.error()));
  return Checked{std::move(*written), due};
}

std::expected<Prefs, std::string> set_pending(const std::optional<fs::path>& explicit_path, std::string_view product,
                                              std::string_view version) {
  return update(explicit_path, product, [&](Prefs& p) { p.pending = std::string(version); });
}

// Clears the entry only if it still names this version. If another version has been recorded
// since, or nothing is pending, the settings keep their values.
std::expected<Prefs, std::string> clear_pending(const std::optional<fs::path>& explicit_path,
                                                std::string_view product, std::string_view version) {
  return update(explicit_path, product, [&](Prefs& p) {
    if (p.pending == version) p.pending.reset();
  });
}

std::expected<Prefs, std::string> set_automatic(const std::optional<fs::path>& explicit_path,
                                                std::string_view product, bool automatic) {
  return update(explicit_path, product, [&](Prefs& p) { p.automatic = automatic; });
}

std::expected<Loaded, std::string> load_for_dialog(std::string_view product, std::string_view running_version) {
  auto settings = path(product);
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto prefs = read(*settings);
  if (!prefs) return std::unexpected(std::move(prefs.error()));
  if (!prefs->pending) return Loaded{std::move(*prefs), std::nullopt};
  const auto pending = semver::parse(*prefs->pending);
  const auto running = semver::parse(running_version);
  // With "1.4.0" pending, running 1.3.9 keeps the entry, while running 1.4.0 or 1.5.0 goes on to
  // clear it. If either version cannot be parsed, no order is known and the entry is kept.
  if (!pending || !running || semver::compare(*pending, *running) > 0) return Loaded{std::move(*prefs), std::nullopt};
  // The running program has reached the pending version; another instance may
  // have changed the record since it was read, and then its value stays.
  std::string seen = *prefs->pending;
  auto written = locked_update(*settings, [&](Prefs& p) {
    if (p.pending == seen) p.pending.reset();
  });
  if (!written) return std::unexpected(std::move(written.error()));
  return Loaded{std::move(*written), std::move(seen)};
}

// Whole seconds since 1970. A clock set before that gives 0 instead of wrapping to a huge unsigned
// value.
std::uint64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace update_kit::prefs
