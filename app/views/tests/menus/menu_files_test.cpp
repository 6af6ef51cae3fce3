// The File menu's rows through the desktop's own file dialogs, answered by a
// stub zenity first on PATH: Export Drum Sheet writes a PDF that qpdf
// accepts, Save Project As writes a bundle, and Recent Files opens it again;
// a recent file that is gone says so.

#include <sys/wait.h>

#include <fstream>

#include "app_state/native_dialogs.hpp"
#include "menu_fixture.hpp"

namespace app::views::menus {
namespace {

namespace fs = std::filesystem;
using testing::MenuFixture;
using testing::Project;

// Runs a command line of fixed words and the test's own paths; true when it
// exited with 0.
bool succeeds(const std::string& command) {
  const int status = std::system((command + " > /dev/null 2>&1").c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class MenuFiles : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    fs::create_directories(dir_ / "bin");
    // The chooser answers with whatever the test last put in the answer file.
    const fs::path stub = dir_ / "bin" / "zenity";
    std::ofstream(stub) << "#!/bin/sh\ncat " << quoted(dir_ / "answer") << "\n";
    fs::permissions(stub, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    env_.push_back(std::make_unique<ScopedEnv>("PATH", (dir_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")));
    // No session bus, so no portal: the programs on PATH answer.
    env_.push_back(
        std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string()));
    dialog_backend_ = state::files::native_dialogs();
  }
  void answer(const fs::path& chosen) { std::ofstream(dir_ / "answer") << chosen.string() << "\n"; }
  void choose(const std::vector<std::string>& labels) {
    click_label(labels.front());
    for (std::size_t i = 1; i + 1 < labels.size(); ++i) hover_label(labels[i]);
    click_label(labels.back());
    ASSERT_TRUE(pump_until_idle());
  }
};

TEST_F(MenuFiles, ExportSaveAsAndOpenRecentGoThroughTheDesktopsDialogs) {
  load(Project::Demo);
  const std::size_t hits = app().session().score->events.size();

  const fs::path pdf = dir_ / "out" / "Vurivo Zadov.pdf";
  fs::create_directories(pdf.parent_path());
  answer(pdf);
  choose({"File", "Export Drum Sheet (PDF)..."});
  ASSERT_FALSE(app().error_text()) << *app().error_text();
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_TRUE(succeeds("qpdf --check " + quoted(pdf)));

  const fs::path bundle = dir_ / "out" / "Vurivo Zadov.tmbx";
  answer(bundle);
  choose({"File", "Save Project As..."});
  ASSERT_FALSE(app().error_text()) << *app().error_text();
  ASSERT_TRUE(fs::exists(bundle));
  EXPECT_TRUE(succeeds("unzip -l " + quoted(bundle) + " manifest.json project.json"));
  EXPECT_EQ(app().project_path(), bundle.string());
  EXPECT_FALSE(app().dirty());
  ASSERT_FALSE(app().settings().recentFiles.empty());
  EXPECT_EQ(app().settings().recentFiles.front(), bundle.string());

  // A clean project makes way for a new one at once.
  choose({"File", "New Blank Drum Score"});
  EXPECT_TRUE(app().session().score->events.empty());
  choose({"File", "Recent Files", "Vurivo Zadov.tmbx"});
  ASSERT_FALSE(app().error_text()) << *app().error_text();
  EXPECT_EQ(app().project_path(), bundle.string());
  ASSERT_TRUE(app().session().score);
  EXPECT_EQ(app().session().score->events.size(), hits);
}

TEST_F(MenuFiles, ARecentFileThatIsGoneSaysSo) {
  load(Project::Empty);
  const fs::path gone = dir_ / "gone.tmbx";
  app().remember_recent_file(gone);
  settle();
  choose({"File", "Recent Files", "gone.tmbx"});
  ASSERT_TRUE(app().error_text());
  EXPECT_FALSE(app().session().score);
  EXPECT_TRUE(dialog_requests_.empty()) << "a recent file opens without asking";
}

}  // namespace
}  // namespace app::views::menus
