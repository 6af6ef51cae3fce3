// The shell on a real X server of each test's own: a frame is presented, the
// requests of a frame are carried out, and persisted records travel through
// the named file. Skipped without Xvfb.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>

#include "gui_core/app.hpp"
#include "gui_core/shell.hpp"
#include "gui_core/testing/x_session.hpp"


// SDL keeps a libdbus connection (input method, screen saver) until exit;
// leak checks of sanitizer builds are about our allocations.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace gui_core {
namespace {

using testing::XSession;

// Each test on a display of its own, without a window manager.
class ShellWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto m = XSession::missing_tools(false)) GTEST_SKIP() << *m << " is not installed";
    session_.emplace();
    ASSERT_TRUE(session_->ready()) << session_->error();
  }
  void TearDown() override { session_.reset(); }

  // A shell on the session's display, without the desktop's theme probe.
  static std::unique_ptr<Shell> open(ShellOptions o = {}) {
    o.watch_desktop_theme = false;
    auto shell = Shell::open(o);
    EXPECT_TRUE(shell.has_value()) << shell.error().message();
    testing::keep_gl_driver_loaded();
    return shell ? std::move(*shell) : nullptr;
  }

  // Pushes `events` into SDL's queue before the first frame and runs frames
  // until `enough` holds for the events seen (at most 30); returns them.
  static std::vector<Event> events_after(Shell& s, std::vector<SDL_Event> events,
                                         const std::function<bool(const std::vector<Event>&)>& enough) {
    std::vector<Event> seen;
    int frames = 0;
    auto ran = s.run([&](Ui& ui) {
      ui.ctx().with_events([&](std::span<const Event> e) { seen.insert(seen.end(), e.begin(), e.end()); });
      if (frames == 0) {
        for (SDL_Event& e : events) SDL_PushEvent(&e);
      }
      if (++frames == 30 || enough(seen)) s.stop();
      ui.ctx().request_repaint();
    });
    EXPECT_TRUE(ran.has_value()) << ran.error().message();
    return seen;
  }

  std::optional<XSession> session_;
};

TEST_F(ShellWindow, PresentsAFrameAndKeepsPersistedRecordsInTheNamedFile) {
  const auto file = std::filesystem::temp_directory_path() / ("gui-core-state-" + std::to_string(::getpid()));
  const Id key = Id::from_str("arvel.language.selection");
  ShellOptions o;
  o.saved_state = file;
  {
    auto shell = open(o);
    ASSERT_TRUE(shell);
    Shell& s = *shell;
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
  auto again = open(o);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ctx().memory().read<std::string>(key), "de");
  EXPECT_EQ(again->ctx().memory().read<int>(Id::from_str("temporary")), std::nullopt);
  again.reset();
  std::filesystem::remove(file);
}

TEST_F(ShellWindow, CtrlVBringsTheClipboardTextAfterTheKey) {
  auto shell = open();
  ASSERT_TRUE(shell);
  ASSERT_EQ(SDL_SetClipboardText("pasted \u00e9"), 0) << SDL_GetError();
  SDL_Event ctrl_v{};
  ctrl_v.type = SDL_KEYDOWN;
  ctrl_v.key.state = SDL_PRESSED;
  ctrl_v.key.keysym.sym = SDLK_v;
  ctrl_v.key.keysym.mod = KMOD_LCTRL;
  const std::vector<Event> seen = events_after(*shell, {ctrl_v}, [](const std::vector<Event>& events) {
    return std::any_of(events.begin(), events.end(),
                       [](const Event& x) { return std::holds_alternative<PasteEvent>(x); });
  });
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

TEST_F(ShellWindow, MaximiseAndRestoreWorkWithoutAWindowManager) {
  ShellOptions o;
  o.width = 400;
  o.height = 300;
  o.min_width = 200;
  o.min_height = 150;
  auto shell = open(o);
  ASSERT_TRUE(shell);
  Shell& s = *shell;
  ASSERT_FALSE(s.window_manager_present());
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

// AltGr+8 on a German keyboard: SDL reports the key 8 with right Alt, then
// the text it typed. The text decides the key, and the release matches.
TEST_F(ShellWindow, TheTextAPressTypedDecidesItsKey) {
  auto shell = open();
  ASSERT_TRUE(shell);
  SDL_Event down{};
  down.type = SDL_KEYDOWN;
  down.key.state = SDL_PRESSED;
  down.key.keysym.scancode = SDL_SCANCODE_8;
  down.key.keysym.sym = SDLK_8;
  down.key.keysym.mod = KMOD_RALT;
  SDL_Event typed{};
  typed.type = SDL_TEXTINPUT;
  SDL_strlcpy(typed.text.text, "[", sizeof typed.text.text);
  SDL_Event up = down;
  up.type = SDL_KEYUP;
  up.key.state = SDL_RELEASED;
  const std::vector<Event> seen = events_after(*shell, {down, typed, up}, [](const std::vector<Event>& events) {
    return std::count_if(events.begin(), events.end(),
                         [](const Event& x) { return std::holds_alternative<KeyEvent>(x); }) == 2;
  });
  std::vector<std::pair<Key, bool>> keys;
  for (const Event& e : seen) {
    if (const auto* k = std::get_if<KeyEvent>(&e)) keys.emplace_back(k->key, k->pressed);
  }
  EXPECT_EQ(keys, (std::vector<std::pair<Key, bool>>{{Key::OpenBracket, true}, {Key::OpenBracket, false}}));
}

// SDL_QUIT (the window manager's close, the session ending) becomes a
// request the logic sees; refused, the loop goes on; granted, it ends, after
// the last save and then the exit hook.
TEST_F(ShellWindow, TheWindowSystemsCloseIsARequestTheLogicMayRefuse) {
  auto shell = open();
  ASSERT_TRUE(shell);
  Shell& s = *shell;
  int requests = 0;
  std::vector<std::string> order;
  RunHooks hooks;
  hooks.logic = [&](Context& ctx) {
    if (ctx.close_requested()) {
      if (++requests == 1) ctx.cancel_close();
      return;
    }
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  };
  hooks.ui = [&](Ui& ui) { ui.ctx().request_repaint(); };
  hooks.save = [&] { order.emplace_back("save"); };
  hooks.save_seconds = 3600.0;
  hooks.on_exit = [&] { order.emplace_back("exit"); };
  auto ran = s.run(hooks);
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(order, (std::vector<std::string>{"save", "exit"}));
}

TEST_F(ShellWindow, TheApplicationSavesOnThePeriodicTick) {
  auto shell = open();
  ASSERT_TRUE(shell);
  Shell& s = *shell;
  int saves = 0;
  int saves_seen = 0;
  RunHooks hooks;
  hooks.ui = [&](Ui& ui) {
    saves_seen = saves;
    if (saves >= 3) s.stop();
    // A still UI: only the tick wakes the loop.
    ui.ctx().request_repaint_after(saves >= 3 ? 0.0 : 3600.0);
  };
  hooks.save = [&] {
    ++saves;
    SDL_Event wake{};
    wake.type = SDL_USEREVENT;
    SDL_PushEvent(&wake);
  };
  hooks.save_seconds = 0.01;
  auto ran = s.run(hooks);
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  EXPECT_GE(saves_seen, 3);
  EXPECT_EQ(saves, saves_seen + 1) << "the ticks and the exit";
}

// An application that writes one persisted record and closes itself.
class Recorder : public App {
 public:
  explicit Recorder(std::optional<std::string>& seen) : seen_(seen) {}
  void logic(Context& ctx) override {
    const Id key = Id::from_str("arvel.language.selection");
    if (!seen_) seen_ = ctx.memory().read<std::string>(key).value_or("");
    ctx.memory().write_persisted<std::string>(key, "de");
    ctx.request_close();
  }
  void ui(Ui&) override {}

 private:
  std::optional<std::string>& seen_;
};

TEST_F(ShellWindow, PersistedRecordsOutliveTheRunOnlyWhenAsked) {
  const auto data = session_->folder() / "data";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ShellOptions o;
  o.watch_desktop_theme = false;
  auto once = [&](bool persist) {
    std::optional<std::string> seen;
    RunOptions r;
    r.persist_memory = persist;
    auto done = run_app("gui-core-test", o, r, [&](CreationContext&) {
      testing::keep_gl_driver_loaded();
      return std::make_unique<Recorder>(seen);
    });
    EXPECT_TRUE(done.has_value()) << done.error().message();
    return seen.value_or("not run");
  };
  EXPECT_EQ(once(false), "");
  EXPECT_FALSE(std::filesystem::exists(data / "gui-core-test"));
  EXPECT_EQ(once(true), "");
  EXPECT_TRUE(std::filesystem::exists(data / "gui-core-test" / "gui-state"));
  EXPECT_EQ(once(true), "de") << "read back in the next run";
  EXPECT_EQ(once(false), "") << "not read when not kept";
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace gui_core
