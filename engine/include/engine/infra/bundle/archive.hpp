#pragma once
// The zip archive underneath a bundle: a reader that hands out entries as
// capped streams (never extracted to disk) and a writer that streams entries
// into an open file. libzip stays behind these two classes.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base_core/unique_fd.hpp"

struct zip;
struct zip_file;

namespace engine::infra::bundle {

struct EntryInfo {
  std::uint64_t index = 0;
  std::string path;  // the raw bytes of the name, NUL bytes included
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
  std::uint16_t method = 0;
  std::optional<std::uint32_t> unix_mode;  // derived from DOS attributes for DOS archives
};

inline constexpr std::uint16_t kMethodStored = 0;

// Expanded bytes of one entry, in order. At the end the CRC has been checked.
class EntryStream {
 public:
  EntryStream(EntryStream&&) noexcept;
  EntryStream& operator=(EntryStream&&) noexcept;
  ~EntryStream();
  // Up to out.size() bytes; 0 at the end.
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out);

  struct State;

 private:
  explicit EntryStream(std::unique_ptr<State> state);
  friend class BundleArchive;
  std::unique_ptr<State> state_;
};

struct ArchiveOpenError {
  std::string text;
  bool from_system = false;  // the file itself could not be opened
};

class BundleArchive {
 public:
  // Opens the file as a zip archive; the error is the OS's or libzip's own text.
  static std::expected<BundleArchive, ArchiveOpenError> open(const std::string& path);
  BundleArchive(BundleArchive&&) noexcept;
  BundleArchive& operator=(BundleArchive&&) noexcept;
  ~BundleArchive();

  std::uint64_t count() const;
  std::expected<EntryInfo, std::string> entry(std::uint64_t index) const;
  std::expected<EntryInfo, std::string> find(std::string_view path) const;
  std::expected<EntryStream, std::string> stream(const EntryInfo& entry) const;

 private:
  BundleArchive(zip* archive, std::vector<std::string> raw_names);
  zip* archive_ = nullptr;
  std::vector<std::string> raw_names_;
};

// A source of an entry's bytes while the archive is being finished.
class ChunkSource {
 public:
  virtual ~ChunkSource() = default;
  // Up to out.size() bytes; 0 at the end; an error text aborts the archive.
  virtual std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) = 0;
};

class ArchiveWriter {
 public:
  // Starts an empty archive written through `fd`; the descriptor is closed
  // with the writer, or at once when the archive cannot be started.
  static std::expected<ArchiveWriter, std::string> create(base_core::UniqueFd fd);
  ArchiveWriter(ArchiveWriter&&) noexcept;
  ArchiveWriter& operator=(ArchiveWriter&&) noexcept;
  ~ArchiveWriter();

  // Deflated, owner-only, stamped now.
  std::expected<void, std::string> add_deflated(std::string_view path, std::string bytes);
  // Stored, owner-only, stamped now; the bytes are pulled when the archive is finished.
  std::expected<void, std::string> add_stored(std::string_view path, std::unique_ptr<ChunkSource> source);
  // Writes everything and flushes the file to disk; the first source error wins.
  std::expected<void, std::string> finish();

  struct State;

 private:
  explicit ArchiveWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace engine::infra::bundle
