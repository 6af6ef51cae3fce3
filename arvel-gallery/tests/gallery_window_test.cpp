// The gallery under a real X server of each test's own: it opens, draws both
// themes, and a synthetic click reaches a control. Skipped without Xvfb or
// the tools.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui_core/testing/x_session.hpp"

// SDL keeps a libdbus connection (input method, screen saver) until exit;
// leak checks of sanitizer builds are about our allocations.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

using namespace gui_core::testing;

constexpr const char* kFrame = "gallery: presented";

// Opened, and a few frames presented since, so that the first frames'
// entrances have played.
bool opened(const std::filesystem::path& log) {
  return wait_for(log, "accent control at") && wait_for_more(log, kFrame, 5);
}

TEST(GalleryWindow, OpensDrawsBothThemesAndTakesAClick) {
  if (auto m = XSession::missing_tools(false, {"import", "convert", "xdotool"})) {
    GTEST_SKIP() << *m << " is not installed";
  }
  XSession x;
  ASSERT_TRUE(x.ready()) << x.error();
  const auto log = x.folder() / "gallery.log";
  const auto shot = x.folder() / "shot.png";

  const pid_t pid = spawn({ARVEL_GALLERY_PATH, "--quit-after", "60", "--at-origin", "--log-frames"}, log);
  ASSERT_GT(pid, 0);
  const bool open = opened(log);
  std::string text = read_file(log);
  if (open) {
    ASSERT_EQ(std::system(("import -window root '" + shot.string() + "'").c_str()), 0);
    // Not blank, and the dark (top) and light (bottom) quadrants differ in brightness.
    EXPECT_GT(measure(shot, "-crop 1420x880+0+0", "standard_deviation"), 0.05);
    const double dark = measure(shot, "-crop 600x300+40+120", "mean");
    const double light = measure(shot, "-crop 600x300+40+540", "mean");
    EXPECT_LT(dark, 0.3) << "top quadrant should be the dark theme";
    EXPECT_GT(light, 0.7) << "bottom quadrant should be the light theme";

    int x_at = 0;
    int y_at = 0;
    const auto at = text.find("accent control at");
    ASSERT_EQ(std::sscanf(text.c_str() + at, "accent control at %d %d", &x_at, &y_at), 2);
    const std::string click = "xdotool mousemove " + std::to_string(x_at) + " " + std::to_string(y_at) + " click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    EXPECT_TRUE(wait_for(log, "clicked accent -> teal")) << read_file(log);
  }
  stop(pid);
  ASSERT_TRUE(open) << read_file(log);
}

TEST(GalleryWindow, SeesAWindowManagerWhenOneRuns) {
  if (auto m = XSession::missing_tools(true)) GTEST_SKIP() << *m << " is not installed";
  XSession x({.window_manager = true});
  ASSERT_TRUE(x.ready()) << x.error();
  const auto log = x.folder() / "gallery.log";
  const pid_t pid = spawn({ARVEL_GALLERY_PATH, "--quit-after", "60"}, log);
  const bool open = wait_for(log, "accent control at");
  stop(pid);
  ASSERT_TRUE(open) << read_file(log);
  EXPECT_NE(read_file(log).find("window manager present"), std::string::npos) << read_file(log);
}

// Every widget page, drawn in a real window: the dark panel above, the light
// one below, neither of them blank.
class GalleryPage : public ::testing::TestWithParam<const char*> {};

TEST_P(GalleryPage, DrawsItsWidgetsInBothThemes) {
  if (auto m = XSession::missing_tools(false, {"import", "convert"})) GTEST_SKIP() << *m << " is not installed";
  XSession x;
  ASSERT_TRUE(x.ready()) << x.error();
  const std::string page = GetParam();
  const auto log = x.folder() / "gallery.log";
  const auto shot = x.folder() / "shot.png";
  const pid_t pid =
      spawn({ARVEL_GALLERY_PATH, "--quit-after", "60", "--at-origin", "--page", page, "--log-frames"}, log);
  ASSERT_GT(pid, 0);
  const bool open = opened(log);
  if (open) {
    ASSERT_EQ(std::system(("import -window root '" + shot.string() + "'").c_str()), 0);
    // Panels span y 60..~450 and ~470..~860 of the 1420 x 880 window.
    const double dark = measure(shot, "-crop 1300x320+40+100", "mean");
    const double light = measure(shot, "-crop 1300x320+40+510", "mean");
    EXPECT_LT(dark, 0.35) << page << ": the upper panel should be the dark theme";
    EXPECT_GT(light, 0.65) << page << ": the lower panel should be the light theme";
    EXPECT_GT(measure(shot, "-crop 1300x320+40+100", "standard_deviation"), 0.04) << page << ": dark panel is blank";
    EXPECT_GT(measure(shot, "-crop 1300x320+40+510", "standard_deviation"), 0.04) << page << ": light panel is blank";
  }
  stop(pid);
  ASSERT_TRUE(open) << read_file(log);
}

INSTANTIATE_TEST_SUITE_P(Pages, GalleryPage,
                         ::testing::Values("Buttons", "Inputs", "Layout", "Studio", "Menus", "Popups", "Toasts", "Status"));

}  // namespace
