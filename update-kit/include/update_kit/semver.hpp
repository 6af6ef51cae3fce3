#pragma once
// Semantic Versioning 2.0.0 versions: strict parsing and ordering. The order
// is major, minor and patch, then the pre-release part, and the build
// metadata breaks the last tie (an empty build part sorts first).

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace update_kit::semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // without the leading "-"
  std::string build;  // without the leading "+"
};

std::optional<Version> parse(std::string_view text);
std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace update_kit::semver
