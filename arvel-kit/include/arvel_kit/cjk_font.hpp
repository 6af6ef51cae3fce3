#pragma once
// The search for a Noto Sans CJK font on the machine: beside the program first,
// then the system's font folders. Candidates are read with size caps, only
// from regular files in folders that nobody else can write to.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace arvel_kit::cjk_font {

struct Limits {
  // The system collection is about 19 MB; the unpacked Simplified Chinese face about 16 MB.
  std::uint64_t max_file_bytes = std::uint64_t{64} << 20;
  std::uint64_t max_unpacked_bytes = std::uint64_t{64} << 20;
};

struct Located {
  std::filesystem::path path;
  std::vector<std::uint8_t> data;
};

struct SearchOptions {
  // Candidate folders in order; each is searched with its ancestors.
  std::vector<std::filesystem::path> dirs;
  std::vector<std::filesystem::path> system_files;
  Limits limits;
};

inline constexpr int kSearchLevels = 6;  // the folder and five ancestors

// True for data longer than 11 bytes that begins with a font signature.
bool is_sfnt(std::span<const std::uint8_t> data);

// Whether `path` and every folder above it belong to root or to us and can be
// written by nobody else (a sticky folder such as /tmp may be shared).
bool trusted_location(const std::filesystem::path& path);

// Reads one candidate file: a regular file in a trusted location, within the
// size cap, unpacked when its extension is "br", accepted only as font data.
std::optional<std::vector<std::uint8_t>> load_candidate(const std::filesystem::path& path, const Limits& limits = {});

// Unpacks a Brotli stream into at most `max_bytes`; none on a decode error or
// when the output would be larger.
std::optional<std::vector<std::uint8_t>> unpack_brotli(std::span<const std::uint8_t> packed, std::uint64_t max_bytes);

// The folder of the loaded module that holds the kit.
std::optional<std::filesystem::path> module_dir();
// The folder of the running executable.
std::optional<std::filesystem::path> executable_dir();
bool already_listed(std::span<const std::filesystem::path> list, const std::filesystem::path& dir);

// Every file the search tries, in order.
std::vector<std::filesystem::path> candidate_files(const SearchOptions& options);
std::optional<Located> locate(const SearchOptions& options);
// The program's own search: module folder, executable folder, system files.
SearchOptions default_search();

// The located font, searched once per process on first use; empty when none.
std::span<const std::uint8_t> bytes();
const std::optional<Located>& located();

// The face of a collection that draws the language's shapes: 0 Japanese,
// 1 Korean, 2 Simplified Chinese, 3 Traditional Chinese; 0 for a plain font
// and for languages that are not Chinese, Japanese or Korean. `language` is
// the catalogue language id (0 en, 1 zh-CN, 2 zh-Hant, 3 ja, 4 ko, ...).
int face_index(std::span<const std::uint8_t> data, std::uint8_t language);

}  // namespace arvel_kit::cjk_font
