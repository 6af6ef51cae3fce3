#pragma once
// An application on the shell's run loop: its per-frame logic and passes,
// its save and exit hooks and the colour under its UI, created once the
// window and its GL context exist.

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>

#include "gui_core/context.hpp"
#include "gui_core/error.hpp"
#include "gui_core/shell.hpp"
#include "gui_core/ui.hpp"

namespace gui_core {

// An application driven by the shell's run loop.
class App {
 public:
  virtual ~App() = default;
  virtual void logic(Context& ctx) = 0;  // once per frame, after input is taken, before the passes
  virtual void ui(Ui& ui) = 0;           // once per pass
  virtual void on_exit() {}              // once, before the loop returns
  virtual void save() {}                 // on the periodic tick (autosave interval) and at exit
  // Premultiplied RGBA, 0..1; drawn opaque where the window's visual has no alpha.
  virtual std::array<float, 4> clear_colour() const { return {0.0f, 0.0f, 0.0f, 1.0f}; }
};

struct CreationContext {
  Context& ctx;
  std::function<void()> repaint;  // thread-safe
};

struct RunOptions {
  double autosave_seconds = 30.0;
  // Keep the persisted per-id records from one run to the next: in the
  // options' saved state file, else in the user's data folder under the
  // application's name. Off: nothing is read or written.
  bool persist_memory = false;
};

// Opens the window, creates the app once the window and its GL context exist, runs until closed.
std::expected<void, Error> run_app(std::string_view app_name, const ShellOptions& options, const RunOptions& run,
                                   const std::function<std::unique_ptr<App>(CreationContext&)>& create);

}  // namespace gui_core
