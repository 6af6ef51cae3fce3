// Every menu's rows: labels, shortcuts and icons; which rows are enabled and
// checked over a few projects; the command each row raises; the recent-file
// rows; and that each shortcut a row shows is the key the key layer reads.

#include <map>

#include "app_views/workspace/keys.hpp"
#include "arvel_kit/menu/row.hpp"
#include "menu_fixture.hpp"

namespace app::views::menus {
namespace {

using state::Command;
using testing::describe;
using testing::MenuFixture;
using testing::Project;
using Lines = std::vector<std::string>;

// Flattens a row into one string, so a whole menu can be compared as a list of lines. A row gives
// its label, then the shortcut in brackets, then the icon number, as in "New Blank Drum Score
// [Ctrl+N] #55"; either part is left out when the row has none. Separators and submenus return
// early, so a submenu's own shortcut or icon would not show up in a comparison.
std::string line(const MenuItem& item) {
  switch (item.kind) {
    case MenuItem::Kind::Separator: return "---";
    case MenuItem::Kind::Submenu: return item.row.label + " >";
    case MenuItem::Kind::Row: break;
  }
  std::string out = item.row.label;
  if (item.row.shortcut) out += " [" + arvel_kit::menu::shortcut_text(*item.row.shortcut) + "]";
  if (item.row.icon != arvel_kit::kNoIcon) out += " #" + std::to_string(item.row.icon);
  return out;
}

Lines lines(const MenuItems& items) {
  Lines out;
  for (const auto& i : items) out.push_back(line(i));
  return out;
}

// The menus of one frame, built from a view model as the title bar builds them.
struct Menus {
  // The initialisers run in the order the members are declared, not the order written here. The
  // model must precede the catalog, which is picked by its language, and c comes last because it
  // is made from the other four. Keep c at the end when adding members. Clicking a row built from
  // c leaves its command in out and its view changes in view, which is where the tests read them
  // back.
  Menus(const state::ViewModel& view_model, state::UiState ui_state)
      : view(std::move(ui_state)),
        model(view_model),
        catalog(state::app_catalog(model.language)),
        c(MenuBarContext::make(model, catalog, view, out)) {}
  state::UiState view;
  state::CommandList out;
  state::ViewModel model;
  arvel_kit::i18n::Catalog catalog;
  MenuBarContext c;

  // Builds every menu afresh on each call and keys it by a name used in these tests alone.
  // Submenus are listed as menus of their own, because their parent shows them as a bare "label >"
  // line. The map iterates by name, so Accent comes first and View last, whatever order is written
  // here.
  std::map<std::string, MenuItems> all() {
    const auto& s = model.project;
    // A loop can be set and yet switched off, so the two facts travel separately: whether a region
    // exists and whether it is enabled. Testing loop_set first also keeps the optional from being
    // dereferenced when it is empty.
    const bool loop_set = s.loopRegion.has_value();
    return {
        {"File", file_items(c)},
        {"Recent", recent_items(model.recent_files, catalog, out)},
        {"Edit", edit_items(c)},
        {"Playback", playback_items(c)},
        {"Loop", loop_items(catalog, loop_set && s.loopRegion->enabled, c.content_present, out, loop_set)},
        {"Speed", speed_items(s, out)},
        {"View", view_items(c)},
        {"Appearance", theme_items(model, catalog, out)},
        {"Accent", accent_items(model, catalog, out)},
        {"Paper", paper_items(model, catalog, out)},
        {"Language", language_items(model, out)},
        {"Help", help_items(c)},
    };
  }
  // The rows of every menu that are disabled, and those that are checked.
  std::pair<Lines, Lines> states() {
    Lines off;
    Lines on;
    for (const auto& [name, items] : all()) {
      for (const auto& i : items) {
        // Separators and submenus are passed over, so neither can appear in the disabled or
        // checked lists. A row that is both disabled and checked goes into both.
        if (i.kind != MenuItem::Kind::Row) continue;
        if (!i.row.enabled) off.push_back(name + ": " + i.row.label);
        if (i.row.checked) on.push_back(name + ": " + i.row.label);
      }
    }
    return {off, on};
  }
};

class MenuRows : public MenuFixture {
 protected:
  // The Menus is returned as an unnamed temporary, which the language constructs directly in the
  // caller's variable. Its members therefore stay where they were when c was made from them;
  // naming a local first and returning that would lose the guarantee.
  Menus menus(const state::UiState& view) { return Menus(state::ViewModel::build(app(), {}), view); }
  Menus menus() { return menus(app().ui_state()); }
};

TEST_F(MenuRows, EachMenuHasItsRowsShortcutsAndIconsInOrder) {
  load(Project::Empty);
  // The temporary Menus ends with this statement, so the items kept here are good for their
  // labels, shortcuts and icons, but their click handlers must not be run.
  const auto all = menus().all();
  // The project is empty, so many of these rows are disabled, yet they are listed all the same:
  // line() does not look at the enabled flag. In the Loop menu "[[]" and "[]]" are the bracket
  // keys themselves inside the brackets that line() adds.
  const std::map<std::string, Lines> expected = {
      {"File",
       {"New Blank Drum Score [Ctrl+N] #55", "Load Vurivo Zadov Groove #217", "---",
        "Open Song Audio (AI Separate + Transcribe)... [Ctrl+O] #57", "Open Isolated Drum Stem... #102",
        "Import Drum MIDI... #115", "Open Project (.tmbx)... #50", "Recent Files >", "---",
        "Save Project [Ctrl+S] #65", "Save Project As... [Ctrl+Shift+S] #55", "---",
        "Export Drum Sheet (PDF)... [Ctrl+E] #64", "Export General MIDI (Ch. 10)... #115", "---", "Quit [Ctrl+Q] #28"}},
      {"Recent", {"No recent files #197"}},
      {"Edit",
       {"Undo [Ctrl+Z] #77", "Redo [Ctrl+Shift+Z] #78", "---", "Copy Selected Hits [Ctrl+C] #79",
        "Paste at Playhead [Ctrl+V] #68", "Duplicate Selected Hits [Ctrl+D] #79", "Delete Selected Hits [Delete] #81",
        "---", "Select All Hits [Ctrl+A] #131", "Quantize Groove [Q] #100", "Tempo & Time Signature... #124"}},
      {"Playback",
       {"Play / Pause [Space] #104", "Stop #106", "Jump to Start / Loop A [Home] #108", "---", "A/B Practice Loop >",
        "Practice Speed >", "Metronome Click [M] #124"}},
      {"Loop",
       {"Enable A/B Loop [L] #112", "Set Loop Start (A) [[] #108", "Set Loop End (B) []] #109", "---",
        "Clear Loop #76"}},
      {"Speed",
       {"0.50\u00d7 #183", "0.65\u00d7 #183", "0.75\u00d7 #183", "0.85\u00d7 #183", "1.00\u00d7 #183",
        "1.15\u00d7 #183", "1.25\u00d7 #183", "1.50\u00d7 #183"}},
      {"View",
       {"Appearance >", "Accent Color >", "Score Paper >", "Language >", "---", "Follow Playhead [F] #46",
        "Reset Zoom (100%) #45"}},
      {"Appearance", {"System #202", "Dark #201", "Light #200"}},
      {"Accent", {"Amber #99", "Teal #99", "Blue #99", "Graphite #99"}},
      {"Paper", {"Match Theme #98", "Studio Ivory #54"}},
      {"Language",
       {"English #196", "简体中文 #196", "繁體中文 #196", "日本語 #196", "한국어 #196", "Deutsch #196",
        "Français #196", "Español #196", "Português #196", "Русский #196"}},
      // No updater row of the menus' own: the updater draws it.
      {"Help", {"Preferences... [Ctrl+,] #195", "---", "About & Shortcuts... #132"}},
  };
  // The loop walks the expected menus. A name missing from all() makes at() throw, but a menu
  // added to all() and not listed above would go unchecked, so add it in both places.
  for (const auto& [name, want] : expected) EXPECT_EQ(lines(all.at(name)), want) << name;
  // Five of the twelve menus have a heading in the bar; the other seven are reached as submenus of
  // File, Playback and View.
  EXPECT_EQ(heading_labels(state::app_catalog(arvel_kit::CatalogLanguage::En)),
            (Lines{"File", "Edit", "Playback", "View", "Help"}));
}

TEST_F(MenuRows, EnabledAndCheckedRowsFollowTheProjectAndTheSettings) {
  struct Case {
    const char* name;
    Project project;
    // May be null. It receives the app, the already built view model and a copy of the view state,
    // so a case can change any of the three before the rows are made.
    std::function<void(state::AppState&, state::ViewModel&, state::UiState&)> setup;
    Lines disabled;
    Lines checked;
  };
  // What is checked when a project has default settings. This list and the other checked lists
  // must be written in sorted order, because the test sorts what it collects and compares it with
  // them as they stand.
  const Lines defaults_checked = {"Accent: Amber",        "Appearance: Dark", "Language: English",
                                  "Paper: Match Theme",   "Speed: 1.00\u00d7", "View: Follow Playhead"};
  // Paste belongs here because a clipboard alone does not enable it in the cases below: it stays
  // off in an empty project and in a song without a score, and comes on for the demo with both a
  // clipboard and a selected hit.
  const Lines no_selection = {"Edit: Copy Selected Hits", "Edit: Paste at Playhead", "Edit: Duplicate Selected Hits",
                              "Edit: Delete Selected Hits"};
  // Joins two lists and sorts the result, since the selection rows fall between others: "Edit:
  // Paste at Playhead" has to land before "Edit: Quantize Groove" to match the sorted output. The
  // first list is taken by value, so the shared no_selection is not altered.
  auto with = [](Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    return a;
  };
  const std::vector<Case> cases = {
      {"an empty project",
       Project::Empty,
       nullptr,
       with(no_selection,
            {"Edit: Quantize Groove", "Edit: Redo", "Edit: Select All Hits", "Edit: Tempo & Time Signature...",
             "Edit: Undo", "File: Export Drum Sheet (PDF)...", "File: Export General MIDI (Ch. 10)...",
             "File: Save Project", "File: Save Project As...", "Loop: Clear Loop", "Loop: Enable A/B Loop",
             "Loop: Set Loop End (B)", "Loop: Set Loop Start (A)", "Playback: Jump to Start / Loop A",
             "Playback: Play / Pause", "Playback: Stop", "Recent: No recent files"}),
       defaults_checked},
      {"an empty project with undo, redo and a clipboard: only the history rows come on",
       Project::Empty,
       [](state::AppState&, state::ViewModel& m, state::UiState&) {
         // The flags are set straight on the model without making an edit. Undo and Redo leave the
         // disabled list, while Paste remains in it because there is no score to paste into.
         m.can_undo = m.can_redo = m.clipboard_not_empty = true;
       },
       with(no_selection,
            {"Edit: Quantize Groove", "Edit: Select All Hits", "Edit: Tempo & Time Signature...",
             "File: Export Drum Sheet (PDF)...", "File: Export General MIDI (Ch. 10)...", "File: Save Project",
             "File: Save Project As...", "Loop: Clear Loop", "Loop: Enable A/B Loop", "Loop: Set Loop End (B)",
             "Loop: Set Loop Start (A)", "Playback: Jump to Start / Loop A", "Playback: Play / Pause", "Playback: Stop",
             "Recent: No recent files"}),
       defaults_checked},
      // The demo comes with a loop, switched off.
      {"the demo", Project::Demo, nullptr, with(no_selection, {"Edit: Redo", "Edit: Undo", "Recent: No recent files"}),
       defaults_checked},
      {"the demo with a selected hit and a clipboard, loop set but off",
       Project::Demo,
       [](state::AppState& a, state::ViewModel& m, state::UiState& v) {
         // The selection needs a real hit id, so this takes the first event of the demo's score,
         // which must not be empty.
         v.selection = {a.session().score->events.front().id};
         m.clipboard_not_empty = true;
         // With a region present but off, Clear Loop is enabled and Enable A/B Loop is left
         // unchecked, so neither appears in the lists below.
         a.session_mut().loopRegion = engine::domain::LoopRegion{1000, 3000, false};
       },
       {"Edit: Redo", "Edit: Undo", "Recent: No recent files"},
       defaults_checked},
      {"the demo with the loop on, speed 1.16, the metronome and other settings",
       Project::Demo,
       [](state::AppState& a, state::ViewModel& m, state::UiState&) {
         a.session_mut().loopRegion = engine::domain::LoopRegion{1000, 3000, true};
         // A speed need not equal a step to check it: 1.16 is 0.01 away from 1.15 and checks that
         // row. The next case sets 0.7, which is 0.05 from both 0.65 and 0.75 and checks neither,
         // so the tolerance must stay between those two distances.
         a.session_mut().speed = 1.16;
         a.session_mut().metronomeEnabled = true;
         m.theme = state::ThemeSetting::system;
         m.accent = state::AccentSetting::graphite;
         m.paper_style = state::PaperStyle::studio_ivory;
         // Turning this off removes the View row from the checked list, so each of the defaults
         // except the language is seen to change in this case.
         m.follow_playhead = false;
       },
       with(no_selection, {"Edit: Redo", "Edit: Undo", "Recent: No recent files"}),
       {"Accent: Graphite", "Appearance: System", "Language: English", "Loop: Enable A/B Loop",
        "Paper: Studio Ivory", "Playback: Metronome Click", "Speed: 1.15\u00d7"}},
      {"a speed between the steps checks none",
       Project::Demo,
       [](state::AppState& a, state::ViewModel&, state::UiState&) {
         a.session_mut().speed = 0.7;
         // Removing the region disables Clear Loop alone. Enable A/B Loop stays enabled without a
         // region, as it is absent from the disabled list.
         a.session_mut().loopRegion.reset();
       },
       with(no_selection, {"Edit: Redo", "Edit: Undo", "Loop: Clear Loop", "Recent: No recent files"}),
       {"Accent: Amber", "Appearance: Dark", "Language: English", "Paper: Match Theme", "View: Follow Playhead"}},
      {"a transcribed song", Project::Song, nullptr,
       with(no_selection, {"Edit: Redo", "Edit: Undo", "Loop: Clear Loop"}), defaults_checked},
      {"a song's audio before its score: the transport only",
       Project::Song,
       [](state::AppState& a, state::ViewModel& m, state::UiState&) {
         // With the score gone but the audio still loaded, editing, saving and exporting are
         // disabled, while play, stop, jump and the loop's start, end and enable rows remain
         // available. The clipboard is filled to show that Paste still waits for a score.
         a.session_mut().score.reset();
         m.clipboard_not_empty = true;
       },
       with(no_selection,
            {"Edit: Quantize Groove", "Edit: Redo", "Edit: Select All Hits", "Edit: Tempo & Time Signature...",
             "Edit: Undo", "File: Export Drum Sheet (PDF)...", "File: Export General MIDI (Ch. 10)...",
             "File: Save Project", "File: Save Project As...", "Loop: Clear Loop"}),
       defaults_checked},
      {"a drum MIDI file", Project::Midi, nullptr,
       with(no_selection, {"Edit: Redo", "Edit: Undo", "Loop: Clear Loop"}), defaults_checked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.project);
    state::ViewModel model = state::ViewModel::build(app(), {});
    state::UiState view = app().ui_state();
    // The setup runs after the model is built, so the cases depend on later session edits, such as
    // the speed or the removed score, being seen through the model's project. It must still come
    // before Menus, which takes its own copies of the model and the view.
    if (c.setup) c.setup(app(), model, view);
    Menus m(model, view);
    auto [off, on] = m.states();
    std::sort(off.begin(), off.end());
    std::sort(on.begin(), on.end());
    EXPECT_EQ(off, c.disabled);
    EXPECT_EQ(on, c.checked);
    // All the cases share one test body, so the fixture is torn down and set up by hand to keep
    // one case's session from leaking into the next. The closing SetUp also leaves a live fixture
    // for the framework's own TearDown. Nothing after this point may use the case's menus.
    TearDown();
    SetUp();
  }
}

TEST_F(MenuRows, EveryRowRaisesItsCommandAndResetZoomWritesTheViewState) {
  load(Project::Demo);
  const auto& events = app().session().score->events;
  state::UiState view = app().ui_state();
  // The ids are given out of order on purpose: the copy, duplicate and delete commands are
  // expected to carry them in ascending order, whichever was selected first.
  view.selection = {events[3].id, events[1].id};
  // Both zooms start away from their reset values, 1000 and 1.0, so the checks at the end can pass
  // only if the click wrote them.
  view.score_zoom = 1750;
  view.grid.zoom = 2.0F;
  // An enabled loop starting at 2500 makes the jump row seek to 2500 instead of 0.
  app().session_mut().loopRegion = engine::domain::LoopRegion{2500, 4000, true};
  app().remember_recent_file("/projects/Kit.tmbx");
  app().remember_recent_file("/music/a b.wav");
  Menus m(state::ViewModel::build(app(), {}), view);

  std::map<std::string, std::string> got;
  for (const auto& [name, items] : m.all()) {
    for (const auto& i : items) {
      // Disabled rows are clicked too: Undo, Redo and Paste are off in this project, yet their
      // handlers still raise commands. A row that lost its handler is skipped here and then fails
      // the final comparison as a missing entry.
      if (i.kind != MenuItem::Kind::Row || !i.on_click) continue;
      // Clicks just record commands in this list and do not carry them out, so choosing Quit or
      // Clear Loop does not disturb the rows after it. Clearing the list ties whatever is found
      // next to this one click.
      m.out.commands.clear();
      i.on_click();
      // A dash stands for a row that raises no command, which is expected of Reset Zoom alone.
      // Just the first command is described, so the size check below is what catches a second one.
      got[name + ": " + i.row.label] = m.out.commands.empty() ? "-" : describe(m.out.commands.front());
      EXPECT_LE(m.out.commands.size(), 1u) << i.row.label;
    }
  }
  const std::string ids = std::min(events[3].id, events[1].id) + "," + std::max(events[3].id, events[1].id);
  // The numbers are the values carried by the commands, not row positions: the Appearance rows run
  // System, Dark, Light but carry 0, 2, 1. Speeds print without trailing zeros, so the 1.00 row
  // gives "SetSpeed 1".
  const std::map<std::string, std::string> expected = {
      {"File: New Blank Drum Score", "NewBlank"},
      {"File: Load Vurivo Zadov Groove", "OpenDemo"},
      {"File: Open Song Audio (AI Separate + Transcribe)...", "OpenAudio song"},
      {"File: Open Isolated Drum Stem...", "OpenAudio stem"},
      {"File: Import Drum MIDI...", "ImportMidi"},
      {"File: Open Project (.tmbx)...", "OpenProject"},
      {"File: Save Project", "SaveProject"},
      {"File: Save Project As...", "SaveProjectAs"},
      {"File: Export Drum Sheet (PDF)...", "ExportPdf"},
      {"File: Export General MIDI (Ch. 10)...", "ExportMidi"},
      {"File: Quit", "Quit"},
      {"Recent: a b.wav", "OpenPath /music/a b.wav"},
      {"Recent: Kit.tmbx", "OpenPath /projects/Kit.tmbx"},
      {"Edit: Undo", "Undo"},
      {"Edit: Redo", "Redo"},
      {"Edit: Copy Selected Hits", "CopyHits " + ids},
      {"Edit: Paste at Playhead", "PasteHits"},
      {"Edit: Duplicate Selected Hits", "DuplicateHits " + ids},
      {"Edit: Delete Selected Hits", "DeleteHits " + ids},
      {"Edit: Select All Hits", "SelectAll"},
      {"Edit: Quantize Groove", "QuantizeScore"},
      {"Edit: Tempo & Time Signature...", "OpenTempoDialog"},
      {"Playback: Play / Pause", "TogglePlay"},
      {"Playback: Stop", "StopPlayback"},
      {"Playback: Jump to Start / Loop A", "Seek 2500"},
      {"Playback: Metronome Click", "ToggleMetronome"},
      {"Loop: Enable A/B Loop", "ToggleLoop"},
      {"Loop: Set Loop Start (A)", "SetLoopStart"},
      {"Loop: Set Loop End (B)", "SetLoopEnd"},
      {"Loop: Clear Loop", "ClearLoop"},
      {"Speed: 0.50\u00d7", "SetSpeed 0.5"},
      {"Speed: 0.65\u00d7", "SetSpeed 0.65"},
      {"Speed: 0.75\u00d7", "SetSpeed 0.75"},
      {"Speed: 0.85\u00d7", "SetSpeed 0.85"},
      {"Speed: 1.00\u00d7", "SetSpeed 1"},
      {"Speed: 1.15\u00d7", "SetSpeed 1.15"},
      {"Speed: 1.25\u00d7", "SetSpeed 1.25"},
      {"Speed: 1.50\u00d7", "SetSpeed 1.5"},
      {"View: Follow Playhead", "ToggleFollowPlayhead"},
      {"View: Reset Zoom (100%)", "-"},
      {"Appearance: System", "SetTheme 0"},
      {"Appearance: Dark", "SetTheme 2"},
      {"Appearance: Light", "SetTheme 1"},
      {"Accent: Amber", "SetAccent 0"},
      {"Accent: Teal", "SetAccent 1"},
      {"Accent: Blue", "SetAccent 2"},
      {"Accent: Graphite", "SetAccent 3"},
      {"Paper: Match Theme", "SetPaperStyle 0"},
      {"Paper: Studio Ivory", "SetPaperStyle 1"},
      {"Language: English", "SetLocale 0"},
      {"Language: 简体中文", "SetLocale 1"},
      {"Language: 繁體中文", "SetLocale 2"},
      {"Language: 日本語", "SetLocale 3"},
      {"Language: 한국어", "SetLocale 4"},
      {"Language: Deutsch", "SetLocale 5"},
      {"Language: Français", "SetLocale 6"},
      {"Language: Español", "SetLocale 7"},
      {"Language: Português", "SetLocale 8"},
      {"Language: Русский", "SetLocale 9"},
      {"Help: Preferences...", "OpenSettings"},
      {"Help: About & Shortcuts...", "OpenAbout"},
  };
  EXPECT_EQ(got, expected);
  // Read from m.view, because Menus works on its own copy and the local view still holds 1750 and
  // 2.0.
  EXPECT_EQ(m.view.score_zoom, 1000);
  EXPECT_EQ(m.view.grid.zoom, 1.0F);
}

TEST_F(MenuRows, JumpToStartSeeksToZeroWhileTheLoopIsOff) {
  load(Project::Demo);
  app().session_mut().loopRegion = engine::domain::LoopRegion{2500, 4000, false};
  Menus m = menus();
  // If no row had this label nothing would be clicked, and the empty command list would fail the
  // check below. The region still starts at 2500 here, so a result of 0 shows that the enabled
  // flag decides.
  for (const auto& i : playback_items(m.c))
    if (i.row.label == "Jump to Start / Loop A") i.on_click();
  EXPECT_EQ(describe(m.out.commands), Lines{"Seek 0"});
}

TEST_F(MenuRows, ThePlayRowShowsThePauseIconWhilePlaying) {
  load(Project::Demo);
  // Must be set before menus() builds the model. The same row shows icon 104 while stopped and 105
  // while playing.
  app().session_mut().playing = true;
  EXPECT_EQ(line(playback_items(menus().c).front()), "Play / Pause [Space] #105");
}

TEST_F(MenuRows, RecentFilesListTheFirstEightByNameWithTheIconOfTheirKind) {
  struct Case {
    const char* path;
    const char* label;
    arvel_kit::Icon icon;
  };
  // Labels are cut after the last slash or backslash; a path without either is kept whole, and one
  // ending in a slash gives an empty label. The extension is matched without regard to case, so
  // ".TMBX" gives 56 and ".MID" gives 115, but ".midi" is not matched and gets 57 like the
  // remaining kinds.
  const std::vector<Case> cases = {
      {"/home/a/Groove.TMBX", "Groove.TMBX", 56}, {"C:\\takes\\kit.WAV", "kit.WAV", 57},
      {"/m/beat.MID", "beat.MID", 115},           {"/m/beat.midi", "beat.midi", 57},
      {"/m/old.json", "old.json", 57},            {"no-folder.mp3", "no-folder.mp3", 57},
      {"/ends/in/slash/", "", 57},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recent_label(c.path), c.label) << c.path;
    EXPECT_EQ(recent_icon(c.path), c.icon) << c.path;
  }

  load(Project::Empty);
  std::vector<std::string> ten;
  // Two more paths than the menu shows. The first eight are kept in the order given, so take8 and
  // take9 are dropped.
  for (int i = 0; i < 10; ++i) ten.push_back("/songs/take" + std::to_string(i) + ".wav");
  Menus m = menus();
  const MenuItems items = recent_items(ten, m.catalog, m.out);
  Lines labels;
  // The suffix makes a disabled row differ from the expected label, so one comparison covers both
  // the names and the enabled state.
  for (const auto& i : items) labels.push_back(i.row.label + (i.row.enabled ? "" : " (off)"));
  EXPECT_EQ(labels, (Lines{"take0.wav", "take1.wav", "take2.wav", "take3.wav", "take4.wav", "take5.wav",
                           "take6.wav", "take7.wav"}));
}

// Each shortcut a row shows, with the command the key layer raises for that
// key: the row must raise the same kind.
TEST_F(MenuRows, EveryShortcutShownIsTheKeyTheKeyLayerReadsForThatCommand) {
  // A project where every row with a shortcut is enabled: a score, a
  // selection, something to undo and redo and on the clipboard.
  load(Project::Demo);
  state::UiState view = app().ui_state();
  view.selection = {app().session().score->events.front().id};
  state::ViewModel model = state::ViewModel::build(app(), {});
  model.can_undo = model.can_redo = model.clipboard_not_empty = true;
  Menus m(model, view);
  std::size_t shown = 0;
  for (const auto& [name, items] : m.all()) {
    for (const auto& i : items) {
      if (i.kind != MenuItem::Kind::Row || !i.row.shortcut) continue;
      ++shown;
      const std::string keys = arvel_kit::menu::shortcut_text(*i.row.shortcut);
      ASSERT_TRUE(i.row.enabled) << i.row.label;
      m.out.commands.clear();
      // The row must be enabled and its command list empty before the click, so that the one
      // command found belongs to this shortcut.
      i.on_click();
      ASSERT_EQ(m.out.commands.size(), 1u) << i.row.label;
      const std::string chosen = describe(m.out.commands.front());

      // The same keys through the key layer, as the window delivers them.
      gui_core::Modifiers held = i.row.shortcut->modifiers;
      // A shortcut may be declared with the command modifier alone. Setting ctrl as well lets the
      // key layer see the Ctrl key that the shown text promises.
      held.ctrl = held.ctrl || held.command;
      std::vector<gui_core::Event> events{gui_core::KeyEvent{i.row.shortcut->key, true, false, held}};
      state::CommandList pressed;
      // A fresh copy for each row, so that whatever a key handler writes to the view cannot affect
      // the next row. Its commands go to a separate list for the same reason, apart from the ones
      // the click raised.
      state::UiState layer_view = m.view;
      // The handlers are tried in turn and the first to match stops the chain, so the later ones
      // do not see a key already taken.
      const bool matched = workspace::command_shortcuts(events, m.model, layer_view, pressed) ||
                           workspace::transport_keys(events, m.model, layer_view, pressed) ||
                           workspace::hit_editing_keys(events, m.model, layer_view, pressed);
      ASSERT_TRUE(matched) << i.row.label << " shows " << keys << ", which the key layer ignores";
      ASSERT_EQ(pressed.commands.size(), 1u) << keys;
      // The descriptions include arguments, so this compares more than the kind of command: the
      // key for Delete has to name the same hit ids as the row does.
      EXPECT_EQ(describe(pressed.commands.front()), chosen) << i.row.label << " shows " << keys;
    }
  }
  // Guards against shortcuts vanishing unnoticed, since a row without one is skipped above: 6 in
  // File, 8 in Edit, 3 in Playback, 3 in Loop, and 1 each in View and Help. Update it when a
  // shortcut is added or removed.
  EXPECT_EQ(shown, 22u);
}

TEST_F(MenuRows, InGermanTheLabelsAreGermanAndTheLanguagesKeepTheirOwnNames) {
  load(Project::Empty);
  state::ViewModel model = state::ViewModel::build(app(), {});
  model.locale = state::Locale::de;
  // Menus picks its catalog by this field, so it has to be set before Menus is constructed and has
  // to agree with the locale above.
  model.language = arvel_kit::CatalogLanguage::De;
  Menus m(model, app().ui_state());
  const auto de = state::app_catalog(arvel_kit::CatalogLanguage::De);
  EXPECT_EQ(heading_labels(de).front(), de.text("menu.file"));
  // Without this, a German catalog that merely repeated the English text would still satisfy the
  // comparison above it.
  EXPECT_NE(de.text("menu.file"), "File");
  EXPECT_EQ(file_items(m.c).front().row.label, de.text("menu.new_blank"));
  Lines languages;
  Lines checked;
  // This menu is built without a catalog, unlike the others that show translated labels, so its
  // names are the same in any interface language.
  for (const auto& i : language_items(m.model, m.out)) {
    languages.push_back(i.row.label);
    if (i.row.checked) checked.push_back(i.row.label);
  }
  EXPECT_EQ(languages, (Lines{"English", "简体中文", "繁體中文", "日本語", "한국어", "Deutsch", "Français",
                              "Español", "Português", "Русский"}));
  EXPECT_EQ(checked, Lines{"Deutsch"});
}

}  // namespace
}  // namespace app::views::menus
