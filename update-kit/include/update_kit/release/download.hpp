#pragma once
// The staged release file: download into the per-product cache folder with a
// SHA-256 computed while it streams, verification, and the desktop hand-over.
// A staged file only ever appears by the rename of a verified download.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "update_kit/desktop/delivery.hpp"
#include "update_kit/release/record.hpp"
#include "update_kit/release/web_client.hpp"
#include "update_kit/state.hpp"

namespace update_kit::release::download {

inline constexpr std::string_view kAnotherInstance = "Another instance is downloading this update.";
inline constexpr std::string_view kUnexpectedResponse = "The download server returned an unexpected response.";
inline constexpr std::string_view kLargerThanRecord = "The update is larger than its release record.";
inline constexpr std::string_view kDigestMismatch = "The update does not match the published SHA-256.";
inline constexpr std::string_view kBadFileName = "The release record names a file outside the update cache.";
inline constexpr auto kProgressInterval = std::chrono::milliseconds(120);

// kestrune/<product>/updates under the user cache folder.
std::expected<std::filesystem::path, std::string> cache_dir(std::string_view product);

// The file name inside the cache folder; refused unless it is one plain name.
std::expected<std::filesystem::path, std::string> staged_path(const std::filesystem::path& cache,
                                                              std::string_view file_name);

// Blocks the calling thread until the staged file is in place or the step failed.
std::expected<std::filesystem::path, std::string> download(std::string_view product, const Download& record,
                                                           UpdaterState& state, const Repaint& repaint,
                                                           std::chrono::steady_clock::time_point start);
std::expected<std::filesystem::path, std::string> download(std::string_view product, const Download& record,
                                                           UpdaterState& state, const Repaint& repaint,
                                                           std::chrono::steady_clock::time_point start,
                                                           const ClientOptions& client);

// Whether the file at the path (not through a symbolic link) is the record's file.
bool verify_file(const std::filesystem::path& path, const Download& record);

// Deletes the staged file of that version; errors are ignored.
void remove_staged(std::string_view product, std::string_view version, const PlatformRow& row);

// Checks the path, resolves it and hands it to the desktop.
std::expected<void, desktop::DeliveryError> reveal_installer(const std::filesystem::path& path,
                                                             desktop::DeliveryAction action);

}  // namespace update_kit::release::download
