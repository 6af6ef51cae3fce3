#pragma once
// The window shell: one borderless SDL2 window with an OpenGL 3.3 context,
// an event loop that draws on input and on requested repaints only, and the
// requests of a frame (clipboard, links, cursor, window commands) carried out
// after it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui_core/context.hpp"
#include "gui_core/ui.hpp"
#include "gui_core/window.hpp"

namespace gui_core {

struct ShellOptions {
  std::string title = "Tamborix";
  int width = 1420;
  int height = 880;
  int min_width = 1020;
  int min_height = 680;
  // Absent: centred on the display.
  std::optional<int> x;
  std::optional<int> y;
  bool borderless = true;
  bool resizable = true;
  // Persisted records are loaded from and saved to this file when given.
  std::optional<std::filesystem::path> saved_state;
  // Ask the desktop for its light/dark preference (over the session bus).
  bool watch_desktop_theme = true;
  ContextOptions context;
};

// The shell's defaults with what `d` sets. The window surface is opaque, so
// a transparent description draws over black where the UI paints nothing.
ShellOptions shell_options(const WindowDescription& d);

struct ShellTimings {
  // Seconds from the start of open() at which each step ended.
  double sdl_ready = 0.0;
  double window_ready = 0.0;
  double gl_ready = 0.0;
  double context_ready = 0.0;
  double renderer_ready = 0.0;
  double font_atlas_seconds = 0.0;
  // From the start of open() to the first buffer swap.
  double first_present_seconds = 0.0;
  std::uint64_t frames = 0;
};

class Shell {
 public:
  static std::expected<std::unique_ptr<Shell>, Error> open(ShellOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  Context& ctx();
  // Runs until the window is closed or `stop()` is called; `on_exit` runs
  // once before the loop returns.
  std::expected<void, Error> run(const std::function<void(Ui&)>& ui, const std::function<void()>& on_exit = {});
  void stop();
  // Thread-safe: asks the loop for another frame.
  std::function<void()> repaint_callback();
  ShellTimings timings() const;
  bool window_manager_present() const;

  struct Impl;

 private:
  explicit Shell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace gui_core
