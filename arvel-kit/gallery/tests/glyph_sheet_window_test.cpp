// The icon contact sheet and the Chinese and Japanese text pages under a real
// X server, with the kit's fonts installed. The screenshots are kept in the
// build tree (shots/) for people to look at. Skipped when there is no display.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves the declaration to the program; the spawned sheet gets our environment, DISPLAY
// included.
extern char** environ;

namespace {

namespace fs = std::filesystem;

bool have(const char* tool) {
  const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Gives an empty string while the file does not exist, which wait_for relies on during start-up.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Polls every 50 ms and returns false once the time is up; the needle may already be in the log.
bool wait_for(const fs::path& log, const std::string& needle, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (read_file(log).find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The statistic's name is pasted into an ImageMagick fx expression, so it must be one that fx
// knows. Without output the result is -1, which fails the lower bounds used below.
double measure(const fs::path& png, const std::string& crop, const char* what) {
  const std::string cmd = "convert '" + png.string() + "' " + crop + " -colorspace Gray -format '%[fx:" + what + "]' info:";
  FILE* f = ::popen(cmd.c_str(), "r");
  if (f == nullptr) return -1.0;
  char buf[64] = {};
  const bool ok = std::fgets(buf, sizeof buf, f) != nullptr;
  ::pclose(f);
  return ok ? std::strtod(buf, nullptr) : -1.0;
}

pid_t spawn(std::vector<std::string> args, const fs::path& log) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Truncating the log matters here because its name is the same in each run, and an old ready
  // line would end the wait too early.
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

void stop(pid_t pid) {
  // A failed spawn gives -1, and kill with -1 would signal every process we may signal.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// Runs the sheet with `args`, waits until it is drawn and takes a screenshot.
std::string shoot(std::vector<std::string> args, const fs::path& shot) {
  fs::create_directories(shot.parent_path());
  // The log lies beside the picture under the same stem: icons.png gets icons.log.
  const fs::path log = shot.parent_path() / (shot.stem().string() + ".log");
  // The program path must come first as argv[0]. For the icons the result is the path, --icons,
  // --quit-after and 20.
  args.insert(args.begin(), ARVEL_GLYPH_SHEET_PATH);
  args.insert(args.end(), {"--quit-after", "20"});
  const pid_t pid = spawn(args, log);
  // EXPECT is used because ASSERT needs a function that returns void. After a failed spawn the
  // wait runs out and stop ignores the -1.
  EXPECT_GT(pid, 0);
  const bool ready = wait_for(log, "glyph sheet: ready", 20.0);
  if (ready) {
    // The ready line can precede the pixels on the screen, so the picture is taken a little later.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(std::system(("import -window root -crop 1420x940+0+0 '" + shot.string() + "'").c_str()), 0);
  }
  // The sheet is stopped before the log is read, so the returned text is complete.
  stop(pid);
  EXPECT_TRUE(ready) << read_file(log);
  return read_file(log);
}

// DISPLAY is tested first, so no shell is started for the tools when there is no screen.
bool display_ready() {
  if (std::getenv("DISPLAY") == nullptr) return false;
  return have("import") && have("convert");
}

TEST(GlyphSheetWindow, IconContactSheetInBothThemes) {
  if (!display_ready()) GTEST_SKIP() << "needs an X display and ImageMagick (CI runs this under xvfb-run)";
  const fs::path shot = fs::path(ARVEL_SHOT_DIR) / "icons.png";
  const std::string log = shoot({"--icons"}, shot);
  ASSERT_TRUE(fs::exists(shot)) << log;
  // Line art on both halves, a dark band above a light one.
  EXPECT_GT(measure(shot, "-crop 1380x400+20+40", "standard_deviation"), 0.03);
  // The crops cover rows 40 to 440 and 510 to 910, one in each band. A blank band would have a
  // deviation near 0.
  EXPECT_GT(measure(shot, "-crop 1380x400+20+510", "standard_deviation"), 0.03);
  EXPECT_LT(measure(shot, "-crop 1380x400+20+40", "mean"), 0.35);
  EXPECT_GT(measure(shot, "-crop 1380x400+20+510", "mean"), 0.65);
}

// The parameter is the language id that goes to --text and into the picture's name.
class GlyphSheetText : public ::testing::TestWithParam<const char*> {};

TEST_P(GlyphSheetText, CjkTextIsDrawnWithRealGlyphs) {
  if (!display_ready()) GTEST_SKIP() << "needs an X display and ImageMagick (CI runs this under xvfb-run)";
  const std::string lang = GetParam();
  const fs::path shot = fs::path(ARVEL_SHOT_DIR) / ("text-" + lang + ".png");
  const std::string log = shoot({"--text", lang}, shot);
  // This comes before the glyph count, because without a CJK font missing glyphs say nothing about
  // the drawing.
  if (log.find("CJK font none") != std::string::npos) GTEST_SKIP() << "no Noto Sans CJK font on this machine";
  EXPECT_NE(log.find("glyph sheet: missing glyphs 0"), std::string::npos) << log;
  ASSERT_TRUE(fs::exists(shot)) << log;
  // The deviation shows that something was drawn in the band, while the log line above shows that
  // no glyph was missing.
  EXPECT_GT(measure(shot, "-crop 900x200+20+60", "standard_deviation"), 0.05) << "text in the dark band";
  EXPECT_GT(measure(shot, "-crop 900x200+20+500", "standard_deviation"), 0.05) << "text in the light band";
}

// Each language becomes a test of its own, so one can fail or be skipped without the other.
INSTANTIATE_TEST_SUITE_P(Languages, GlyphSheetText, ::testing::Values("zh", "ja"));

}  // namespace
