// The gallery's window chrome on a real X server, driven by xdotool: the
// title bar moves and maximises the window, the green control maximises and
// restores it, the corner resizes it and the close control ends the program.
// Each runs on an X server of its own, with openbox managing the window and
// with no window manager, where the shell moves and resizes the window
// itself. Skipped without Xvfb or the tools.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "gui_core/testing/x_session.hpp"

// SDL keeps a libdbus connection (input method, screen saver) until exit;
// leak checks of sanitizer builds are about our allocations.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

using namespace gui_core::testing;

constexpr const char* kFrame = "gallery: presented";

struct Geometry {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

void xdotool(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }

class ChromeWindow : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (auto m = XSession::missing_tools(managed(), {"xdotool"})) GTEST_SKIP() << *m << " is not installed";
    session_.emplace(XSession::Options{.window_manager = managed()});
    ASSERT_TRUE(session_->ready()) << session_->error();
    log_ = session_->folder() / "gallery.log";
    app_ = spawn({ARVEL_GALLERY_PATH, "--quit-after", "90", "--at-origin", "--log-frames"}, log_);
    ASSERT_GT(app_, 0);
    ASSERT_TRUE(wait_for(log_, "accent control at")) << read_file(log_);
    const std::string text = read_file(log_);
    ASSERT_NE(text.find(managed() ? "window manager present" : "window manager absent"), std::string::npos) << text;
    const auto at = text.find("window controls at");
    ASSERT_EQ(std::sscanf(text.c_str() + at, "window controls at %d %d %d %d", &controls_.x, &controls_.y,
                          &controls_.w, &controls_.h),
              4);
    controls_.w -= controls_.x;
    controls_.h -= controls_.y;
    const std::string id = run("xdotool search --name '^Arvel kit gallery$' | head -n 1");
    ASSERT_FALSE(id.empty());
    window_ = id.substr(0, id.find('\n'));
    opened_width_ = now().w;
    ASSERT_TRUE(frames()) << read_file(log_);
  }

  void TearDown() override {
    stop(app_);
    session_.reset();
  }

  bool managed() const { return GetParam(); }

  std::optional<Geometry> geometry() const {
    const std::string s = run("xdotool getwindowgeometry --shell " + window_ + " 2>/dev/null");
    Geometry g;
    auto field = [&](const char* name, int& v) {
      const auto at = s.find(std::string("\n") + name + "=");
      if (at == std::string::npos) return false;
      v = std::atoi(s.c_str() + at + std::strlen(name) + 2);
      return true;
    };
    if (!(field("X", g.x) && field("Y", g.y) && field("WIDTH", g.w) && field("HEIGHT", g.h))) return std::nullopt;
    return g;
  }
  Geometry now() const { return geometry().value_or(Geometry{-1, -1, -1, -1}); }

  // A screen point `dx`, `dy` from the window's top-left corner.
  std::string at(int dx, int dy) const {
    const Geometry g = now();
    return std::to_string(g.x + dx) + " " + std::to_string(g.y + dy);
  }
  // The controls sit the same distance from the right edge at any window
  // size; the green one is the middle of the three.
  std::string green() const { return control(27); }
  // The control whose centre is `dx` points into the controls' area.
  std::string control(int dx) const {
    const Geometry g = now();
    const int from_right = opened_width_ - (controls_.x + dx);
    return std::to_string(g.x + g.w - from_right) + " " + std::to_string(g.y + controls_.y + 13);
  }
  std::string close_control() const { return control(48); }
  std::string minimize_control() const { return control(6); }
  // The gallery drew frames after what the test did: it has seen it.
  bool frames(std::size_t n = 2) const { return wait_for_more(log_, kFrame, n); }
  // The input time of the gallery's latest frame; -1 before the first.
  double input_time() const {
    const std::string text = read_file(log_);
    const auto at = text.rfind("input time ");
    return at == std::string::npos ? -1.0 : std::strtod(text.c_str() + at + 11, nullptr);
  }
  // The gallery's clock has moved past the double-click interval (0.3 s):
  // the next click starts a click of its own.
  bool past_double_click() const {
    const double from = input_time();
    return eventually([&] { return input_time() > from + 0.35; });
  }
  void drag(const std::string& from, int dx, int dy) {
    xdotool("mousemove " + from + " mousedown 1");
    ASSERT_TRUE(frames());
    // In steps, past the click distance first, as a hand would.
    for (int i = 1; i <= 4; ++i) {
      xdotool("mousemove_relative -- " + std::to_string(dx / 4) + " " + std::to_string(dy / 4));
      ASSERT_TRUE(frames());
    }
    xdotool("mouseup 1");
    ASSERT_TRUE(frames());
  }

  std::optional<XSession> session_;
  std::filesystem::path log_;
  pid_t app_ = -1;
  std::string window_;
  // The controls' area as the first frame drew it, at the opening width.
  Geometry controls_;
  int opened_width_ = 0;
};

TEST_P(ChromeWindow, TheTitleBarMovesTheWindowAndClicksStillArriveAfterwards) {
  const Geometry before = now();
  ASSERT_NO_FATAL_FAILURE(drag(at(700, 13), 120, 100));
  // The move starts once the pointer is past the click distance.
  ASSERT_TRUE(eventually([&] {
    const Geometry g = now();
    return g.x >= before.x + 80 && g.y >= before.y + 70;
  })) << now().x << ", " << now().y;
  EXPECT_EQ(now().w, before.w);
  EXPECT_EQ(now().h, before.h);
  // A window manager takes the button's release: the press after the move
  // must still reach the gallery.
  const std::string text = read_file(log_);
  int ax = 0;
  int ay = 0;
  ASSERT_EQ(std::sscanf(text.c_str() + text.find("accent control at"), "accent control at %d %d", &ax, &ay), 2);
  xdotool("mousemove " + at(ax, ay) + " click 1");
  EXPECT_TRUE(wait_for(log_, "clicked accent -> teal")) << read_file(log_);
}

TEST_P(ChromeWindow, TheGreenControlAndADoubleClickMaximiseAndRestore) {
  const Geometry normal = now();
  const std::string screen = run("xdotool getdisplaygeometry");
  int sw = 0;
  int sh = 0;
  ASSERT_EQ(std::sscanf(screen.c_str(), "%d %d", &sw, &sh), 2);
  auto maximised = [&] { return now().w == sw && now().h == sh; };
  auto restored = [&] { return now().w == normal.w && now().h == normal.h; };

  // Each click waits for frames drawn at the new size, where the controls are.
  xdotool("mousemove " + green() + " click 1");
  ASSERT_TRUE(eventually(maximised)) << now().w << " x " << now().h;
  ASSERT_TRUE(frames());
  xdotool("mousemove " + green() + " click 1");
  ASSERT_TRUE(eventually(restored)) << now().w << " x " << now().h;
  EXPECT_EQ(now().x, normal.x);
  EXPECT_EQ(now().y, normal.y);

  ASSERT_TRUE(frames());
  xdotool("mousemove " + at(700, 13) + " click --repeat 2 --delay 80 1");
  ASSERT_TRUE(eventually(maximised)) << now().w << " x " << now().h;
  ASSERT_TRUE(frames());
  ASSERT_TRUE(past_double_click());
  xdotool("mousemove " + at(700, 13) + " click --repeat 2 --delay 80 1");
  EXPECT_TRUE(eventually(restored)) << now().w << " x " << now().h;
}

TEST_P(ChromeWindow, TheBottomRightCornerResizes) {
  const Geometry before = now();
  ASSERT_NO_FATAL_FAILURE(drag(at(before.w - 3, before.h - 3), -100, -80));
  ASSERT_TRUE(eventually([&] { return now().w <= before.w - 80 && now().h <= before.h - 60; }))
      << now().w << " x " << now().h;
  EXPECT_EQ(now().x, before.x);
  EXPECT_EQ(now().y, before.y);
}

TEST_P(ChromeWindow, TheCloseControlEndsTheProgram) {
  xdotool("mousemove " + close_control() + " click 1");
  ASSERT_TRUE(wait_for(log_, "close requested")) << read_file(log_);
  const auto exited = wait_exit(app_);
  ASSERT_TRUE(exited);
  app_ = -1;
#ifndef __SANITIZE_ADDRESS__
  const int status = *exited;
  // Under LeakSanitizer the exit status tells of what the libraries SDL
  // unloads before exit (GL, D-Bus) left behind, not how the program ended.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#endif
}

TEST_P(ChromeWindow, TheYellowControlMinimises) {
  if (!managed()) GTEST_SKIP() << "only a window manager iconifies windows";
  xdotool("mousemove " + minimize_control() + " click 1");
  EXPECT_TRUE(eventually([&] { return run("xprop -id " + window_ + " WM_STATE").find("Iconic") != std::string::npos; }))
      << run("xprop -id " + window_ + " WM_STATE");
}

INSTANTIATE_TEST_SUITE_P(WindowManager, ChromeWindow, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Openbox" : "None"; });

}  // namespace
