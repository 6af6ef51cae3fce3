#pragma once
// Rules for the application settings that the domain owns.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace engine::domain::settings {

inline constexpr std::size_t kMaxRecentFiles = 10;

// Puts `path` at the front of the recent-files list, without repeats and
// keeping at most kMaxRecentFiles; a blank path is ignored.
void remember_recent(std::vector<std::string>& list, std::string_view path);

}  // namespace engine::domain::settings
