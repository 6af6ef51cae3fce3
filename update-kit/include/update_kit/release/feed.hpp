#pragma once
// The update check: asks the update service for the latest stable release
// and turns its distrusted answer into no update, a validated release record,
// or an error text for the user.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "update_kit/release/record.hpp"
#include "update_kit/release/web_client.hpp"
#include "update_kit/semver.hpp"

namespace update_kit::release::feed {

inline constexpr std::size_t kReplyLimit = 131'072;
inline constexpr std::uint64_t kSizeLimit = std::uint64_t{1} << 32;
inline constexpr std::string_view kTooLarge = "Update information exceeds the size limit.";
inline constexpr std::string_view kInconsistent = "The update service returned inconsistent release information.";

// No value: no update.
using Outcome = std::expected<std::optional<Download>, std::string>;

// Blocks the calling thread until the request has ended (at most 20 s).
Outcome fetch_latest(std::string_view product, std::string_view version, const PlatformRow& row);
Outcome fetch_latest(std::string_view product, std::string_view version, const PlatformRow& row,
                     const Origins& origins, const ClientOptions& client);

Outcome validate(std::string_view product, std::string_view version, const PlatformRow& row, std::string_view reply);
Outcome validate(std::string_view product, std::string_view version, const PlatformRow& row, std::string_view reply,
                 const Origins& origins);

// Whether the latest version is not newer than the running one.
bool compare_versions(const semver::Version& latest, const semver::Version& running);

}  // namespace update_kit::release::feed
