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
#include <vector>

// POSIX leaves it to the program to declare this variable; spawn passes it on so that the child
// inherits DISPLAY.
extern char** environ;


// SDL keeps a libdbus connection (input method, screen saver) until exit;
// leak checks of sanitizer builds are about our allocations.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

// Asks the shell, whose exit status is 0 when the command is found. The name goes in unquoted, so
// it must be a plain word.
bool have(const char* tool) {
  const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// A file that cannot be opened gives an empty string, so wait_for can poll a log that does not
// exist yet.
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
    // The whole log is searched each time, so text written before the call counts too. A needle
    // must therefore be one that has not appeared earlier.
    if (read_file(log).find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The crop goes in unquoted because it is an option with its argument. A flat area gives about 0,
// and -1 means that no value could be read.
double stddev_of(const std::filesystem::path& png, const char* crop) {
  const std::string cmd = "convert '" + png.string() + "' " + crop + " -colorspace Gray -format '%[fx:standard_deviation]' info:";
  FILE* f = ::popen(cmd.c_str(), "r");
  if (f == nullptr) return -1.0;
  char buf[64] = {};
  const bool ok = std::fgets(buf, sizeof buf, f) != nullptr;
  ::pclose(f);
  return ok ? std::strtod(buf, nullptr) : -1.0;
}

// The mean runs from 0 for black to 1 for white; -1 means that no value could be read.
double mean_of(const std::filesystem::path& png, const char* crop) {
  const std::string cmd = "convert '" + png.string() + "' " + crop + " -colorspace Gray -format '%[fx:mean]' info:";
  FILE* f = ::popen(cmd.c_str(), "r");
  if (f == nullptr) return -1.0;
  char buf[64] = {};
  const bool ok = std::fgets(buf, sizeof buf, f) != nullptr;
  ::pclose(f);
  return ok ? std::strtod(buf, nullptr) : -1.0;
}

// The arguments are taken by value because argv needs writable pointers, which stay valid until
// the spawn call returns.
pid_t spawn(std::vector<std::string> args, const std::filesystem::path& log) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Standard error becomes the log that wait_for reads. Truncating it keeps lines of an earlier
  // run from matching.
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The p form searches PATH for a bare name such as openbox and takes a full path as it is.
  // Failure comes back as the result, not through errno.
  const int rc = posix_spawnp(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

void stop(pid_t pid) {
  // The guard matters: kill with -1 would signal every process we may signal, and with 0 our own
  // process group.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // Waiting reaps the child and ensures that it has written its last log line before the caller
  // reads the log.
  int status = 0;
  ::waitpid(pid, &status, 0);
}

TEST(GalleryWindow, OpensDrawsBothThemesAndTakesAClick) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (CI runs this under xvfb-run)";
  for (const char* tool : {"import", "convert", "xdotool"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  // The process id in the name keeps test processes that run at the same time apart.
  const auto dir = std::filesystem::temp_directory_path() / ("arvel-gallery-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto log = dir / "gallery.log";
  const auto shot = dir / "shot.png";

  // The window has to sit at the root's top left corner, because the crops below are cut from a
  // screenshot of the root window.
  const pid_t pid = spawn({ARVEL_GALLERY_PATH, "--quit-after", "20", "--at-origin"}, log);
  ASSERT_GT(pid, 0);
  const bool opened = wait_for(log, "accent control at", 15.0);
  std::string text = read_file(log);
  if (opened) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(std::system(("import -window root '" + shot.string() + "'").c_str()), 0);
    // Not blank, and the dark (top) and light (bottom) quadrants differ in brightness.
    EXPECT_GT(stddev_of(shot, "-crop 1420x880+0+0"), 0.05);
    // The window is 880 high, so its halves meet at row 440. The crops cover rows 120 to 420 and
    // 540 to 840, each well inside one half.
    const double dark = mean_of(shot, "-crop 600x300+40+120");
    const double light = mean_of(shot, "-crop 600x300+40+540");
    EXPECT_LT(dark, 0.3) << "top quadrant should be the dark theme";
    EXPECT_GT(light, 0.7) << "bottom quadrant should be the light theme";

    int x = 0;
    int y = 0;
    // The text was read after wait_for had found this phrase, so the search succeeds.
    const auto at = text.find("accent control at");
    ASSERT_EQ(std::sscanf(text.c_str() + at, "accent control at %d %d", &x, &y), 2);
    const std::string click = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    EXPECT_TRUE(wait_for(log, "clicked accent -> teal", 10.0)) << read_file(log);
  }
  stop(pid);
  // Checked after stop, so a gallery that never reported its control does not keep running.
  ASSERT_TRUE(opened) << read_file(log);
  std::printf("%s", read_file(log).c_str());
  // After a failure the folder stays, with the log and any screenshot for inspection.
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

TEST(GalleryWindow, SeesAWindowManagerWhenOneRuns) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (CI runs this under xvfb-run)";
  if (!have("openbox")) GTEST_SKIP() << "openbox is not installed";
  const auto dir = std::filesystem::temp_directory_path() / ("arvel-gallery-wm-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const pid_t wm = spawn({"openbox"}, dir / "openbox.log");
  ASSERT_GT(wm, 0);
  // The window manager gets time to take over the screen before the gallery starts and looks for
  // one.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const auto log = dir / "gallery.log";
  const pid_t pid = spawn({ARVEL_GALLERY_PATH, "--quit-after", "2"}, log);
  const bool opened = wait_for(log, "accent control at", 15.0);
  // Both programs are stopped before the assertions, which may leave the test early.
  stop(pid);
  stop(wm);
  ASSERT_TRUE(opened) << read_file(log);
  EXPECT_NE(read_file(log).find("window manager present"), std::string::npos) << read_file(log);
  std::filesystem::remove_all(dir);
}

}  // namespace
