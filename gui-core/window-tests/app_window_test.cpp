// An application on the shell's run loop under a real X server with openbox:
// the window carries the application id and the icon, the clear colour fills
// what the UI leaves, the title command renames the window, and Alt+F4
// reaches the close request, which the application refuses once and then
// grants. Each test has an X server of its own.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gui_core/testing/x_session.hpp"

namespace {

namespace fs = std::filesystem;
using namespace gui_core::testing;

class AppWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto m = XSession::missing_tools(true, {"xdotool", "import", "convert"})) {
      GTEST_SKIP() << *m << " is not installed";
    }
    session_.emplace(XSession::Options{.window_manager = true});
    ASSERT_TRUE(session_->ready()) << session_->error();
  }
  void TearDown() override {
    stop(probe_);
    session_.reset();
  }

  // Starts the probe and waits until openbox has given its window the focus.
  void open(std::vector<std::string> args) {
    log_ = session_->folder() / "probe.log";
    args.insert(args.begin(), GUI_CORE_SHELL_PROBE_PATH);
    probe_ = spawn(args, log_);
    ASSERT_GT(probe_, 0);
    ASSERT_TRUE(wait_for(log_, "probe: ready")) << read_file(log_);
    ASSERT_TRUE(eventually([&] {
      window_ = run("xdotool getactivewindow 2>/dev/null");
      if (!window_.empty()) window_.pop_back();
      return !window_.empty() && name() == "Shell probe";
    })) << "no focused probe window: " << run("xprop -root _NET_ACTIVE_WINDOW") << read_file(log_);
  }

  std::string property(const std::string& args) const {
    return run("LC_ALL=C.UTF-8 xprop -id " + window_ + " -notype " + args + " 2>&1");
  }
  // The UTF-8 title, as task bars read it.
  std::string name() const {
    const std::string p = property("_NET_WM_NAME");
    const auto open = p.find('"');
    const auto close = p.rfind('"');
    return open == std::string::npos || close == open ? "" : p.substr(open + 1, close - open - 1);
  }

  std::optional<XSession> session_;
  fs::path log_;
  pid_t probe_ = -1;
  std::string window_;
};

TEST_F(AppWindow, TheWindowCarriesTheApplicationIdAndTheIcon) {
  ASSERT_NO_FATAL_FAILURE(open({}));
  EXPECT_EQ(property("WM_CLASS"), "WM_CLASS = \"org.tamborix.ShellProbe\", \"org.tamborix.ShellProbe\"\n");
  // Width, height, then one ARGB word per pixel, straight alpha: red at half
  // coverage stays full red.
  std::istringstream icon(property("-f _NET_WM_ICON 32c _NET_WM_ICON").substr(std::string("_NET_WM_ICON = ").size()));
  std::vector<std::uint64_t> words;
  for (std::string w; std::getline(icon, w, ',');) words.push_back(std::strtoull(w.c_str(), nullptr, 10));
  const std::vector<std::uint64_t> expected{4,          2,          0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF,
                                            0x80FF0000, 0x00000000, 0xFF808080, 0xFF000000};
  EXPECT_EQ(words, expected) << property("-f _NET_WM_ICON 32c _NET_WM_ICON");
}

TEST_F(AppWindow, TheClearColourFillsWhatTheUiLeaves) {
  ASSERT_NO_FATAL_FAILURE(open({}));
  const fs::path shot = session_->folder() / "probe.png";
  std::string pixel;
  EXPECT_TRUE(eventually([&] {
    run("import -window " + window_ + " '" + shot.string() + "' 2>/dev/null");
    pixel = run("convert '" + shot.string() + "' -format '%[pixel:p{200,150}]' info: 2>/dev/null");
    return pixel == "srgb(51,102,153)";
  })) << pixel;
}

TEST_F(AppWindow, AltF4ReachesTheCloseRequestWhichTheApplicationMayRefuse) {
  ASSERT_NO_FATAL_FAILURE(open({"--refuse", "1"}));
  EXPECT_EQ(property("WM_NAME"), "WM_NAME = \"Shell probe\"\n");

  ASSERT_EQ(std::system("xdotool key alt+F4"), 0);
  ASSERT_TRUE(wait_for(log_, "probe: close refused 1")) << read_file(log_);
  // The title command renames the window for the window manager and task bars.
  const std::string renamed = "Shell probe \u00b7 refused 1 \u2022";
  EXPECT_TRUE(eventually([&] { return name() == renamed; })) << property("_NET_WM_NAME");
  // The older property as compound text, which has no bullet.
  EXPECT_EQ(property("WM_NAME"), "WM_NAME = \"Shell probe \u00b7 refused 1 \"\n");
  int status_now = 0;
  EXPECT_EQ(::waitpid(probe_, &status_now, WNOHANG), 0) << "refused, the window stays: " << read_file(log_);

  // The window still takes requests after refusing one.
  ASSERT_EQ(std::system("xdotool key alt+F4"), 0);
  const auto status = wait_exit(probe_);
  ASSERT_TRUE(status) << read_file(log_);
  probe_ = -1;
  const std::string log = read_file(log_);
  EXPECT_NE(log.find("probe: close granted"), std::string::npos) << log;
  EXPECT_LT(log.find("probe: saved"), log.find("probe: exit")) << "saved at exit, before the exit hook: " << log;
#ifndef __SANITIZE_ADDRESS__
  // Under LeakSanitizer the exit status tells of what the libraries SDL
  // unloads before exit (GL, D-Bus) left behind, not how the program ended.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
#endif
}

}  // namespace
