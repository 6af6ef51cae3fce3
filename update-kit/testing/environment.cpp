/*
 * Turns a test's settings into the environment record stored in the context's memory, where it
 * stands in for the default one.
 */
#include "update_kit_testing/environment.hpp"

#include "../src/ui/environment.hpp"

namespace update_kit::testing {

void use_environment(gui_core::Context& ctx, ControllerEnvironment environment) {
  auto env = std::make_shared<ui::dialog::detail::Environment>();
  env->origins = std::move(environment.origins);
  env->client = std::move(environment.client);
  env->clock = std::move(environment.clock);
  // This sets the outer optional even when the test gave no AppImage, so an empty inner value
  // means a run that is not one, and locate() isn't asked.
  env->appimage = std::move(environment.appimage);
  ctx.memory().write(gui_core::Id::from_str(ui::dialog::detail::kEnvironmentRecord),
                     std::shared_ptr<const ui::dialog::detail::Environment>(std::move(env)));
}

}  // namespace update_kit::testing
