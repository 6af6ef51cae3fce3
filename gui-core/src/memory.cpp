/*
 * Keeps widget state and saves it as text, one line per record: id in hex, codec name, escaped
 * value. Saving merges live values that can be persisted over the records held as text; loading
 * replaces those records and drops the live values they supersede. Files are written through a
 * temporary one, so a failed write leaves the old file as it was.
 */
#include "gui_core/memory.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

namespace gui_core {
namespace {

std::string escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // A line break would end the record, and '%' itself must be escaped for decoding to be
    // unambiguous: "5%" becomes "5%25". Spaces may stay, since the value is the last field.
    if (c == '%' || c == '\n' || c == '\r') {
      constexpr char hex[] = "0123456789ABCDEF";
      const auto u = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(hex[u >> 4]);
      out.push_back(hex[u & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string> unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Two digits must follow, so a text ending in "%4" is rejected.
    if (i + 2 >= s.size()) return std::nullopt;
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
    // Both digits must be read: "%4x" stops after the 4 and fails.
    if (ec != std::errc() || p != s.data() + i + 3) return std::nullopt;
    out.push_back(static_cast<char>(v));
    i += 2;
  }
  return out;
}

std::string system_text(int err) { return std::strerror(err); }

// Temporary file beside the target, flushed, renamed over it, folder synced.
std::expected<void, Error> write_atomically(const std::filesystem::path& path, std::string_view bytes) {
  const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // In the target's folder, so the rename stays within one file system. mkstemp fills in the X's
  // in place.
  std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return std::unexpected(Error{ErrorKind::Io, system_text(errno)});
  // Takes the error as a value, because close and unlink may overwrite errno.
  auto fail = [&](int err) -> std::expected<void, Error> {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return std::unexpected(Error{ErrorKind::Io, system_text(err)});
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // An interrupted write is repeated; a short one goes on from `done`.
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    ::unlink(tmpl.c_str());
    return std::unexpected(Error{ErrorKind::Io, system_text(errno)});
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    return std::unexpected(Error{ErrorKind::Io, system_text(err)});
  }
  // A failure here is ignored: the new file already has its name.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace

std::optional<std::uint8_t> PersistCodec<std::uint8_t>::decode(std::string_view s) {
  unsigned v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be a number in range: "12x" and "300" both give nothing.
  if (ec != std::errc() || p != s.data() + s.size() || v > 255) return std::nullopt;
  return static_cast<std::uint8_t>(v);
}

std::string Error::message() const {
  switch (kind) {
    case ErrorKind::Io: return "io error: " + detail;
    case ErrorKind::BackendUnavailable: return "backend unavailable: " + detail;
    case ErrorKind::InvalidInput: return "invalid input: " + detail;
  }
  return detail;
}

std::string Memory::save_text() const {
  // Starting from the text records keeps those that have no live value; a live value replaces the
  // record with the same id and codec.
  std::map<RawKey, std::string> records = raw_;
  for (const auto& [key, slot] : slots_) {
    // Values without a persist function last only as long as this object holds them.
    if (slot.persist == nullptr) continue;
    auto [codec, text] = slot.persist(slot.value);
    records.insert_or_assign(RawKey{key.id.value, std::string(codec)}, std::move(text));
  }
  std::string out = "# gui-core saved state 1\n";
  for (const auto& [key, text] : records) {
    // A 64-bit id needs at most 16 hex digits. to_chars adds no terminator, so the end pointer
    // marks the length.
    char hex[17];
    auto [p, ec] = std::to_chars(hex, hex + 16, key.id, 16);
    (void)ec;
    out.append(hex, p);
    out.push_back(' ');
    out.append(key.codec);
    out.push_back(' ');
    out.append(escape(text));
    out.push_back('\n');
  }
  return out;
}

void Memory::load_text(std::string_view text) {
  std::map<RawKey, std::string> records;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // The last line may lack its line break.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto s1 = line.find(' ');
    if (s1 == std::string_view::npos) continue;
    const auto s2 = line.find(' ', s1 + 1);
    if (s2 == std::string_view::npos) continue;
    std::uint64_t id = 0;
    auto [p, ec] = std::from_chars(line.data(), line.data() + s1, id, 16);
    // Id 0 is refused; the id hashes never produce it. A malformed line is skipped and the others
    // still load.
    if (ec != std::errc() || p != line.data() + s1 || id == 0) continue;
    auto value = unescape(line.substr(s2 + 1));
    if (!value) continue;
    records.insert_or_assign(RawKey{id, std::string(line.substr(s1 + 1, s2 - s1 - 1))}, std::move(*value));
  }
  // Left in place, these values would win over the loaded records at the next save. Values that
  // are not persisted stay.
  for (auto it = slots_.begin(); it != slots_.end();) {
    it = it->second.persist != nullptr ? slots_.erase(it) : std::next(it);
  }
  raw_ = std::move(records);
}

std::expected<void, Error> Memory::save_file(const std::filesystem::path& path) const {
  return write_atomically(path, save_text());
}

std::expected<void, Error> Memory::load_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      // A missing file is no error and loads as an empty state, which also drops the persisted
      // values held so far.
      load_text({});
      return {};
    }
    return std::unexpected(Error{ErrorKind::Io, "cannot read " + path.string()});
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  // The saved state is small; anything large is not ours.
  const std::string text = ss.str();
  if (text.size() > (1u << 20)) return std::unexpected(Error{ErrorKind::InvalidInput, "saved state too large"});
  load_text(text);
  return {};
}

std::size_t Memory::size() const {
  return slots_.size() + raw_.size();
}

void Memory::clear() {
  slots_.clear();
  raw_.clear();
}

}  // namespace gui_core
