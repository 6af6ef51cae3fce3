// The menu strip driven like a person would, on the real application: every
// row reached by the keyboard and by the pointer lands its command; the keys
// across headings, into submenus and out again; disabled rows skipped.

#include <map>

#include "menu_fixture.hpp"

namespace app::views::menus {
namespace {

using gui_core::Key;
using testing::describe;
using testing::MenuFixture;
using testing::Project;
using Path = std::vector<std::string>;

class MenuNavigation : public MenuFixture {
 protected:
  // A label in the interface's language: a catalogue key, or a text of its own.
  std::string label(const std::string& key) {
    return std::string(state::app_catalog(state::catalog_language(app().settings().locale)).text(key));
  }
  std::size_t heading_index(const std::string& key) {
    const auto labels = heading_labels(state::app_catalog(state::catalog_language(app().settings().locale)));
    return static_cast<std::size_t>(std::find(labels.begin(), labels.end(), label(key)) - labels.begin());
  }
  // Nothing open, nothing focused, and the pointer off the strip and its
  // menus, where a resting pointer would open submenus under the keys.
  void unfocus() {
    keys({Key::Escape, Key::Escape, Key::Escape});
    if (const auto f = ctx_.focused()) ctx_.surrender_focus(*f);
    hover({780, 580});
  }
  // Tab onto the strip, arrows to the heading and down its rows, ArrowRight
  // into each submenu, Enter on the last row.
  void by_keyboard(const Path& path) {
    unfocus();
    tab_to_strip();
    ASSERT_EQ(focused_label(), label("menu.file"));
    for (std::size_t i = 0; i < heading_index(path[0]); ++i) keys({Key::ArrowRight});
    ASSERT_EQ(focused_label(), label(path[0]));
    keys({Key::ArrowDown});
    for (std::size_t j = 1; j < path.size(); ++j) {
      const std::string want = label(path[j]);
      for (int step = 0; step < 20 && focused_label() != want; ++step) keys({Key::ArrowDown});
      ASSERT_EQ(focused_label(), want) << "on the way to " << path.back();
      keys({j + 1 == path.size() ? Key::Enter : Key::ArrowRight});
    }
  }
  // A click on the heading, the pointer resting on each submenu row, a click
  // on the last row.
  void by_pointer(const Path& path) {
    unfocus();
    click_label(label(path[0]));
    for (std::size_t j = 1; j + 1 < path.size(); ++j) hover_label(label(path[j]));
    click_label(label(path.back()));
  }
  std::string last_raised() const { return raised.empty() ? "" : describe(raised.back()); }
};

TEST_F(MenuNavigation, EveryRowIsReachedByKeyboardAndByPointer) {
  load(Project::Demo);
  const std::string first = app().session().score->events.front().id;
  extra = [&](gui_core::Ui&, const state::ViewModel&, state::UiState& view, state::CommandList&) {
    view.selection = {first};
  };
  app().remember_recent_file("/nowhere/Kit.tmbx");
  struct Case {
    Path path;
    std::string raises;
  };
  // Undo, Redo and Paste come on with an edit history and a clipboard, which
  // the score's editing fills; their rows are checked without it.
  const std::vector<Case> cases = {
      {{"menu.file", "menu.open_audio"}, "OpenAudio song"},
      {{"menu.file", "menu.open_stem"}, "OpenAudio stem"},
      {{"menu.file", "menu.open_midi"}, "ImportMidi"},
      {{"menu.file", "menu.open_project"}, "OpenProject"},
      {{"menu.file", "menu.recent", "Kit.tmbx"}, "OpenPath /nowhere/Kit.tmbx"},
      {{"menu.file", "menu.save_project"}, "SaveProject"},
      {{"menu.file", "menu.save_project_as"}, "SaveProjectAs"},
      {{"menu.file", "menu.export_pdf"}, "ExportPdf"},
      {{"menu.file", "menu.export_midi"}, "ExportMidi"},
      {{"menu.edit", "menu.copy"}, "CopyHits " + first},
      {{"menu.edit", "menu.duplicate"}, "DuplicateHits " + first},
      {{"menu.edit", "menu.delete"}, "DeleteHits " + first},
      {{"menu.edit", "menu.select_all"}, "SelectAll"},
      {{"menu.edit", "menu.quantize"}, "QuantizeScore"},
      {{"menu.edit", "menu.tempo_meter"}, "OpenTempoDialog"},
      {{"menu.playback", "menu.play_pause"}, "TogglePlay"},
      {{"menu.playback", "menu.stop"}, "StopPlayback"},
      {{"menu.playback", "menu.jump_start"}, "Seek 0"},
      {{"menu.playback", "menu.loop_sub", "menu.loop_toggle"}, "ToggleLoop"},
      {{"menu.playback", "menu.loop_sub", "menu.loop_set_a"}, "SetLoopStart"},
      {{"menu.playback", "menu.loop_sub", "menu.loop_set_b"}, "SetLoopEnd"},
      {{"menu.playback", "menu.loop_sub", "menu.loop_clear"}, "ClearLoop"},
      {{"menu.playback", "menu.speed_sub", "0.65\u00d7"}, "SetSpeed 0.65"},
      {{"menu.playback", "menu.speed_sub", "1.50\u00d7"}, "SetSpeed 1.5"},
      {{"menu.playback", "menu.metronome"}, "ToggleMetronome"},
      {{"menu.view", "menu.theme_sub", "theme.light"}, "SetTheme 1"},
      {{"menu.view", "menu.accent_sub", "accent.teal"}, "SetAccent 1"},
      {{"menu.view", "menu.paper_sub", "paper.ivory"}, "SetPaperStyle 1"},
      {{"menu.view", "menu.auto_scroll"}, "ToggleFollowPlayhead"},
      {{"menu.view", "menu.reset_zoom"}, ""},
      {{"menu.help", "menu.settings"}, "OpenSettings"},
      {{"menu.help", "menu.about"}, "OpenAbout"},
      {{"menu.view", "menu.language_sub", "Deutsch"}, "SetLocale 5"},
      {{"menu.view", "menu.language_sub", "English"}, "SetLocale 0"},
      {{"menu.file", "menu.new_blank"}, "NewBlank"},
      {{"menu.file", "menu.open_demo"}, "OpenDemo"},
      {{"menu.file", "menu.quit"}, "Quit"},
  };
  for (const Case& c : cases) {
    for (const bool keyboard : {true, false}) {
      SCOPED_TRACE((keyboard ? "keyboard to " : "pointer to ") + c.path.back());
      raised.clear();
      if (!app().session().loopRegion) app().session_mut().loopRegion = engine::domain::LoopRegion{1000, 3000, false};
      if (keyboard) {
        by_keyboard(c.path);
      } else {
        by_pointer(c.path);
      }
      EXPECT_EQ(last_raised(), c.raises);
      EXPECT_LE(raised.size(), 1u);
      EXPECT_FALSE(ctx_.any_popup_open()) << "a chosen row closes the menu";
      // What the dialogs and the unsaved-changes guard opened goes again.
      app().run_commands({state::Command{state::Command::DropPendingAction{}}});
    }
  }
}

TEST_F(MenuNavigation, ChosenRowsChangeTheApplication) {
  load(Project::Demo);
  by_pointer({"menu.playback", "menu.metronome"});
  EXPECT_TRUE(app().session().metronomeEnabled);
  by_keyboard({"menu.playback", "menu.speed_sub", "0.75\u00d7"});
  EXPECT_EQ(app().session().speed, 0.75);
  by_pointer({"menu.view", "menu.language_sub", "Deutsch"});
  EXPECT_EQ(app().settings().locale, state::Locale::de);
  settle();
  EXPECT_TRUE(shows(state::app_catalog(arvel_kit::CatalogLanguage::De).text("menu.file")));
  EXPECT_FALSE(shows("File"));
  // Reset Zoom writes the view state itself.
  extra = [](gui_core::Ui&, const state::ViewModel&, state::UiState& view, state::CommandList&) {
    if (view.score_zoom == 1000) view.score_zoom = 1500;
  };
  frame();
  extra = nullptr;
  ASSERT_EQ(app().ui_state().score_zoom, 1500);
  by_keyboard({"menu.view", "menu.reset_zoom"});
  EXPECT_EQ(app().ui_state().score_zoom, 1000);
}

TEST_F(MenuNavigation, KeysAcrossHeadingsIntoSubmenusAndOut) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::string focused;  // catalogue key or label
    std::string open;     // heading key, empty when none is open
  };
  const std::vector<Case> cases = {
      {"ArrowDown opens on the first row", {Key::ArrowDown}, "menu.new_blank", "menu.file"},
      {"ArrowUp opens on the last row", {Key::ArrowUp}, "menu.quit", "menu.file"},
      {"Enter opens on the first row", {Key::Enter}, "menu.new_blank", "menu.file"},
      {"ArrowRight in an open menu opens the next", {Key::ArrowDown, Key::ArrowRight}, "menu.select_all", "menu.edit"},
      {"ArrowLeft from File wraps to Help, onto the updater's row", {Key::ArrowDown, Key::ArrowLeft}, "Software Update",
       "menu.help"},
      {"ArrowRight from Help wraps to File",
       {Key::ArrowDown, Key::ArrowLeft, Key::ArrowRight},
       "menu.new_blank",
       "menu.file"},
      {"four to the right is View", {Key::ArrowDown, Key::ArrowRight, Key::ArrowRight, Key::ArrowRight}, "menu.theme_sub",
       "menu.view"},
      {"ArrowRight on a submenu row opens it on its first row",
       {Key::ArrowLeft, Key::ArrowLeft, Key::ArrowDown, Key::ArrowRight},
       "theme.system",
       "menu.view"},
      {"ArrowLeft in a submenu goes back to its row",
       {Key::ArrowLeft, Key::ArrowLeft, Key::ArrowDown, Key::ArrowRight, Key::ArrowLeft},
       "menu.theme_sub",
       "menu.view"},
      {"Escape in a submenu goes back to its row",
       {Key::ArrowLeft, Key::ArrowLeft, Key::ArrowDown, Key::ArrowRight, Key::Escape},
       "menu.theme_sub",
       "menu.view"},
      {"Escape in a menu closes it onto its heading", {Key::ArrowDown, Key::Escape}, "menu.file", ""},
      {"End then Home", {Key::ArrowDown, Key::End, Key::Home}, "menu.new_blank", "menu.file"},
      {"without a menu open the arrows only move along the headings", {Key::ArrowRight}, "menu.edit", ""},
  };
  load(Project::Demo);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unfocus();
    tab_to_strip();
    keys(c.keys);
    EXPECT_EQ(focused_label(), label(c.focused));
    // Each menu by a row of its own.
    const std::map<std::string, std::string> rows = {{"menu.file", "menu.quit"},
                                                     {"menu.edit", "menu.undo"},
                                                     {"menu.playback", "menu.stop"},
                                                     {"menu.view", "menu.reset_zoom"},
                                                     {"menu.help", "menu.about"}};
    for (const auto& [heading, row] : rows) EXPECT_EQ(shows(label(row)), heading == c.open) << heading;
    EXPECT_TRUE(raised.empty());
    keys({Key::Escape, Key::Escape});
  }
}

TEST_F(MenuNavigation, DisabledRowsAreSkippedAndCannotBeChosen) {
  load(Project::Empty);
  tab_to_strip();
  keys({Key::ArrowUp});
  EXPECT_EQ(focused_label(), "Quit");
  // Up from Quit passes the two exports and the two saves.
  keys({Key::ArrowUp});
  EXPECT_EQ(focused_label(), "Recent Files");
  keys({Key::ArrowDown});
  EXPECT_EQ(focused_label(), "Quit");
  keys({Key::Escape});
  click_label("File");
  click_label("Save Project");
  EXPECT_TRUE(raised.empty());
  EXPECT_TRUE(ctx_.any_popup_open()) << "a disabled row does not close the menu";
  // The empty recent list has nothing to focus: the keys stay on its row.
  keys({Key::Escape});
  unfocus();
  tab_to_strip();
  keys({Key::ArrowUp, Key::ArrowUp, Key::ArrowRight});
  EXPECT_TRUE(shows("No recent files"));
  EXPECT_EQ(focused_label(), "Recent Files");
  // Enter on the row closes its submenu again, and nothing is raised.
  keys({Key::Enter});
  EXPECT_FALSE(shows("No recent files"));
  EXPECT_EQ(focused_label(), "Recent Files");
  EXPECT_TRUE(raised.empty());
}

TEST_F(MenuNavigation, ThePointerSwitchesMenusAlongTheStrip) {
  load(Project::Demo);
  click_label("File");
  EXPECT_TRUE(shows("New Blank Drum Score"));
  hover_label("Edit");
  EXPECT_TRUE(shows("Select All Hits"));
  EXPECT_FALSE(shows("New Blank Drum Score"));
  // The heading again closes its menu.
  click_label("Edit");
  EXPECT_FALSE(ctx_.any_popup_open());
  // A press outside closes it too.
  click_label("Playback");
  click({700, 500});
  EXPECT_FALSE(ctx_.any_popup_open());
  EXPECT_TRUE(raised.empty());
}

TEST_F(MenuNavigation, TheUpdatersRowComesFirstInHelpAndIsReachedLikeAnyRow) {
  load(Project::Empty);
  int activated = 0;
  adjust = [&](MenuBarContext& c) {
    c.updater_row = [&](gui_core::Ui& ui) {
      arvel_kit::MenuRow row = arvel_kit::menu::row_label("Software Update");
      row.icon = 93;
      return menu_row(ui, row) && ++activated > 0;
    };
  };
  click_label("Help");
  const auto update = label_at("Software Update");
  const auto preferences = label_at("Preferences...");
  ASSERT_TRUE(update && preferences);
  EXPECT_LT(update->y, preferences->y);
  click_label("Software Update");
  EXPECT_EQ(activated, 1);
  EXPECT_FALSE(ctx_.any_popup_open());
  // The keys go down from it to the menu's own rows.
  tab_to_strip();
  keys({Key::ArrowLeft, Key::ArrowDown});
  EXPECT_EQ(focused_label(), "Software Update");
  keys({Key::ArrowDown});
  EXPECT_EQ(focused_label(), "Preferences...");
  EXPECT_TRUE(raised.empty());
}

}  // namespace
}  // namespace app::views::menus
