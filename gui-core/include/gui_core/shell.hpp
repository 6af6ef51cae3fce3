#pragma once
// The window shell: one borderless SDL2 window with an OpenGL 3.3 context,
// an event loop that draws on input and on requested repaints only, and the
// requests of a frame (clipboard, links, cursor, window commands) carried out
// after it.

#include <array>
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
  // Absent: SDL's default (the program's file name) on X11 and Wayland.
  std::optional<std::string> app_id;
  // Absent or malformed: no icon of our own.
  std::optional<WindowIcon> icon;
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

// What the run loop calls besides the passes.
struct RunHooks {
  // Once per frame, after the frame's input is taken, before the first pass.
  std::function<void(Context&)> logic;
  // Once per pass.
  std::function<void(Ui&)> ui;
  // Once, before the loop returns, after the last save.
  std::function<void()> on_exit;
  // Every `save_seconds` while the loop runs (0: never), and at exit.
  std::function<void()> save;
  double save_seconds = 0.0;
  // The colour under the UI each frame, premultiplied RGBA 0..1 (opaque
  // black when absent).
  std::function<std::array<float, 4>()> clear_colour;
};

class Shell {
 public:
  static std::expected<std::unique_ptr<Shell>, Error> open(ShellOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  Context& ctx();
  // Runs until the window is closed or `stop()` is called; `on_exit` runs
  // once before the loop returns. Without per-frame logic nothing can refuse
  // a close request: the window closes at once.
  std::expected<void, Error> run(const std::function<void(Ui&)>& ui, const std::function<void()>& on_exit = {});
  std::expected<void, Error> run(const RunHooks& hooks);
  void stop();
  // Thread-safe: asks the loop for another frame; does nothing once the window is gone.
  std::function<void()> repaint_callback();
  ShellTimings timings() const;
  bool window_manager_present() const;

  struct Impl;

 private:
  explicit Shell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace gui_core
