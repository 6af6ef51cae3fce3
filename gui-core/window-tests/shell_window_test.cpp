// The shell on a real X server: a frame is presented, the requests of a frame
// are carried out, and persisted records travel through the named file.
// Skipped without a display.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include <SDL.h>

#include "gui_core/shell.hpp"


// SDL keeps a libdbus connection (input method, screen saver) until exit;
// leak checks of sanitizer builds are about our allocations.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace gui_core {
namespace {

TEST(ShellWindow, PresentsAFrameAndKeepsPersistedRecordsInTheNamedFile) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (CI runs this under xvfb-run)";
  const auto file = std::filesystem::temp_directory_path() / ("gui-core-state-" + std::to_string(::getpid()));
  const Id key = Id::from_str("arvel.language.selection");
  ShellOptions o;
  o.watch_desktop_theme = false;
  o.saved_state = file;
  {
    auto shell = Shell::open(o);
    ASSERT_TRUE(shell.has_value()) << shell.error().message();
    Shell& s = **shell;
    int frames = 0;
    auto ran = s.run([&](Ui& ui) {
      ui.ctx().memory().write_persisted<std::string>(key, "de");
      ui.ctx().memory().write<int>(Id::from_str("temporary"), 1);
      ui.ctx().copy_text("copied");
      if (++frames == 2) s.stop();
      ui.ctx().request_repaint();
    });
    ASSERT_TRUE(ran.has_value()) << ran.error().message();
    EXPECT_EQ(s.timings().frames, 2u);
    EXPECT_GT(s.timings().first_present_seconds, 0.0);
  }
  ASSERT_TRUE(std::filesystem::exists(file));
  auto again = Shell::open(o);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ((*again)->ctx().memory().read<std::string>(key), "de");
  EXPECT_EQ((*again)->ctx().memory().read<int>(Id::from_str("temporary")), std::nullopt);
  again->reset();
  std::filesystem::remove(file);
}

TEST(ShellWindow, CtrlVBringsTheClipboardTextAfterTheKey) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (CI runs this under xvfb-run)";
  ShellOptions o;
  o.watch_desktop_theme = false;
  auto shell = Shell::open(o);
  ASSERT_TRUE(shell.has_value()) << shell.error().message();
  Shell& s = **shell;
  ASSERT_EQ(SDL_SetClipboardText("pasted \u00e9"), 0) << SDL_GetError();
  std::vector<Event> seen;
  int frames = 0;
  auto ran = s.run([&](Ui& ui) {
    ui.ctx().with_events([&](std::span<const Event> events) { seen.insert(seen.end(), events.begin(), events.end()); });
    if (frames == 0) {
      SDL_Event e{};
      e.type = SDL_KEYDOWN;
      e.key.state = SDL_PRESSED;
      e.key.keysym.sym = SDLK_v;
      e.key.keysym.mod = KMOD_LCTRL;
      SDL_PushEvent(&e);
    }
    const bool pasted = std::any_of(seen.begin(), seen.end(), [](const Event& e) { return std::holds_alternative<PasteEvent>(e); });
    if (++frames == 30 || pasted) s.stop();
    ui.ctx().request_repaint();
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  auto key = std::find_if(seen.begin(), seen.end(), [](const Event& e) {
    const auto* k = std::get_if<KeyEvent>(&e);
    return k != nullptr && k->key == Key::V && k->modifiers.ctrl;
  });
  ASSERT_NE(key, seen.end());
  ASSERT_NE(key + 1, seen.end());
  const auto* paste = std::get_if<PasteEvent>(&*(key + 1));
  ASSERT_NE(paste, nullptr);
  EXPECT_EQ(paste->text, "pasted \u00e9");
}

TEST(ShellWindow, MaximiseAndRestoreWorkWithoutAWindowManager) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (CI runs this under xvfb-run)";
  ShellOptions o;
  o.watch_desktop_theme = false;
  o.width = 400;
  o.height = 300;
  o.min_width = 200;
  o.min_height = 150;
  auto shell = Shell::open(o);
  ASSERT_TRUE(shell.has_value()) << shell.error().message();
  Shell& s = **shell;
  if (s.window_manager_present()) GTEST_SKIP() << "a window manager runs on this display";
  std::vector<std::pair<Vec2, bool>> seen;  // screen size and maximised flag per frame
  int frame = 0;
  auto ran = s.run([&](Ui& ui) {
    Context& ctx = ui.ctx();
    seen.emplace_back(ctx.screen_size(), ctx.maximized().value_or(false));
    if (frame == 1) ctx.send_window_command({WindowCommand::Kind::Maximize});
    if (frame == 3) ctx.send_window_command({WindowCommand::Kind::ToggleMaximize});
    if (++frame == 6) s.stop();
    ctx.request_repaint_after(0.05);
  });
  ASSERT_TRUE(ran.has_value());
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0], (std::pair{Vec2{400, 300}, false}));
  EXPECT_TRUE(seen[2].second);
  EXPECT_GT(seen[2].first.x, 400.0f) << "sized to the usable bounds";
  EXPECT_EQ(seen[5], (std::pair{Vec2{400, 300}, false})) << "restored";
}

}  // namespace
}  // namespace gui_core
