// The gallery under a real X server: it opens, draws both themes, and a
// synthetic click reaches a control. Skipped when there is no display.

#include <gtest/gtest.h>
#include <fcntl.h>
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

extern char** environ;

namespace {

bool have(const char* tool) {
  const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Waits until `log` contains `needle` or the deadline passes.
bool wait_for(const std::filesystem::path& log, const std::string& needle, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (read_file(log).find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

double stddev_of(const std::filesystem::path& png, const char* crop) {
  const std::string cmd = "convert '" + png.string() + "' " + crop + " -colorspace Gray -format '%[fx:standard_deviation]' info:";
  FILE* f = ::popen(cmd.c_str(), "r");
  if (f == nullptr) return -1.0;
  char buf[64] = {};
  const bool ok = std::fgets(buf, sizeof buf, f) != nullptr;
  ::pclose(f);
  return ok ? std::strtod(buf, nullptr) : -1.0;
}

double mean_of(const std::filesystem::path& png, const char* crop) {
  const std::string cmd = "convert '" + png.string() + "' " + crop + " -colorspace Gray -format '%[fx:mean]' info:";
  FILE* f = ::popen(cmd.c_str(), "r");
  if (f == nullptr) return -1.0;
  char buf[64] = {};
  const bool ok = std::fgets(buf, sizeof buf, f) != nullptr;
  ::pclose(f);
  return ok ? std::strtod(buf, nullptr) : -1.0;
}

TEST(GalleryWindow, OpensDrawsBothThemesAndTakesAClick) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (CI runs this under xvfb-run)";
  for (const char* tool : {"import", "convert", "xdotool"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const auto dir = std::filesystem::temp_directory_path() / ("arvel-gallery-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto log = dir / "gallery.log";
  const auto shot = dir / "shot.png";

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string path = ARVEL_GALLERY_PATH;
  std::string a1 = "--quit-after";
  std::string a2 = "20";
  std::string a3 = "--at-origin";
  char* argv[] = {path.data(), a1.data(), a2.data(), a3.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, path.c_str(), &fa, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&fa);

  const bool opened = wait_for(log, "accent control at", 15.0);
  std::string text = read_file(log);
  if (opened) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(std::system(("import -window root '" + shot.string() + "'").c_str()), 0);
    // Not blank, and the dark (top) and light (bottom) quadrants differ in brightness.
    EXPECT_GT(stddev_of(shot, "-crop 1420x880+0+0"), 0.05);
    const double dark = mean_of(shot, "-crop 600x300+40+120");
    const double light = mean_of(shot, "-crop 600x300+40+540");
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
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(opened) << read_file(log);
  std::printf("%s", read_file(log).c_str());
  std::printf("screenshot: %s\n", shot.c_str());
}

}  // namespace
