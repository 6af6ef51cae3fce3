/*
 * Reads and writes zip bundles through libzip. On the reading side, an archive is opened once, its
 * entries are looked up by index or name, and each is pulled through a stream that must not
 * outlive the archive. Plain entries are unpacked by libzip, zstd entries by the decoder held in
 * the stream's state. On the writing side, adding an entry only registers it: libzip pulls the
 * bytes and fills the file when finish() closes the archive. Everything registered therefore stays
 * in the writer's state until then, and a finished writer takes no more entries.
 */
#include "engine/infra/bundle/archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <ctime>
#include <deque>
#include <set>
#include <system_error>

#include "base_core/alloc.hpp"
#include "engine/infra/bundle/write.hpp"
#include "io.hpp"

namespace engine::infra::bundle {
namespace {

using io::system_text;

std::string zip_code_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  // The error owns the string that zip_error_strerror returned, so the text is copied out before
  // this call frees it.
  zip_error_fini(&e);
  return text;
}

// zstd inside zip: the registered method id and the older one still met in the wild.
constexpr std::uint16_t kMethodZstd = 93;
constexpr std::uint16_t kMethodZstdOld = 20;
// Bytes gathered before the archive file is written.
constexpr std::size_t kGather = 1U << 20;

}  // namespace

// ------------------------------------------------------------------ reading

struct EntryStream::State {
  // Owned here together with the decoder, so a state dropped halfway through stream() still closes
  // both.
  zip_file* file = nullptr;
  bool zstd = false;
  ZSTD_DStream* decoder = nullptr;
  std::vector<std::uint8_t> input;
  ZSTD_inBuffer in{nullptr, 0, 0};
  bool input_done = false;
  // True while the last decoder call left a zstd frame unfinished. Input that ends in this state
  // is reported as truncated.
  bool frame_open = false;
  std::uint32_t expected_crc = 0;
  uLong crc = 0;
  bool ended = false;

  ~State() {
    if (file) zip_fclose(file);
    if (decoder) ZSTD_freeDStream(decoder);
  }

  // libzip unpacks and checks the CRC itself for these entries. A negative count is an error, and
  // 0 is the end of the entry.
  std::expected<std::size_t, std::string> read_plain(std::span<std::uint8_t> out) {
    const zip_int64_t n = zip_fread(file, out.data(), out.size());
    if (n < 0) return std::unexpected(std::string(zip_file_strerror(file)));
    return static_cast<std::size_t>(n);
  }

  // The compressed bytes come raw from libzip, which cannot unpack zstd; the
  // CRC that libzip would check is checked here at the end.
  std::expected<std::size_t, std::string> read_zstd(std::span<std::uint8_t> out) {
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    // Goes round again only while nothing has been produced, since returning 0 would tell the
    // caller that the entry has ended. One pass may yield no output, for example when the input so
    // far holds just a frame header.
    while (o.pos == 0 && !ended) {
      if (in.pos == in.size && !input_done) {
        const zip_int64_t n = zip_fread(file, input.data(), input.size());
        if (n < 0) return std::unexpected(std::string(zip_file_strerror(file)));
        if (n == 0) input_done = true;
        in = ZSTD_inBuffer{input.data(), static_cast<std::size_t>(n), 0};
      }
      if (in.pos == in.size && input_done) {
        if (frame_open) return std::unexpected(std::string("truncated zstd data"));
        ended = true;
        // Output from earlier calls is already in crc, and this call has produced none or the loop
        // would have stopped. The comparison therefore covers the whole entry.
        if (crc != expected_crc) return std::unexpected(zip_code_text(ZIP_ER_CRC));
        break;
      }
      const std::size_t r = ZSTD_decompressStream(decoder, &o, &in);
      if (ZSTD_isError(r)) return std::unexpected(std::string("zstd: ") + ZSTD_getErrorName(r));
      // zstd returns 0 once a frame is fully decoded and flushed. Any other non-error value means
      // that it expects to go on.
      frame_open = r != 0;
    }
    crc = crc32_z(crc, out.data(), o.pos);
    return o.pos;
  }
};

EntryStream::EntryStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
EntryStream::EntryStream(EntryStream&&) noexcept = default;
EntryStream& EntryStream::operator=(EntryStream&&) noexcept = default;
EntryStream::~EntryStream() = default;

std::expected<std::size_t, std::string> EntryStream::read(std::span<std::uint8_t> out) {
  // An empty buffer is answered here because read_zstd loops until it has written something, which
  // needs room. For a non-empty buffer 0 means the end, and callers should read until they get it:
  // the zstd CRC is compared only on that last call.
  if (out.empty()) return 0;
  return state_->zstd ? state_->read_zstd(out) : state_->read_plain(out);
}

BundleArchive::BundleArchive(zip* archive, std::vector<std::string> raw_names)
    : archive_(archive), raw_names_(std::move(raw_names)) {}
// The source is left with a null handle, which its destructor skips, so the archive is discarded
// once.
BundleArchive::BundleArchive(BundleArchive&& o) noexcept
    : archive_(std::exchange(o.archive_, nullptr)), raw_names_(std::move(o.raw_names_)) {}
BundleArchive& BundleArchive::operator=(BundleArchive&& o) noexcept {
  if (this != &o) {
    // The handle held so far is released before the new one replaces it. The self-assignment test
    // above keeps this from discarding the very handle about to be taken.
    if (archive_) zip_discard(archive_);
    archive_ = std::exchange(o.archive_, nullptr);
    raw_names_ = std::move(o.raw_names_);
  }
  return *this;
}
BundleArchive::~BundleArchive() {
  if (archive_) zip_discard(archive_);
}

namespace {

// The names of the central directory as stored, for names in which libzip
// shows a NUL byte as a space. Returns nothing when the directory cannot be walked; libzip
// has read it by then, so that only happens for layouts this walk skips.
// Reads with pread only: the descriptor shares its offset with libzip's.
std::optional<std::vector<std::string>> read_raw_names(int fd, std::uint64_t count) {
  struct stat st {};
  // The end record takes at least 22 bytes, so a shorter file cannot hold one, and the start index
  // computed further down would wrap below zero.
  if (::fstat(fd, &st) != 0 || st.st_size < 22) return std::nullopt;
  const off_t end = st.st_size;
  // The end record may be followed by a comment of up to 65,535 bytes, so it starts within the
  // last 22 + 65,535 = 65,557 bytes. A smaller file is read whole.
  const off_t tail_size = std::min<off_t>(end, 65'557);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(tail_size));
  if (::pread(fd, tail.data(), tail.size(), end - tail_size) != tail_size) return std::nullopt;
  // Zip fields are little-endian and may be unaligned, so they are put together byte by byte. The
  // bytes 50 4b 05 06 give 0x4b50 and 0x0605, which u32 joins to 0x06054b50.
  const auto u16 = [](const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); };
  const auto u32 = [&](const std::uint8_t* p) { return u16(p) | (u16(p + 2) << 16); };
  // The last place where the record fits, which is where it lies when there is no comment. The
  // search walks back from here towards the start of the tail.
  std::size_t at = tail.size() - 22;
  while (true) {
    if (u32(&tail[at]) == 0x06054b50U) break;
    // Tested before the decrement because the index is unsigned and would wrap around at zero.
    if (at == 0) return std::nullopt;
    --at;
  }
  std::uint64_t cd_offset = u32(&tail[at + 16]);
  // All ones in the 32-bit field says that the real offset is kept in the zip64 record.
  if (cd_offset == 0xFFFFFFFFU) {
    // The zip64 end record, found through its locator just before.
    if (at < 20 || u32(&tail[at - 20]) != 0x07064b50U) return std::nullopt;
    std::uint8_t record[56];
    // The locator begins 20 bytes before the end record and holds the 64-bit position of the zip64
    // record at its byte 8, hence at - 12 for the low half and at - 8 for the high half.
    const std::uint64_t where = u32(&tail[at - 12]) | (std::uint64_t{u32(&tail[at - 8])} << 32);
    if (::pread(fd, record, sizeof record, static_cast<off_t>(where)) != static_cast<ssize_t>(sizeof record))
      return std::nullopt;
    if (u32(record) != 0x06064b50U) return std::nullopt;
    cd_offset = u32(record + 48) | (std::uint64_t{u32(record + 52)} << 32);
  }
  std::vector<std::string> names;
  off_t pos = static_cast<off_t>(cd_offset);
  // Walks as many headers as libzip counted, in directory order, so that position i here matches
  // libzip's index i. One bad signature or short read drops the whole list rather than returning
  // part of it.
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint8_t header[46];
    if (::pread(fd, header, sizeof header, pos) != static_cast<ssize_t>(sizeof header)) return std::nullopt;
    if (u32(header) != 0x02014b50U) return std::nullopt;
    const std::uint32_t name_len = u16(header + 28);
    std::string name(name_len, '\0');
    if (::pread(fd, name.data(), name_len, pos + 46) != static_cast<ssize_t>(name_len)) return std::nullopt;
    names.push_back(std::move(name));
    // The name, the extra field and the comment follow the 46 fixed bytes. With a name of 8 bytes,
    // an extra field of 4 and no comment, the next header starts 58 bytes further on.
    pos += static_cast<off_t>(46 + name_len + u16(header + 30) + u16(header + 32));
  }
  return names;
}

}  // namespace

std::expected<BundleArchive, ArchiveOpenError> BundleArchive::open(const std::string& path) {
  auto fd = io::open_for_reading(path);
  // Of the failures in this function, only this one passes the second value: the file itself could
  // not be opened, as opposed to not being accepted as an archive.
  if (!fd) return std::unexpected(ArchiveOpenError{std::move(fd.error()), true});
  // The raw names are read through a second handle on the same file.
  const base_core::UniqueFd probe(::dup(fd->get()));
  int code = 0;
  // The consistency check compares every local header with the central
  // directory. On success libzip owns the descriptor; on failure it is untouched.
  zip_t* za = zip_fdopen(fd->get(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (za) {
    fd->release();
  } else {
    // The check also refuses repeated names, which the bundle rules name in
    // their own words: open without it and let the entry rules find them.
    const std::string checked = zip_code_text(code);
    zip_t* plain = zip_fdopen(fd->get(), ZIP_RDONLY, &code);
    if (!plain) return std::unexpected(ArchiveOpenError{checked});
    fd->release();
    std::set<std::string> seen;
    bool repeated = false;
    const zip_int64_t n = zip_get_num_entries(plain, 0);
    for (zip_int64_t i = 0; i < n && !repeated; ++i) {
      const char* name = zip_get_name(plain, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
      // Insertion fails on the first name already seen: for a, b, a the third entry sets the flag
      // and ends the loop. Names are compared as stored, without conversion.
      if (name && !seen.insert(name).second) repeated = true;
    }
    if (!repeated) {
      zip_discard(plain);
      return std::unexpected(ArchiveOpenError{checked});
    }
    za = plain;
  }
  const auto count = static_cast<std::uint64_t>(zip_get_num_entries(za, 0));
  std::vector<std::string> raw;
  // Larger archives skip the walk, which costs up to two reads per entry. An empty list is valid:
  // entry() then keeps the names as libzip shows them.
  if (count <= 64 && probe.get() >= 0) {
    if (auto names = read_raw_names(probe.get(), count)) raw = std::move(*names);
  }
  return BundleArchive(za, std::move(raw));
}

std::uint64_t BundleArchive::count() const { return static_cast<std::uint64_t>(zip_get_num_entries(archive_, 0)); }

std::expected<EntryInfo, std::string> BundleArchive::entry(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &st) != 0) return std::unexpected(std::string(zip_strerror(archive_)));
  EntryInfo info;
  info.index = index;
  // A missing name becomes an empty path, since a std::string must not be built from a null
  // pointer.
  info.path = st.name ? st.name : "";
  // libzip shows a NUL byte of a name as a space; the stored name has it back.
  if (index < raw_names_.size() && raw_names_[index].size() == info.path.size()) {
    // The stored name is used only if it matches libzip's byte for byte, apart from NUL against
    // space. A stored "a\0b" replaces "a b" but not "a.b", so a list that does not line up with
    // libzip's indexes cannot give an entry a different name.
    const std::string& raw = raw_names_[index];
    bool same = true;
    for (std::size_t i = 0; i < raw.size() && same; ++i)
      same = raw[i] == info.path[i] || (raw[i] == '\0' && info.path[i] == ' ');
    if (same) info.path = raw;
  }
  info.size = st.size;
  info.compressed_size = st.comp_size;
  info.method = st.comp_method;
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive_, index, 0, &opsys, &attributes) == 0) {
    // Unix hosts keep the mode in the upper 16 bits: 0x81800000 gives 0x8180, which is 0100600, a
    // regular file for its owner only. DOS hosts have no mode, so one is made up from the
    // directory bit. In other cases unix_mode keeps its initial value.
    if (opsys == ZIP_OPSYS_UNIX && (attributes >> 16) != 0) info.unix_mode = attributes >> 16;
    if (opsys == ZIP_OPSYS_DOS) info.unix_mode = (attributes & 0x10U) ? 040775U : 0100664U;
  }
  return info;
}

std::expected<EntryInfo, std::string> BundleArchive::find(std::string_view path) const {
  // libzip wants a terminated string, which a string_view does not promise. A path holding a NUL
  // is looked up only as far as that byte.
  const std::string name(path);
  const zip_int64_t index = zip_name_locate(archive_, name.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::unexpected(std::string(zip_strerror(archive_)));
  return entry(static_cast<std::uint64_t>(index));
}

std::expected<EntryStream, std::string> BundleArchive::stream(const EntryInfo& info) const {
  auto state = std::make_unique<EntryStream::State>();
  // Decides both how libzip opens the entry and which read function serves it later. Only index
  // and method are taken from info, so it must come from this same archive.
  state->zstd = info.method == kMethodZstd || info.method == kMethodZstdOld;
  state->file = zip_fopen_index(archive_, info.index, state->zstd ? ZIP_FL_COMPRESSED : 0);
  if (!state->file) return std::unexpected(std::string(zip_strerror(archive_)));
  if (state->zstd) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, info.index, 0, &st) != 0 || !(st.valid & ZIP_STAT_CRC))
      return std::unexpected(std::string(zip_strerror(archive_)));
    state->expected_crc = st.crc;
    // The starting value of the running checksum, which read_zstd extends with each piece of
    // output.
    state->crc = crc32_z(0, nullptr, 0);
    state->decoder = ZSTD_createDStream();
    if (!state->decoder || !base_core::alloc::resize(state->input, ZSTD_DStreamInSize()))
      return std::unexpected(std::string("zstd: out of memory"));
    // Only the two JSON entries may be compressed, and neither exceeds 16 MiB:
    // a larger window is refused rather than allocated.
    ZSTD_DCtx_setParameter(state->decoder, ZSTD_d_windowLogMax, 24);
  }
  return EntryStream(std::move(state));
}

// ------------------------------------------------------------------ writing

namespace {

// The archive file itself, written through the caller's handle. libzip
// writes in small pieces; they are gathered into larger writes.
struct FileSink {
  base_core::UniqueFd fd{-1};
  zip_error_t error;
  std::vector<std::uint8_t> pending;

  bool flush() {
    const std::uint8_t* p = pending.data();
    std::size_t left = pending.size();
    while (left > 0) {
      // A write may take only part of the data: if 600,000 of 1,000,000 bytes go out, the loop
      // continues with the other 400,000. An interrupted call is simply repeated.
      const ssize_t n = ::write(fd.get(), p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    pending.clear();
    return true;
  }

  // The callback through which libzip drives the sink. Failures are stored in error and answered
  // with -1, and libzip then fetches the details with ZIP_SOURCE_ERROR.
  static zip_int64_t call(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto& s = *static_cast<FileSink*>(self);
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                              ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                              ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
      case ZIP_SOURCE_STAT: {
        // A new, empty archive: there is nothing to read.
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s.error);
        if (!st) return -1;
        zip_stat_init(st);
        // libzip asks for this while opening the source. Size 0 makes the handle count as an empty
        // archive, whatever the file holds.
        st->size = 0;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&s.error, data, len);
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE:
      case ZIP_SOURCE_READ:
      case ZIP_SOURCE_SEEK:
      case ZIP_SOURCE_TELL:
      case ZIP_SOURCE_ROLLBACK_WRITE:
        s.pending.clear();
        return 0;
      case ZIP_SOURCE_REMOVE: return 0;
      case ZIP_SOURCE_COMMIT_WRITE:
        // Writes out the rest, which may never have reached the gathering limit.
        if (!s.flush()) return fail(s, ZIP_ER_WRITE);
        return 0;
      case ZIP_SOURCE_BEGIN_WRITE:
        // The file is emptied and rewound at this point, so its former content lasts until
        // finish() starts writing.
        if (::ftruncate(s.fd.get(), 0) != 0 || ::lseek(s.fd.get(), 0, SEEK_SET) != 0) return fail(s, ZIP_ER_WRITE);
        return 0;
      case ZIP_SOURCE_WRITE: {
        const auto* p = static_cast<const std::uint8_t*>(data);
        // An exception must not travel through libzip's C frames, so a failed allocation is turned
        // into an error code.
        if (!base_core::alloc::attempt([&] { s.pending.insert(s.pending.end(), p, p + len); }))
          return fail(s, ZIP_ER_MEMORY);
        if (s.pending.size() >= kGather && !s.flush()) return fail(s, ZIP_ER_WRITE);
        // The full length is reported even when the bytes are only gathered. A disk error can
        // therefore surface at a later write, seek, tell or commit.
        return static_cast<zip_int64_t>(len);
      }
      case ZIP_SOURCE_SEEK_WRITE: {
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &s.error);
        if (!args) return -1;
        // Gathered bytes belong at the current offset, so they go out before it moves. libzip
        // seeks back to fill in headers, and without this flush those bytes would land in the
        // wrong place.
        if (!s.flush()) return fail(s, ZIP_ER_WRITE);
        if (::lseek(s.fd.get(), static_cast<off_t>(args->offset), args->whence) < 0) return fail(s, ZIP_ER_SEEK);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE: {
        // The descriptor's offset lags behind by whatever is still gathered. With 1,000 bytes
        // written and 300 pending, lseek alone would answer 1,000 instead of 1,300.
        if (!s.flush()) return fail(s, ZIP_ER_WRITE);
        const off_t at = ::lseek(s.fd.get(), 0, SEEK_CUR);
        if (at < 0) return fail(s, ZIP_ER_TELL);
        return static_cast<zip_int64_t>(at);
      }
      default: zip_error_set(&s.error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
  }
  // Reads errno, so it has to be called before anything else can change it.
  static zip_int64_t fail(FileSink& s, int code) {
    zip_error_set(&s.error, code, errno);
    return -1;
  }
};

// One stored entry, pulled from its ChunkSource while the archive is finished.
struct EntrySource {
  std::unique_ptr<ChunkSource> source;
  // libzip's error carries only codes, so the source's own message is kept here for finish() to
  // return.
  std::string failure;
  zip_error_t error;

  static zip_int64_t call(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto& s = *static_cast<EntrySource*>(self);
    switch (cmd) {
      // Readable but not seekable: the entry is read once, from front to back. Opening does not
      // rewind, and freeing does nothing because the writer's state owns this object.
      case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_READABLE;
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE: return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s.error);
        if (!st) return -1;
        // No field is marked valid, so libzip learns the size and CRC from the bytes it reads.
        zip_stat_init(st);
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&s.error, data, len);
      case ZIP_SOURCE_READ: {
        auto r = s.source->read({static_cast<std::uint8_t*>(data), static_cast<std::size_t>(len)});
        if (!r) {
          if (s.failure.empty()) s.failure = std::move(r.error());
          zip_error_set(&s.error, ZIP_ER_READ, 0);
          return -1;
        }
        return static_cast<zip_int64_t>(*r);
      }
      default: zip_error_set(&s.error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
  }
};

// libzip turns a time into DOS fields through local time; this time makes
// those fields read as the current UTC time.
time_t dos_utc_now() {
  const time_t now = ::time(nullptr);
  struct tm utc{};
  ::gmtime_r(&now, &utc);
  // Lets mktime decide whether summer time applies. A fixed 0 would shift the result by an hour in
  // summer.
  utc.tm_isdst = -1;
  // Reads the UTC fields as local time. In a zone two hours ahead, 10:00 UTC becomes the instant
  // 08:00 UTC, which libzip's local conversion shows as 10:00 again. If mktime fails, the real
  // time is used and the fields read as local time.
  const time_t shifted = ::mktime(&utc);
  return shifted == -1 ? now : shifted;
}

}  // namespace

struct ArchiveWriter::State {
  FileSink sink;
  zip_t* archive = nullptr;
  // libzip keeps pointers into both containers until the archive is closed. A deque leaves its
  // elements in place when it grows at the end, where a vector would move them.
  std::deque<std::string> buffers;
  std::deque<EntrySource> sources;

  ~State() {
    // Runs before the members are destroyed, so libzip lets go of the sink, buffers and sources
    // while they still exist.
    if (archive) zip_discard(archive);
  }

  // Adds the entry with its method, owner-only permissions and the time now.
  std::expected<void, std::string> add(std::string_view path, zip_source_t* src, zip_int32_t method) {
    // Both callers create the source against this archive, so a failed creation has left its
    // reason there.
    if (!src) return std::unexpected(std::string(zip_strerror(archive)));
    const std::string name(path);
    // Without the overwrite flag a name already in the archive is refused. On success the archive
    // owns src, which is why only the failure branch frees it.
    const zip_int64_t index = zip_file_add(archive, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(src);
      return std::unexpected(std::string(zip_strerror(archive)));
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, i, method, 0) != 0 ||
        zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, 0100600U << 16) != 0 ||
        zip_file_set_mtime(archive, i, dos_utc_now(), 0) != 0)
      return std::unexpected(std::string(zip_strerror(archive)));
    return {};
  }
};

ArchiveWriter::ArchiveWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ArchiveWriter::ArchiveWriter(ArchiveWriter&&) noexcept = default;
ArchiveWriter& ArchiveWriter::operator=(ArchiveWriter&&) noexcept = default;
ArchiveWriter::~ArchiveWriter() = default;

std::expected<ArchiveWriter, std::string> ArchiveWriter::create(base_core::UniqueFd fd) {
  auto state = std::make_unique<State>();
  state->sink.fd = std::move(fd);
  // A flush follows once 1 MiB is reached, so before each write less than that is pending. The
  // extra 64 KiB lets pieces up to that size be appended without reallocating.
  if (!base_core::alloc::reserve(state->sink.pending, kGather + 65'536)) return std::unexpected(std::string("out of memory"));
  zip_error_init(&state->sink.error);
  zip_error_t error;
  zip_error_init(&error);
  // libzip keeps this address. The state lives on the heap behind a unique_ptr, so moving the
  // writer does not change it.
  zip_source_t* src = zip_source_function_create(&FileSink::call, &state->sink, &error);
  if (!src) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(text);
  }
  state->archive = zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!state->archive) {
    // The source passes to the archive only when the open succeeds, so it is still ours to free
    // here.
    zip_source_free(src);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(text);
  }
  zip_error_fini(&error);
  // An error here destroys the state, which discards the archive before any content has been
  // written.
  if (auto s = seams::write_step("archive-create"); !s) return std::unexpected(std::move(s.error()));
  return ArchiveWriter(std::move(state));
}

std::expected<void, std::string> ArchiveWriter::add_deflated(std::string_view path, std::string bytes) {
  State& s = *state_;
  const std::string& kept = s.buffers.emplace_back(std::move(bytes));
  // The last argument leaves the buffer's ownership with the writer. Compression happens in
  // finish(), so the bytes must be in their final place before the pointer is taken.
  return s.add(path, zip_source_buffer(s.archive, kept.data(), kept.size(), 0), ZIP_CM_DEFLATE);
}

std::expected<void, std::string> ArchiveWriter::add_stored(std::string_view path, std::unique_ptr<ChunkSource> source) {
  State& s = *state_;
  EntrySource& entry = s.sources.emplace_back();
  entry.source = std::move(source);
  zip_error_init(&entry.error);
  return s.add(path, zip_source_function(s.archive, &EntrySource::call, &entry), ZIP_CM_STORE);
}

std::expected<void, std::string> ArchiveWriter::finish() {
  State& s = *state_;
  // The entries are read, compressed and written inside this call, so errors from their sources
  // first show up here. A source's own message is preferred to libzip's general one.
  if (zip_close(s.archive) != 0) {
    for (const EntrySource& e : s.sources)
      if (!e.failure.empty()) return std::unexpected(e.failure);
    return std::unexpected(std::string(zip_strerror(s.archive)));
  }
  // A successful close has freed the archive, and the destructor would otherwise discard it again.
  // After a failed close the handle is still valid and is left to the destructor.
  s.archive = nullptr;
  // Success is reported only after the data has been synced and the descriptor closed, since
  // either step can still reveal a write error.
  if (::fsync(s.sink.fd.get()) != 0) return std::unexpected(system_text(errno));
  if (s.sink.fd.close() != 0) return std::unexpected(system_text(errno));
  return {};
}

}  // namespace engine::infra::bundle
