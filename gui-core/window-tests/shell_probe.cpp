// gui_core_shell_probe [--refuse N]
// A small application on the shell's run loop for the window tests: a window
// with an application id and an icon, a clear colour and nothing drawn over
// it, a per-frame logic that refuses the first N close requests and counts
// them in the window title, and lines on standard error telling what
// happened.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "gui_core/app.hpp"

// SDL keeps a libdbus connection (input method, screen saver) until exit;
// leak checks of sanitizer builds are about our allocations.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

// Two rows of four: opaque red, green, blue and white; red at half
// coverage, a transparent pixel, grey and black.
gui_core::WindowIcon probe_icon() {
  gui_core::WindowIcon icon;
  icon.width = 4;
  icon.height = 2;
  icon.rgba = {255, 0,   0,   255, 0,   255, 0,   255, 0,   0, 255, 255, 255, 255, 255, 255,
               255, 0,   0,   128, 0,   0,   0,   0,   128, 128, 128, 255, 0,  0,   0,   255};
  return icon;
}

class Probe : public gui_core::App {
 public:
  explicit Probe(int refuse) : refuse_(refuse) {}

  void logic(gui_core::Context& ctx) override {
    if (!ready_) {
      ready_ = true;
      std::fprintf(stderr, "probe: ready\n");
    }
    if (!ctx.close_requested()) return;
    if (refused_ < refuse_) {
      ctx.cancel_close();
      ++refused_;
      std::fprintf(stderr, "probe: close refused %d\n", refused_);
      ctx.set_window_title("Shell probe \u00b7 refused " + std::to_string(refused_) + " \u2022");
    } else {
      std::fprintf(stderr, "probe: close granted\n");
    }
  }
  void ui(gui_core::Ui&) override {}
  void save() override { std::fprintf(stderr, "probe: saved\n"); }
  void on_exit() override { std::fprintf(stderr, "probe: exit\n"); }
  std::array<float, 4> clear_colour() const override { return {0.2f, 0.4f, 0.6f, 1.0f}; }

 private:
  int refuse_ = 0;
  int refused_ = 0;
  bool ready_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  int refuse = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--refuse" && i + 1 < argc) {
      refuse = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: gui_core_shell_probe [--refuse N]\n");
      return 2;
    }
  }
  gui_core::WindowDescription d;
  d.title = "Shell probe";
  d.position = gui_core::Vec2{0, 0};
  d.inner_size = gui_core::Vec2{400, 300};
  d.min_inner_size = gui_core::Vec2{200, 150};
  d.app_id = "org.tamborix.ShellProbe";
  d.icon = probe_icon();
  gui_core::ShellOptions options = gui_core::shell_options(d);
  options.watch_desktop_theme = false;
  const auto done = gui_core::run_app("Shell probe", options, gui_core::RunOptions{},
                                      [refuse](gui_core::CreationContext&) { return std::make_unique<Probe>(refuse); });
  if (!done) {
    std::fprintf(stderr, "probe: %s\n", done.error().message().c_str());
    return 1;
  }
  return 0;
}
