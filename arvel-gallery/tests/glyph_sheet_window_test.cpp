// The icon contact sheet and the Chinese and Japanese text pages under a real
// X server of each test's own, with the kit's fonts installed. The
// screenshots are kept in the build tree (shots/) for people to look at.
// Skipped without Xvfb or ImageMagick.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gui_core/testing/x_session.hpp"

namespace {

namespace fs = std::filesystem;

using namespace gui_core::testing;

// Runs the sheet with `args` on a display of its own, waits until it is
// shown and takes a screenshot.
std::string shoot(std::vector<std::string> args, const fs::path& shot) {
  XSession x;
  EXPECT_TRUE(x.ready()) << x.error();
  if (!x.ready()) return {};
  fs::create_directories(shot.parent_path());
  const fs::path log = shot.parent_path() / (shot.stem().string() + ".log");
  args.insert(args.begin(), ARVEL_GLYPH_SHEET_PATH);
  args.insert(args.end(), {"--quit-after", "60"});
  const pid_t pid = spawn(args, log);
  EXPECT_GT(pid, 0);
  const bool shown = wait_for(log, "glyph sheet: shown");
  if (shown) {
    EXPECT_EQ(std::system(("import -window root -crop 1420x940+0+0 '" + shot.string() + "'").c_str()), 0);
  }
  stop(pid);
  EXPECT_TRUE(shown) << read_file(log);
  return read_file(log);
}

std::optional<std::string> missing_tools() { return XSession::missing_tools(false, {"import", "convert"}); }

TEST(GlyphSheetWindow, IconContactSheetInBothThemes) {
  if (auto m = missing_tools()) GTEST_SKIP() << *m << " is not installed";
  const fs::path shot = fs::path(ARVEL_SHOT_DIR) / "icons.png";
  const std::string log = shoot({"--icons"}, shot);
  ASSERT_TRUE(fs::exists(shot)) << log;
  // Line art on both halves, a dark band above a light one.
  EXPECT_GT(measure(shot, "-crop 1380x400+20+40", "standard_deviation"), 0.03);
  EXPECT_GT(measure(shot, "-crop 1380x400+20+510", "standard_deviation"), 0.03);
  EXPECT_LT(measure(shot, "-crop 1380x400+20+40", "mean"), 0.35);
  EXPECT_GT(measure(shot, "-crop 1380x400+20+510", "mean"), 0.65);
}

class GlyphSheetText : public ::testing::TestWithParam<const char*> {};

TEST_P(GlyphSheetText, CjkTextIsDrawnWithRealGlyphs) {
  if (auto m = missing_tools()) GTEST_SKIP() << *m << " is not installed";
  const std::string lang = GetParam();
  const fs::path shot = fs::path(ARVEL_SHOT_DIR) / ("text-" + lang + ".png");
  const std::string log = shoot({"--text", lang}, shot);
  if (log.find("CJK font none") != std::string::npos) GTEST_SKIP() << "no Noto Sans CJK font on this machine";
  EXPECT_NE(log.find("glyph sheet: missing glyphs 0"), std::string::npos) << log;
  ASSERT_TRUE(fs::exists(shot)) << log;
  EXPECT_GT(measure(shot, "-crop 900x200+20+60", "standard_deviation"), 0.05) << "text in the dark band";
  EXPECT_GT(measure(shot, "-crop 900x200+20+500", "standard_deviation"), 0.05) << "text in the light band";
}

INSTANTIATE_TEST_SUITE_P(Languages, GlyphSheetText, ::testing::Values("zh", "ja"));

}  // namespace
