// The start screen on the real application object: each of its decisions is
// taken once and hides it for good; a start file or a dropped file hides it.

#include <fstream>

#include "app_views/shell/overlays.hpp"
#include "shell_fixture.hpp"

namespace app::views {
namespace {

namespace fs = std::filesystem;
using gui_core::Vec2;
using test_support::ShellFixture;
using C = state::Command;

// Takes the start screen from launch to a decision and checks that it stays away afterwards. The
// subtitle serves as the sign that the screen is painted, next to the start_screen flag in the
// view state. A test that needs recent files writes the settings file before open(), because the
// application reads it at start. Tests that need several launches call TearDown and SetUp
// themselves, since a decision hides the screen for the rest of a run. The last test needs no
// application and checks the options built from a view model.
constexpr std::string_view kSubtitle = "Offline AI Drum Transcription, Five-Line Notation & Groove Studio";

class StartScreen : public ShellFixture {
 protected:
  // A settings file with recent files, read at start.
  void recent_files(const std::vector<std::string>& paths) {
    const fs::path file = dir_ / "config" / "kestrune" / "tamborix" / "settings.json";
    // An output stream creates no folders, and nothing has been started yet that could have made
    // them.
    fs::create_directories(file.parent_path());
    std::string list;
    // The first path gets only an opening quote and later ones a comma before it, so a and b
    // become "a", "b" and an empty list stays empty.
    for (const std::string& p : paths) list += (list.empty() ? "\"" : ", \"") + p + "\"";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // open() reads it.
    std::ofstream(file) << R"({"recentFiles": [)" << list << "]}";
  }
  // After the decision: the screen stays hidden over further frames.
  void expect_hidden_for_good() {
    // Further frames catch a screen that vanishes on the click but comes back later.
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_FALSE(app().ui_state().start_screen);
    EXPECT_FALSE(painted(kSubtitle));
  }
};

TEST_F(StartScreen, EachDecisionHidesItAndRaisesItsCommandOnce) {
  const fs::path gone = dir_ / "gone.wav";
  struct Case {
    const char* what;
    std::size_t open_audio, open_project, open_path, open_demo;
  };
  // The numbers are the expected counts in the order of the fields. No row expects more than one
  // command, and "Close" expects none: it only hides the screen.
  const Case cases[] = {
      {"Transcribe Song Audio", 1, 0, 0, 0}, {"Open .tmbx Project", 0, 1, 0, 0}, {"gone.wav", 0, 0, 1, 0},
      {"Explore Vurivo Zadov", 0, 0, 0, 1},  {"Close", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework has already run SetUp once, so each round first takes that application down
    // and then starts a fresh one.
    TearDown();
    SetUp();
    // SetUp does not empty the record, so without this the commands of the previous round would be
    // counted again.
    raised_.clear();
    recent_files({gone.string()});
    open();
    EXPECT_TRUE(painted(kSubtitle));
    // The score view beneath has a demo button of its own: the uppermost is the screen's.
    const auto at = top_text_rect(c.what);
    ASSERT_TRUE(at);
    click(at->center());
    expect_hidden_for_good();
    EXPECT_EQ(raised<C::OpenAudio>(), c.open_audio);
    if (c.open_audio > 0) {
      EXPECT_FALSE(std::get<C::OpenAudio>(raised_.front().value).stem);
    }
    EXPECT_EQ(raised<C::OpenProject>(), c.open_project);
    EXPECT_EQ(raised<C::OpenPath>(), c.open_path);
    EXPECT_EQ(raised<C::OpenDemo>(), c.open_demo);
    // The total catches a command of any other kind; for "Close" it must be 0.
    EXPECT_EQ(raised_.size(), c.open_audio + c.open_project + c.open_path + c.open_demo);
  }
  // The recent file was gone: the open job says so.
  TearDown();
  SetUp();
  recent_files({gone.string()});
  open();
  click(top_text_rect("gone.wav")->center());
  // Opening runs as a job, so its error is known only once the job has ended.
  ASSERT_TRUE(pump_until_idle());
  EXPECT_TRUE(app().error_text());
  EXPECT_FALSE(app().ui_state().start_screen);
}

TEST_F(StartScreen, EscapeOrAClickOutsideLeavesTheEmptyWorkspace) {
  for (const bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "a click outside");
    TearDown();
    SetUp();
    raised_.clear();
    open();
    if (escape) {
      key(gui_core::Key::Escape);
    } else {
      click({40, 500});
    }
    expect_hidden_for_good();
    EXPECT_TRUE(raised_.empty());
    EXPECT_FALSE(app().dirty());
    EXPECT_FALSE(app().session().score);
  }
}

TEST_F(StartScreen, NoRecentListWithoutRecentFilesAndNoClearControl) {
  // The file need not exist: the list shows what the settings name, and a missing file matters
  // only on opening.
  recent_files({"/music/groove.wav"});
  open();
  EXPECT_TRUE(painted("groove.wav"));
  EXPECT_TRUE(painted("RECENT"));
  EXPECT_FALSE(painted("Clear"));
  TearDown();
  SetUp();
  open();
  EXPECT_TRUE(painted(kSubtitle));
  EXPECT_FALSE(painted("RECENT"));
}

TEST_F(StartScreen, AStartFileNeverShowsIt) {
  const fs::path song = dir_ / "song.wav";
  // A real song is written so that the job started by open() can run to its end.
  state::test_support::write_song(song);
  open(song);
  EXPECT_FALSE(app().ui_state().start_screen);
  EXPECT_FALSE(painted(kSubtitle));
  // Waits for the job, so that the test does not end while it is still running.
  ASSERT_TRUE(pump_until_idle());
}

TEST_F(StartScreen, ADroppedFileHidesItAndOpens) {
  const fs::path song = dir_ / "song.wav";
  state::test_support::write_song(song);
  open();
  // Hovering alone must bring up the hint; the drop comes in a frame of its own.
  frame({gui_core::headless::files_hovered()});
  EXPECT_TRUE(painted("Drop audio file or .tmbx project"));
  frame({gui_core::headless::files_dropped({song.string()})});
  EXPECT_FALSE(app().ui_state().start_screen);
  EXPECT_TRUE(app().running_job());
  // The flag is already off after the drop, while the painting is checked on one more frame.
  frame();
  EXPECT_FALSE(painted("Drop audio file or .tmbx project"));
  EXPECT_FALSE(painted(kSubtitle));
  ASSERT_TRUE(pump_until_idle());
  EXPECT_EQ(app().display_name(), "song.wav");
}

TEST(StartScreenOptions, TheProgramsTextsInTheViewsLanguage) {
  const engine::domain::SessionState session = engine::domain::project_defaults::new_project();
  std::vector<std::string> recent;
  // Twelve paths against a limit of ten: take0 to take9 are kept, so the list is cut at its end
  // and the first stays first.
  for (int i = 0; i < 12; ++i) recent.push_back("/music/take" + std::to_string(i) + ".wav");
  const state::ViewModel model{.project = session, .recent_files = recent, .language = arvel_kit::CatalogLanguage::De};
  const arvel_kit::StartupDialogOptions o = shell::start_screen_options(model);
  EXPECT_EQ(o.title, "Tamborix");
  // Spelled out here, so raising the program's version means changing this line too.
  EXPECT_EQ(o.version, "0.1.13");
  EXPECT_EQ(o.width, 588.0F);
  ASSERT_EQ(o.actions.size(), 2u);
  EXPECT_EQ(o.actions[0].id, "open_song");
  EXPECT_TRUE(o.actions[0].primary);
  EXPECT_EQ(o.actions[1].id, "open_project");
  EXPECT_FALSE(o.actions[1].primary);
  EXPECT_EQ(o.recent.size(), 10u);
  EXPECT_EQ(o.recent.front(), recent.front());
  // Only a difference from the English text is required, which leaves the wording free.
  EXPECT_NE(o.subtitle, kSubtitle);  // German
  EXPECT_FALSE(o.show_clear_recent);
}

}  // namespace
}  // namespace app::views
