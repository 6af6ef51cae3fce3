#include "engine/domain/settings.hpp"

#include "base_core/text.hpp"

namespace engine::domain::settings {

void remember_recent(std::vector<std::string>& list, std::string_view path) {
  if (base_core::text::trim(path).empty()) return;
  // Paths are compared as stored: " /a" and "/a" are different files to the OS.
  std::erase_if(list, [&](const std::string& entry) { return entry == path; });
  list.insert(list.begin(), std::string(path));
  if (list.size() > kMaxRecentFiles) list.resize(kMaxRecentFiles);
}

}  // namespace engine::domain::settings
