/*
 * Starts the window and carries the run loop's hooks to the application state. run_window decodes
 * the icon, builds the options and gives the shell a creator; the Program it makes forwards logic,
 * ui and on_exit to the state. After construction, logic and ui, report compares the error and the
 * modal with the values it last saw and writes what changed to stderr.
 */
#include "program.hpp"

#include <cstdio>
#include <utility>

#include "app_state/native_dialogs.hpp"
#include "app_views/root.hpp"
#include "arvel_kit/window_chrome.hpp"
#include "window_icon.hpp"

namespace app::entry {

gui_core::ShellOptions window_options(std::optional<gui_core::WindowIcon> icon) {
  gui_core::WindowDescription d = arvel_kit::window::viewport_builder("Tamborix");
  d.resizable = true;
  d.inner_size = gui_core::Vec2{1420.0f, 880.0f};
  d.min_inner_size = gui_core::Vec2{1020.0f, 680.0f};
  d.app_id = std::string(TAMBORIX_APP_ID);
  d.icon = std::move(icon);
  return gui_core::shell_options(d);
}

gui_core::RunOptions run_options() {
  gui_core::RunOptions run;
  run.autosave_seconds = 30.0;
  run.persist_memory = false;
  return run;
}

namespace {

// Only the root view and the dialogs are plugged in; audio output and clock stay absent, which
// selects the system output and the steady clock.
state::AppServices program_services() {
  state::AppServices services;
  services.root_view = views::show_root;
  services.dialogs = state::files::native_dialogs();
  return services;
}

}  // namespace

Program::Program(gui_core::CreationContext& creation, std::optional<std::filesystem::path> start_file)
    : state_(creation, std::move(start_file), program_services()) {
  report();
}

void Program::logic(gui_core::Context& ctx) {
  state_.logic(ctx);
  report();
}

void Program::ui(gui_core::Ui& ui) {
  state_.ui(ui);
  report();
}

void Program::on_exit() { state_.on_exit(); }

std::array<float, 4> Program::clear_colour() const { return state_.clear_colour(); }

void Program::report() {
  const std::optional<std::string>& error = state_.error_text();
  // Runs after both hooks, so only a change prints. A cleared error is remembered too, without a
  // line, which lets the same text print again if it returns.
  if (error != reported_error_) {
    reported_error_ = error;
    if (error) std::fprintf(stderr, "Tamborix: %s\n", error->c_str());
  }
  const state::ModalKind modal = state_.ui_state().modal;
  if (modal != reported_modal_) {
    reported_modal_ = modal;
    if (modal == state::ModalKind::Leave) std::fputs("Tamborix: unsaved changes; asking before leaving\n", stderr);
  }
}

std::unique_ptr<gui_core::App> create_app(gui_core::CreationContext& creation,
                                          std::optional<std::filesystem::path> start_file) {
  return std::make_unique<Program>(creation, std::move(start_file));
}

int run_window(std::optional<std::filesystem::path> start_file) {
  const auto done = gui_core::run_app("Tamborix", window_options(decode_png(window_icon_png())), run_options(),
                                      [&](gui_core::CreationContext& creation) {
                                        // Captured by reference and moved from, so the creator can
                                        // hand over the path only once.
                                        return create_app(creation, std::move(start_file));
                                      });
  if (!done) {
    std::fprintf(stderr, "Tamborix could not start: %s\n", done.error().message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace app::entry
