// The gallery under a real X server: it opens, draws both themes, and a
// synthetic click reaches a control. Skipped when there is no display.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "window_support.hpp"

// SDL keeps a libdbus connection (input method, screen saver) until exit;
// leak checks of sanitizer builds are about our allocations.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

using window_support::have;
using window_support::measure;
using window_support::read_file;
using window_support::spawn;
using window_support::stop;
using window_support::wait_for;

TEST(GalleryWindow, OpensDrawsBothThemesAndTakesAClick) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (CI runs this under xvfb-run)";
  for (const char* tool : {"import", "convert", "xdotool"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const auto dir = std::filesystem::temp_directory_path() / ("arvel-gallery-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto log = dir / "gallery.log";
  const auto shot = dir / "shot.png";

  const pid_t pid = spawn({ARVEL_GALLERY_PATH, "--quit-after", "20", "--at-origin"}, log);
  ASSERT_GT(pid, 0);
  const bool opened = wait_for(log, "accent control at", 15.0);
  std::string text = read_file(log);
  if (opened) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(std::system(("import -window root '" + shot.string() + "'").c_str()), 0);
    // Not blank, and the dark (top) and light (bottom) quadrants differ in brightness.
    EXPECT_GT(measure(shot, "-crop 1420x880+0+0", "standard_deviation"), 0.05);
    const double dark = measure(shot, "-crop 600x300+40+120", "mean");
    const double light = measure(shot, "-crop 600x300+40+540", "mean");
    EXPECT_LT(dark, 0.3) << "top quadrant should be the dark theme";
    EXPECT_GT(light, 0.7) << "bottom quadrant should be the light theme";

    int x = 0;
    int y = 0;
    const auto at = text.find("accent control at");
    ASSERT_EQ(std::sscanf(text.c_str() + at, "accent control at %d %d", &x, &y), 2);
    const std::string click = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    EXPECT_TRUE(wait_for(log, "clicked accent -> teal", 10.0)) << read_file(log);
  }
  stop(pid);
  ASSERT_TRUE(opened) << read_file(log);
  std::printf("%s", read_file(log).c_str());
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

TEST(GalleryWindow, SeesAWindowManagerWhenOneRuns) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (CI runs this under xvfb-run)";
  if (!have("openbox")) GTEST_SKIP() << "openbox is not installed";
  const auto dir = std::filesystem::temp_directory_path() / ("arvel-gallery-wm-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const pid_t wm = spawn({"openbox"}, dir / "openbox.log");
  ASSERT_GT(wm, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const auto log = dir / "gallery.log";
  const pid_t pid = spawn({ARVEL_GALLERY_PATH, "--quit-after", "2"}, log);
  const bool opened = wait_for(log, "accent control at", 15.0);
  stop(pid);
  stop(wm);
  ASSERT_TRUE(opened) << read_file(log);
  EXPECT_NE(read_file(log).find("window manager present"), std::string::npos) << read_file(log);
  std::filesystem::remove_all(dir);
}

// Every widget page, drawn in a real window: the dark panel above, the light
// one below, neither of them blank.
class GalleryPage : public ::testing::TestWithParam<const char*> {};

TEST_P(GalleryPage, DrawsItsWidgetsInBothThemes) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (CI runs this under xvfb-run)";
  for (const char* tool : {"import", "convert"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const std::string page = GetParam();
  const auto dir =
      std::filesystem::temp_directory_path() / ("arvel-gallery-" + page + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto log = dir / "gallery.log";
  const auto shot = dir / "shot.png";
  const pid_t pid = spawn({ARVEL_GALLERY_PATH, "--quit-after", "20", "--at-origin", "--page", page}, log);
  ASSERT_GT(pid, 0);
  const bool opened = wait_for(log, "accent control at", 15.0);
  if (opened) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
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
  ASSERT_TRUE(opened) << read_file(log);
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Pages, GalleryPage,
                         ::testing::Values("Buttons", "Inputs", "Layout", "Studio", "Menus", "Popups", "Toasts", "Status"));

}  // namespace
