#pragma once
// Tests only (the program is not linked with this library): points the
// update controller of one context at a test server trusted through a test
// CA, gives it a clock of the test's and the AppImage it would run as. Set
// it before the controller's first frame in that context.

#include <cstdint>
#include <functional>
#include <optional>

#include "gui_core/context.hpp"
#include "update_kit/appimage.hpp"
#include "update_kit/release/web_client.hpp"

namespace update_kit::testing {

struct ControllerEnvironment {
  release::Origins origins;
  // The test CA's PEM file.
  release::ClientOptions client;
  // Unix seconds; empty: the system clock.
  std::function<std::uint64_t()> clock;
  // The running AppImage, or none for a run that is not one.
  std::optional<appimage::AppImageSnapshot> appimage;
};

void use_environment(gui_core::Context& ctx, ControllerEnvironment environment);

}  // namespace update_kit::testing
