#pragma once
// What the update controller's workers reach: the build's service and
// download addresses with the system's trust store, the system clock, and the
// running AppImage. Only the tests' library (update_kit_testing) puts another
// one in place; the program is not linked with it, so nothing it reads (no
// variable, file or argument) can point the updater elsewhere or make it
// trust another certificate.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "gui_core/context.hpp"
#include "update_kit/appimage.hpp"
#include "update_kit/release/web_client.hpp"

namespace update_kit::ui::dialog::detail {

struct Environment {
  release::Origins origins = release::configured_origins();
  release::ClientOptions client;
  // Unix seconds; empty: the system clock.
  std::function<std::uint64_t()> clock;
  // Set: taken in place of appimage::locate() when the state is created.
  std::optional<std::optional<appimage::AppImageSnapshot>> appimage;

  std::uint64_t now() const;
};

inline constexpr std::string_view kEnvironmentRecord = "kestrune.website.update.environment";

// The context's environment: the default one unless the tests put another.
std::shared_ptr<const Environment> environment(const gui_core::Context& ctx);

}  // namespace update_kit::ui::dialog::detail
