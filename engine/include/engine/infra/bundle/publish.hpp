#pragma once
// Atomic publication of a finished file: a reader sees the old file or the
// new one, never a half-written one, and a failure leaves the old one intact.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace engine::infra::bundle {

inline constexpr std::string_view kTemporaryPrefix = ".tamborix-project-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";

// Writes the bytes to a new owner-only temporary file beside the target,
// flushes it, renames it over the target and flushes the folder.
std::expected<void, std::string> publish_file_atomically(std::string_view target, std::string_view display_name,
                                                         std::span<const std::uint8_t> bytes);

}  // namespace engine::infra::bundle
