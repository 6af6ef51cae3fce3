// The program in a real window, driven like a person would: each test on an
// X server of its own with openbox, which gives the new window the focus and
// turns Alt+F4 into a close request. The program's configuration folder is
// the test's own.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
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
  void screenshot() const {
    fs::create_directories(TAMBORIX_SHOT_DIR);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path shot = fs::path(TAMBORIX_SHOT_DIR) / ("program-" + std::string(test->name()) + ".png");
    std::string last;
    int unchanged = 0;
    eventually([&] {
      run("import -window root '" + shot.string() + "' 2>/dev/null");
      const std::string pixels = run("convert '" + shot.string() + "' rgb:- 2>/dev/null | sha256sum");
      unchanged = pixels == last ? unchanged + 1 : 0;
      last = pixels;
      return unchanged >= 3 && measure(shot, "", "maxima") > 0.0;
    });
  }
  void alt_f4() const { ASSERT_EQ(std::system("xdotool key alt+F4"), 0); }

  std::optional<XSession> session_;
  std::optional<std::string> saved_config_;
  fs::path log_;
  pid_t program_ = -1;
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

}  // namespace
