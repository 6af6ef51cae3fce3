/*
 * Finds a CJK font on disk, checks it and keeps its bytes in memory. default_search() names start
 * folders and system files, candidate_files() expands them in order of preference, and locate()
 * takes the first one that load_candidate() accepts. located() runs that search once and caches
 * the outcome, even when nothing was found; bytes() gives a view of the cached data, and
 * face_index() picks a collection's face for a language code.
 */
#include "arvel_kit/cjk_font.hpp"

#include <brotli/decode.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>

#include "base_core/paths.hpp"
#include "base_core/unique_fd.hpp"

namespace arvel_kit::cjk_font {
namespace {

constexpr std::array<std::string_view, 4> kSubFolders = {"share/kestrune/fonts", "Resources/fonts", "resources/fonts",
                                                          "fonts"};
// The packed file comes first, so it wins over a plain copy in the same folder.
constexpr std::array<std::string_view, 2> kNames = {"NotoSansCJKsc-Regular.otf.br", "NotoSansCJKsc-Regular.otf"};
constexpr std::uint64_t kUnpackReserve = std::uint64_t{16} << 20;

bool owner_ok(const struct stat& st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }

bool others_cannot_write(const struct stat& st) {
  if ((st.st_mode & S_IWOTH) == 0) return true;
  // A shared sticky folder lets nobody replace what belongs to us.
  return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
}

// Reads exactly the size that fstat reported, so bytes appended later are left out. The size is
// compared with `cap` before the buffer is allocated.
std::optional<std::vector<std::uint8_t>> read_capped(int fd, std::uint64_t cap) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > cap) return std::nullopt;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;  // shrank while read, or failed
    got += static_cast<std::size_t>(n);
  }
  return out;
}

}  // namespace

bool is_sfnt(std::span<const std::uint8_t> d) {
  // A font's offset table and a collection's header both need 12 bytes.
  if (d.size() <= 11) return false;
  const std::string_view head(reinterpret_cast<const char*>(d.data()), 4);
  // The first signature contains zero bytes, so its length is given; without it the view would end
  // at the first zero.
  return head == std::string_view("\x00\x01\x00\x00", 4) || head == "OTTO" || head == "true" || head == "ttcf";
}

// Resolves symbolic links first, so the checks apply to the real file and to the folders above it.
// Each must belong to root or the effective user. The file must not be writable by everyone; a
// folder may be, but only with the sticky bit set. A path that cannot be resolved or examined is
// refused.
bool trusted_location(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(path, ec);
  if (ec) return false;
  struct stat st{};
  if (::stat(real.c_str(), &st) != 0 || !owner_ok(st) || (st.st_mode & S_IWOTH) != 0) return false;
  for (auto dir = base_core::paths::parent(real); dir && !dir->empty(); dir = base_core::paths::parent(*dir)) {
    if (::stat(dir->c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !owner_ok(st) || !others_cannot_write(st)) {
      return false;
    }
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> unpack_brotli(std::span<const std::uint8_t> packed, std::uint64_t max_bytes) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> dec(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!dec) return std::nullopt;
  std::vector<std::uint8_t> out;
  // At most 16 MiB is reserved up front; a larger font makes the vector grow.
  out.reserve(static_cast<std::size_t>(std::min(max_bytes, kUnpackReserve)));
  std::array<std::uint8_t, 1 << 16> chunk{};
  std::size_t avail_in = packed.size();
  const std::uint8_t* next_in = packed.data();
  for (;;) {
    std::size_t avail_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(dec.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    const std::size_t produced = chunk.size() - avail_out;
    // This test keeps out.size() at or below max_bytes, so the subtraction cannot wrap in the next
    // round.
    if (produced > max_bytes - out.size()) return std::nullopt;  // larger than the cap: a bomb or not our font
    out.insert(out.end(), chunk.data(), chunk.data() + produced);
    // Bytes left over after the end of the stream refuse the whole file.
    if (r == BROTLI_DECODER_RESULT_SUCCESS) return avail_in == 0 ? std::optional(std::move(out)) : std::nullopt;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // an error, or input that ends inside the stream
  }
}

std::optional<std::vector<std::uint8_t>> load_candidate(const std::filesystem::path& path, const Limits& limits) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) || !trusted_location(path)) return std::nullopt;
  // O_NONBLOCK keeps the open from waiting if the path has become a FIFO since the check above;
  // read_capped() then refuses it as not a regular file.
  base_core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  auto data = read_capped(fd.get(), limits.max_file_bytes);
  if (!data) return std::nullopt;
  if (base_core::paths::extension(path.native()) == std::optional<std::string_view>("br")) {
    data = unpack_brotli(*data, limits.max_unpacked_bytes);
    if (!data) return std::nullopt;
  }
  // Checked after unpacking, so packed and plain files pass the same signature test.
  if (!is_sfnt(*data)) return std::nullopt;
  return data;
}

std::optional<std::filesystem::path> module_dir() {
  // Any address inside the kit names the module that holds it.
  static const char anchor = 0;
  Dl_info info{};
  if (::dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr ||
      info.dli_fname[0] == '\0') {
    return std::nullopt;
  }
  std::error_code ec;
  // The loader can report a relative name, while the upward search needs real parent folders.
  auto p = std::filesystem::weakly_canonical(std::filesystem::path(info.dli_fname), ec);
  if (ec) return std::nullopt;
  return base_core::paths::parent(p);
}

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return base_core::paths::parent(p);
}

bool already_listed(std::span<const std::filesystem::path> list, const std::filesystem::path& dir) {
  return base_core::paths::contains_path(list, dir);
}

// Each level gives 4 x 2 = 8 paths before the walk moves to the parent folder. So a file close to
// a start folder wins over one higher up, an earlier start folder wins over a later one, and the
// system files come last. Nothing is tested for existence here.
std::vector<std::filesystem::path> candidate_files(const SearchOptions& o) {
  std::vector<std::filesystem::path> out;
  for (const auto& start : o.dirs) {
    std::optional<std::filesystem::path> dir = start;
    for (int level = 0; level < kSearchLevels && dir; ++level) {
      for (auto sub : kSubFolders)
        for (auto name : kNames) out.push_back(*dir / sub / name);
      if (dir->empty() || *dir == dir->root_path()) break;
      dir = base_core::paths::parent(*dir);
    }
  }
  out.insert(out.end(), o.system_files.begin(), o.system_files.end());
  return out;
}

std::optional<Located> locate(const SearchOptions& o) {
  for (const auto& file : candidate_files(o)) {
    if (auto data = load_candidate(file, o.limits)) return Located{file, std::move(*data)};
  }
  return std::nullopt;
}

SearchOptions default_search() {
  SearchOptions o;
  if (auto m = module_dir()) o.dirs.push_back(*m);
  // Both folders are the same when the kit is linked into the executable or installed beside it;
  // listing it once avoids trying the same files twice.
  if (auto e = executable_dir(); e && !already_listed(o.dirs, *e)) o.dirs.push_back(*e);
  o.system_files = {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                    "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc"};
  return o;
}

const std::optional<Located>& located() {
  static std::once_flag once;
  static std::optional<Located> result;
  // Exceptions are caught inside the callable, because one that left it would leave the flag unset
  // and make the next call search again.
  std::call_once(once, [] {
    try {
      result = locate(default_search());
    } catch (...) {
      result.reset();  // out of memory while reading: run without the font
    }
  });
  return result;
}

// Empty when no font was found. The view points into the static result, so callers hold no copy of
// their own.
std::span<const std::uint8_t> bytes() {
  const auto& l = located();
  if (!l) return {};
  return l->data;
}

int face_index(std::span<const std::uint8_t> data, std::uint8_t language) {
  if (data.size() < 12 || std::memcmp(data.data(), "ttcf", 4) != 0) return 0;
  // The collection stores its face count in bytes 8 to 11, highest byte first.
  const std::uint32_t faces = (std::uint32_t{data[8]} << 24) | (std::uint32_t{data[9]} << 16) |
                              (std::uint32_t{data[10]} << 8) | std::uint32_t{data[11]};
  int face = 0;
  switch (language) {
    case 1: face = 2; break;  // zh-CN: Simplified Chinese
    case 2: face = 3; break;  // zh-Hant: Traditional Chinese
    case 4: face = 1; break;  // ko
    default: face = 0; break;  // ja, and the face the collection opens with
  }
  // A collection with 2 faces asked for language 2 would need face 3, so it falls back to face 0.
  return static_cast<std::uint32_t>(face) < faces ? face : 0;
}

}  // namespace arvel_kit::cjk_font
