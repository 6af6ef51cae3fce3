// The program in a real window, driven like a person would: each test on an
// X server of its own with openbox, which gives the new window the focus and
// turns Alt+F4 into a close request. The program's configuration folder is
// the test's own.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "codec_core/encode.hpp"
#include "drum_render.hpp"
#include "engine/infra/bundle/read.hpp"
#include "gui_core/testing/x_session.hpp"
#include "window_icon.hpp"

namespace {

namespace fs = std::filesystem;
using gui_core::testing::eventually;
using gui_core::testing::measure;
using gui_core::testing::read_file;
using gui_core::testing::run;
using gui_core::testing::spawn;
using gui_core::testing::stop;
using gui_core::testing::wait_exit;
using gui_core::testing::wait_for;
using gui_core::testing::XSession;

// A transcription on a busy machine, or under the sanitizers, takes a while.
constexpr double kJobWait = 180.0;

const std::string kLeaveLine = "Tamborix: unsaved changes; asking before leaving";

class ProgramWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto m = XSession::missing_tools(true, {"xdotool", "import", "convert"})) {
      GTEST_SKIP() << *m << " is not installed";
    }
    session_.emplace(XSession::Options{.window_manager = true});
    ASSERT_TRUE(session_->ready()) << session_->error();
    // Settings and recent files go to the test's folder; no update check.
    const fs::path config = session_->folder() / "config";
    fs::create_directories(config / "kestrune" / "tamborix");
    std::ofstream(config / "kestrune" / "tamborix" / "updates.json")
        << R"({"automatic":false,"last_check":0,"pending":null})";
    if (const char* v = std::getenv("XDG_CONFIG_HOME"); v != nullptr) saved_config_ = v;
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  }
  void TearDown() override {
    stop(source_);
    stop(program_);
    session_.reset();
    if (saved_config_) {
      ::setenv("XDG_CONFIG_HOME", saved_config_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }

  // Starts the program and waits until openbox has given its window the focus.
  void open(std::vector<std::string> args) {
    log_ = session_->folder() / "tamborix.log";
    args.insert(args.begin(), TAMBORIX_PATH);
    program_ = spawn(args, log_);
    ASSERT_GT(program_, 0);
    ASSERT_TRUE(eventually([&] {
      window_ = run("xdotool getactivewindow 2>/dev/null");
      if (!window_.empty()) window_.pop_back();
      return !window_.empty() && name().starts_with("Tamborix");
    })) << "no focused program window: " << run("xprop -root _NET_ACTIVE_WINDOW") << read_file(log_);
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
  bool running() const {
    int status = 0;
    return ::waitpid(program_, &status, WNOHANG) == 0;
  }
  // For people to look at, beside the kit's window tests' shots: taken once
  // the screen shows something and has stopped changing (new text waits for
  // its glyphs to be baked into the font atlas).
  fs::path screenshot(const std::string& step = "") const {
    fs::create_directories(TAMBORIX_SHOT_DIR);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path shot = fs::path(TAMBORIX_SHOT_DIR) /
                          ("program-" + std::string(test->name()) + (step.empty() ? "" : "-" + step) + ".png");
    std::string last;
    int unchanged = 0;
    eventually([&] {
      run("import -window root '" + shot.string() + "' 2>/dev/null");
      const std::string pixels = run("convert '" + shot.string() + "' rgb:- 2>/dev/null | sha256sum");
      unchanged = pixels == last ? unchanged + 1 : 0;
      last = pixels;
      return unchanged >= 3 && measure(shot, "", "maxima") > 0.0;
    });
    return shot;
  }
  void alt_f4() const { ASSERT_EQ(std::system("xdotool key alt+F4"), 0); }
  void xdotool(const std::string& args) const { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0); }

  // The window's rectangle on the screen: x, y, width, height.
  std::array<int, 4> geometry() const {
    std::array<int, 4> g{};
    std::istringstream lines(run("xdotool getwindowgeometry --shell " + window_));
    for (std::string line; std::getline(lines, line);) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const int value = std::atoi(line.c_str() + eq + 1);
      if (key == "X") g[0] = value;
      if (key == "Y") g[1] = value;
      if (key == "WIDTH") g[2] = value;
      if (key == "HEIGHT") g[3] = value;
    }
    return g;
  }
  // Drags `file` over the middle of the window; it drops once `go` exists.
  // The source's progress lines go to `source_log`.
  void drag(const fs::path& file, const fs::path& go, const fs::path& source_log) {
    // A log of an earlier drag would answer the waits below.
    fs::remove(go);
    fs::remove(source_log);
    const auto g = geometry();
    const std::string cmd = std::string("exec '") + XDND_SOURCE_PATH + "' \"$@\" >'" + source_log.string() + "' 2>&1";
    source_ = spawn({"sh", "-c", cmd, "xdnd_source", "--at", std::to_string(g[0] + g[2] / 2),
                     std::to_string(g[1] + g[3] / 2), "--uri", "file://" + file.string(), "--go", go.string()},
                    session_->folder() / "source.stderr");
    ASSERT_GT(source_, 0);
    ASSERT_TRUE(wait_for(source_log, "hovering")) << read_file(source_log) << read_file(log_);
  }
  void drop(const fs::path& go, const fs::path& source_log) {
    std::ofstream(go) << "go";
    ASSERT_TRUE(wait_for(source_log, "finished accepted=1")) << read_file(source_log) << read_file(log_);
    stop(source_);
    source_ = -1;
  }
  static void write_song(const fs::path& path, int bars) {
    const auto render = drum_render::render_score(drum_render::groove(120.0F, bars));
    ASSERT_TRUE(codec_core::encode::write_wav_file(path, render.audio).has_value());
  }

  std::optional<XSession> session_;
  std::optional<std::string> saved_config_;
  fs::path log_;
  pid_t program_ = -1;
  pid_t source_ = -1;
  std::string window_;
};

TEST_F(ProgramWindow, AFileGivenAtStartIsTranscribedAndTheTitleTellsOfUnsavedChanges) {
  const fs::path song = session_->folder() / "groove.wav";
  const auto render = drum_render::render_score(drum_render::groove(120.0F, 2));
  ASSERT_TRUE(codec_core::encode::write_wav_file(song, render.audio).has_value());
  ASSERT_NO_FATAL_FAILURE(open({song.string()}));

  EXPECT_TRUE(eventually([&] { return name() == "Tamborix \u00b7 groove.wav \u2022"; }, kJobWait))
      << property("_NET_WM_NAME") << read_file(log_);

  // Closing with unsaved changes asks first; the window stays.
  ASSERT_NO_FATAL_FAILURE(alt_f4());
  EXPECT_TRUE(wait_for(log_, kLeaveLine)) << read_file(log_);
  EXPECT_TRUE(running()) << read_file(log_);
  EXPECT_EQ(name(), "Tamborix \u00b7 groove.wav \u2022");
  screenshot();
}

TEST_F(ProgramWindow, TheWindowCarriesItsApplicationIdAndIcon) {
  ASSERT_NO_FATAL_FAILURE(open({}));
  EXPECT_EQ(property("WM_CLASS"), "WM_CLASS = \"" TAMBORIX_APP_ID "\", \"" TAMBORIX_APP_ID "\"\n");

  // Width, height, then one ARGB word per pixel: the embedded mark as decoded.
  const auto icon = app::entry::decode_png(app::entry::window_icon_png());
  ASSERT_TRUE(icon.has_value());
  std::vector<std::uint64_t> expected{icon->width, icon->height};
  for (std::size_t i = 0; i + 3 < icon->rgba.size(); i += 4) {
    const auto* p = &icon->rgba[i];
    expected.push_back(std::uint64_t{p[3]} << 24 | std::uint64_t{p[0]} << 16 | std::uint64_t{p[1]} << 8 | p[2]);
  }
  // xprop reads 32-bit items as 8-byte longs, and stops at -len bytes.
  const std::string listed = property("-len 1000000 -f _NET_WM_ICON 32c _NET_WM_ICON");
  std::istringstream words(listed.substr(std::string("_NET_WM_ICON = ").size()));
  std::vector<std::uint64_t> got;
  for (std::string w; std::getline(words, w, ',');) got.push_back(std::strtoull(w.c_str(), nullptr, 10));
  ASSERT_GE(got.size(), 2U) << listed.substr(0, 200);
  EXPECT_EQ(got[0], 256U);
  EXPECT_EQ(got[1], 256U);
  const auto differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  EXPECT_TRUE(differ.first == got.end() && differ.second == expected.end())
      << "the icon's pixels differ from the embedded image at word " << (differ.first - got.begin()) << ": "
      << (differ.first != got.end() ? *differ.first : 0) << " against "
      << (differ.second != expected.end() ? *differ.second : 0) << " (" << got.size() << " words)";
  screenshot();
}

TEST_F(ProgramWindow, AltF4OnACleanProjectEndsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(open({}));
  EXPECT_EQ(name(), "Tamborix");
  screenshot();
  ASSERT_NO_FATAL_FAILURE(alt_f4());
  const auto status = wait_exit(program_);
  ASSERT_TRUE(status) << read_file(log_);
  program_ = -1;
  EXPECT_EQ(read_file(log_).find(kLeaveLine), std::string::npos) << read_file(log_);
#ifndef __SANITIZE_ADDRESS__
  // Under LeakSanitizer the exit status tells of what the libraries SDL
  // unloads before exit left behind, not how the program ended.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
#endif
}

TEST_F(ProgramWindow, ACorruptProjectLeavesTheProgramRunningWithTheEnginesMessage) {
  const fs::path broken = session_->folder() / "broken.tmbx";
  std::ofstream(broken) << "this is not a project bundle";
  const auto opened = engine::infra::bundle::open_project_file(broken.string());
  ASSERT_FALSE(opened.has_value());
  ASSERT_NO_FATAL_FAILURE(open({broken.string()}));

  EXPECT_TRUE(wait_for(log_, "Tamborix: " + opened.error() + "\n", kJobWait)) << read_file(log_);
  EXPECT_TRUE(running()) << read_file(log_);
  EXPECT_EQ(name(), "Tamborix");
  screenshot();
}

// The overlay comes over the start screen while a song is dragged onto the
// window; dropped, it closes the start screen and is transcribed.
TEST_F(ProgramWindow, ASongDroppedOnTheStartScreenIsTranscribed) {
  const fs::path song = session_->folder() / "groove.wav";
  ASSERT_NO_FATAL_FAILURE(write_song(song, 2));
  ASSERT_NO_FATAL_FAILURE(open({}));
  const fs::path start = screenshot("start-screen");
  const fs::path go = session_->folder() / "go";
  const fs::path source_log = session_->folder() / "source.log";
  ASSERT_NO_FATAL_FAILURE(drag(song, go, source_log));
  EXPECT_NE(read_file(source_log).find("status accept=1"), std::string::npos) << read_file(source_log);
  const fs::path over = screenshot("drop-overlay");
  // The overlay's accent frame runs along the window's edge.
  const auto g = geometry();
  const std::string edge = "-crop " + std::to_string(g[2]) + "x4+" + std::to_string(g[0]) + "+" + std::to_string(g[1]);
  EXPECT_GT(measure(over, edge, "mean"), measure(start, edge, "mean") + 0.02) << over;

  ASSERT_NO_FATAL_FAILURE(drop(go, source_log));
  EXPECT_TRUE(eventually([&] { return name() == "Tamborix \u00b7 groove.wav \u2022"; }, kJobWait))
      << property("_NET_WM_NAME") << read_file(log_);
  EXPECT_TRUE(running());
  screenshot("transcribed");
}

// With unsaved changes a dropped song asks first: Enter keeps the groove,
// the discard button lets the song in.
TEST_F(ProgramWindow, TheLeaveDialogKeepsEditingOnEnterAndLetsTheSongInOnDiscard) {
  const fs::path first = session_->folder() / "groove.wav";
  const fs::path second = session_->folder() / "second.wav";
  ASSERT_NO_FATAL_FAILURE(write_song(first, 2));
  ASSERT_NO_FATAL_FAILURE(write_song(second, 3));
  ASSERT_NO_FATAL_FAILURE(open({first.string()}));
  ASSERT_TRUE(eventually([&] { return name() == "Tamborix \u00b7 groove.wav \u2022"; }, kJobWait))
      << property("_NET_WM_NAME") << read_file(log_);

  const fs::path go = session_->folder() / "go";
  const fs::path source_log = session_->folder() / "source.log";
  fs::path shot;
  for (int asked = 1; asked <= 2; ++asked) {
    ASSERT_NO_FATAL_FAILURE(drag(second, go, source_log));
    ASSERT_NO_FATAL_FAILURE(drop(go, source_log));
    // The leave question is told each time the dialog opens: a second one
    // means Enter had closed the first.
    ASSERT_TRUE(wait_for(log_, kLeaveLine, gui_core::testing::kWait, static_cast<std::size_t>(asked)))
        << read_file(log_);
    // Keys and clicks wait until the dialog is on the screen.
    shot = screenshot("leave-dialog-" + std::to_string(asked));
    if (asked == 1) {
      ASSERT_NO_FATAL_FAILURE(xdotool("key Return"));
    }
  }
  EXPECT_EQ(name(), "Tamborix \u00b7 groove.wav \u2022");
  // The discard button is the dialog's one red area (the danger fill).
  const std::string box = run("convert '" + shot.string() +
                              "' -fuzz 8% -fill black +opaque 'srgb(196,38,34)' -fill white -opaque 'srgb(196,38,34)'"
                              " -format '%@' info:");
  int w = 0, h = 0, x = 0, y = 0;
  ASSERT_EQ(std::sscanf(box.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y), 4) << box;
  ASSERT_GT(w, 40) << "no discard button in " << shot;
  ASSERT_NO_FATAL_FAILURE(
      xdotool("mousemove " + std::to_string(x + w / 2) + " " + std::to_string(y + h / 2) + " click 1"));
  EXPECT_TRUE(eventually([&] { return name() == "Tamborix \u00b7 second.wav \u2022"; }, kJobWait))
      << property("_NET_WM_NAME") << read_file(log_);
  EXPECT_TRUE(running());
}

}  // namespace
