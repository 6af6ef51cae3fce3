#pragma once
// The program's window: its options, the application on the shell's run loop
// and the hooks the run loop calls on it.

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app_state/app_state.hpp"
#include "gui_core/app.hpp"
#include "gui_core/shell.hpp"

namespace app::entry {

// Title "Tamborix", resizable, transparent, no window decorations, 1420 x 880
// with a minimum of 1020 x 680, the application id and, when it decoded,
// the icon.
gui_core::ShellOptions window_options(std::optional<gui_core::WindowIcon> icon);

// Autosave every 30 s (the save hook writes nothing); GUI memory is not kept
// from one run to the next.
gui_core::RunOptions run_options();

// The application object on the run loop. It also tells a terminal what the
// window shows only as text: the error callout and the question before
// leaving with unsaved changes.
class Program final : public gui_core::App {
 public:
  Program(gui_core::CreationContext& creation, std::optional<std::filesystem::path> start_file);

  void logic(gui_core::Context& ctx) override;
  void ui(gui_core::Ui& ui) override;
  void on_exit() override;
  void save() override {}
  std::array<float, 4> clear_colour() const override;

  const state::AppState& state() const { return state_; }

 private:
  void report();

  state::AppState state_;
  std::optional<std::string> reported_error_;
  state::ModalKind reported_modal_ = state::ModalKind::None;
};

// The creator the run loop calls once the window and its GL context exist.
std::unique_ptr<gui_core::App> create_app(gui_core::CreationContext& creation,
                                          std::optional<std::filesystem::path> start_file);

// Decodes the icon, opens the window and runs until it is closed; the exit code.
int run_window(std::optional<std::filesystem::path> start_file);

}  // namespace app::entry
