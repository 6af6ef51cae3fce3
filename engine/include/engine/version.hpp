#pragma once

#include <string_view>

namespace engine {

// The application's version, as printed by --version and written into
// saved projects and reports.
inline constexpr std::string_view kAppVersion = "0.1.13";

}  // namespace engine
