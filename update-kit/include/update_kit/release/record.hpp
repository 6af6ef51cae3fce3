#pragma once
// The compiled platform table and the validated release record.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace update_kit::release {

struct PlatformRow {
  std::string_view platform;
  std::string_view arch;
  std::string_view kind;
  std::string_view file_suffix;
};

inline constexpr std::array<PlatformRow, 3> kPlatformRows = {{
    {"linux-x64", "x86_64", "appimage", "linux-x64.AppImage"},
    {"windows-x64", "x86_64", "nsis", "windows-x64-setup.exe"},
    {"macos-universal", "universal", "dmg", "macos-universal.dmg"},
}};
// This program's row.
inline constexpr std::uint8_t kThisPlatform = 0;

// What the download, verification and installation steps pass around once
// the feed has validated it.
struct Download {
  std::string version;
  std::string file_name;
  std::uint64_t size = 0;
  std::string sha256;
  std::string url;
  std::string platform;
  std::string arch;
  std::string kind;

  bool operator==(const Download&) const = default;
};

// product-version-suffix, the only name a release file may have.
std::string release_file_name(std::string_view product, std::string_view version, const PlatformRow& row);

}  // namespace update_kit::release
