#pragma once
// The home folder shown as "~", shared by the recent-file rows and the
// about dialog's path row.

#include <optional>
#include <string>
#include <string_view>

namespace arvel_kit::dialogs::detail {

// The rest of `path` after "/home/<user>" or "/Users/<user>" ("" when
// nothing follows the user name), or none when it lies under neither.
inline std::optional<std::string_view> after_home(std::string_view path) {
  for (std::string_view prefix : {std::string_view("/home/"), std::string_view("/Users/")}) {
    if (!path.starts_with(prefix)) continue;
    const std::size_t slash = path.find('/', prefix.size());
    return slash == std::string_view::npos ? std::string_view{} : path.substr(slash);
  }
  return std::nullopt;
}

}  // namespace arvel_kit::dialogs::detail
