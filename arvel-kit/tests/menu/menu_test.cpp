// The menu bar, its popups and submenus driven by scripted input: keyboard
// navigation across rows, submenus and headings, pointer hover switching,
// row widths that line up across passes, rows that run once and close, and
// what a row paints.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../components/kit_frame.hpp"
#include "arvel_kit/menu/menu.hpp"
#include "arvel_kit/primitives/state.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "gui_core/popup.hpp"

namespace arvel_kit {
namespace {

using gui_core::Event;
using gui_core::Id;
using gui_core::Key;
using gui_core::Rect;
using gui_core::Response;
using gui_core::Ui;
using gui_core::Vec2;
using gui_core::headless::key;
using gui_core::headless::move;
using gui_core::headless::press;
using gui_core::headless::release;
using testing::KitFrame;

// A bar of File, Edit and View. File starts and ends with disabled rows and
// holds the submenu Recent, whose middle row is disabled.
struct MenuFixture {
  // `pass_limit` bounds how often one frame may be drawn again after a discard. With 2, a menu can
  // be measured and shown in the same frame; with 1, such work has to wait for a later frame.
  explicit MenuFixture(std::size_t pass_limit = 2) : k(Appearance::Dark, true, pass_limit) {}
  KitFrame k;
  // Read again on each pass, so a test can switch a heading off between frames. `draw` looks names
  // up with `[]`, and a name that is missing here would be added as false, that is, disabled.
  std::map<std::string, bool> heading_enabled{{"File", true}, {"Edit", true}, {"View", true}};
  std::map<std::string, Response> headings;
  // Entries are overwritten when a row is drawn and are never removed, so a row of a closed menu
  // keeps the response of its last drawing. Being in the map does not mean that a row is on
  // screen.
  std::map<std::string, Response> rows;
  // Filled during drawing, once per pass that reports a click. A click reported in both passes of
  // a discarded frame would therefore show up twice, which is how the tests catch it.
  std::vector<std::string> ran;
  std::string wide_label;  // an extra File row when set
  // Stays in force for each frame until reset, so input is tried against a frame that is drawn,
  // thrown away and drawn again.
  bool discard_first_pass = false;

  void row(Ui& ui, const std::string& label, bool enabled = true) {
    MenuRow r = menu::row_label(label);
    r.enabled = enabled;
    const Response resp = menu::row(ui, r);
    rows[label] = resp;
    if (resp.clicked) ran.push_back(label);
  }
  // The enabled rows are New, Recent, Save and Quit, in that order; the keyboard cases count their
  // steps along this list. The disabled first and last rows show that opening, wrapping, Home and
  // End look for an enabled row and do not just take the outermost one.
  void file_rows(Ui& ui) {
    row(ui, "Top", false);
    row(ui, "New");
    // The submenu's rows write to `rows` while this entry is being assigned. That works because
    // the right side is evaluated first and inserting into a map does not move its other entries.
    rows["Recent"] = menu::submenu_button(ui, "Recent", [&](Ui& sub) {
      row(sub, "a.wav");
      row(sub, "b.wav", false);
      row(sub, "c.wav");
    });
    row(ui, "Save");
    if (!wide_label.empty()) row(ui, wide_label);
    row(ui, "Quit");
    row(ui, "Bottom", false);
  }
  void draw(Ui& root) {
    if (discard_first_pass && root.ctx().pass_index() == 0) root.ctx().request_discard("test");
    // The bar takes only the top 40 points, so (700, 500), used by the tests as an outside
    // position, lies well below it and to the right of the menus.
    root.child(Rect{{0, 0}, {800, 40}}, [&](Ui& top) {
      menu::bar(top, [&](Ui& bar) {
        auto heading = [&](const std::string& name, const menu::Rows& body) {
          bar.enabled_scope(heading_enabled[name], [&](Ui& h) { headings[name] = menu::submenu_button(h, name, body); });
        };
        heading("File", [&](Ui& ui) { file_rows(ui); });
        heading("Edit", [&](Ui& ui) {
          row(ui, "Undo");
          row(ui, "Redo");
        });
        heading("View", [&](Ui& ui) {
          row(ui, "Zoom in");
          row(ui, "Zoom out");
        });
      });
    });
  }
  gui_core::FrameOutput frame(std::vector<Event> events = {}) {
    return k.frame(std::move(events), [&](Ui& root) { draw(root); });
  }
  // A few quiet frames, so sizing passes and pending focus settle.
  void settle() {
    // Opening a menu can take one frame to measure its rows and another to move the focus, so a
    // single frame would not be enough for the state to come to rest.
    for (int i = 0; i < 3; ++i) frame();
  }
  // Each key gets its own frame and the menu settles before the next one. Sent together, a second
  // key could arrive before the first had moved the focus. Use `frame` directly to look at the
  // state right after a key.
  void keys(const std::vector<Key>& list) {
    for (Key key_code : list) {
      frame({key(key_code)});
      settle();
    }
  }
  // Move, press and release come in separate frames, so the target is already hovered when the
  // press arrives. The position is passed by value, since the rectangle it was taken from may be
  // replaced while these frames are drawn.
  void click(Vec2 at) {
    frame({move(at)});
    frame({press(at)});
    frame({release(at)});
    settle();
  }
  // Rebuilds the id under which the heading's popup is kept. The heading must have been drawn once
  // before, or `at` throws, so call `settle` first.
  Id popup(const std::string& heading) { return kit_glue::hash_str(headings.at(heading).id, "popup"); }
  bool open(const std::string& heading) { return k.ctx.is_popup_open(popup(heading)); }
  // Lists every open menu, not just the first: if File and Edit were both open the result would be
  // "Edit,File". Comparing with a single name thus also proves that no second menu stayed open.
  std::string open_heading() {
    std::string out;
    for (const auto& [name, r] : headings)
      if (open(name)) out += (out.empty() ? "" : ",") + name;
    return out;
  }
  // Asks the File menu's stored state which item is open and does not look at `rows`, where
  // submenu rows remain after closing. Before File has been opened once, Recent has no id to
  // compare with and the answer is false.
  bool recent_open() {
    if (!rows.contains("Recent")) return false;
    return behavior_state::load_menu_state(k.ctx, popup("File")).open_item == rows.at("Recent").id;
  }
  // Names the focused widget: a row by its label, a heading in brackets as in "[File]", an empty
  // string for no focus and "?" for a widget outside the fixture. The brackets tell a heading
  // apart from a row of its menu.
  std::string focused() {
    const auto f = k.ctx.focused();
    if (!f) return "";
    for (const auto& [label, r] : rows)
      if (r.id == *f) return label;
    for (const auto& [label, r] : headings)
      if (r.id == *f) return "[" + label + "]";
    return "?";
  }
  // Settles first because the heading's id is known only after drawing. No frame follows the
  // request, so the test's next frame is the first to see it.
  void focus_heading(const std::string& name) {
    settle();
    menu::request_focus(k.ctx, headings.at(name).id);
  }
};

TEST(MenuKeyboard, NavigatesRowsSubmenusAndHeadings) {
  // `focused` and `open` use the notation of `MenuFixture::focused` and `open_heading`; an empty
  // `open` means that all menus are closed.
  struct Case {
    const char* name;
    const char* start;  // focused heading
    std::vector<Key> keys;
    const char* focused;
    const char* open;
    bool recent_open = false;
  };
  // The first key on a heading opens the menu and later ones move inside it. Three times ArrowDown
  // thus gives New, Recent, Save. Down, Down, Right, Right goes to New, Recent, a.wav and, since
  // a.wav has no submenu, on to Undo in Edit.
  const std::vector<Case> cases = {
      {"ArrowDown opens on the first enabled row", "File", {Key::ArrowDown}, "New", "File"},
      {"ArrowUp opens on the last enabled row", "File", {Key::ArrowUp}, "Quit", "File"},
      {"Enter opens on the first enabled row", "File", {Key::Enter}, "New", "File"},
      {"Space opens on the first enabled row", "File", {Key::Space}, "New", "File"},
      {"ArrowUp on the first row wraps to the last", "File", {Key::ArrowDown, Key::ArrowUp}, "Quit", "File"},
      {"ArrowDown on the last row wraps to the first", "File", {Key::ArrowUp, Key::ArrowDown}, "New", "File"},
      {"End and Home", "File", {Key::ArrowDown, Key::End}, "Quit", "File"},
      {"Home after End", "File", {Key::ArrowDown, Key::End, Key::Home}, "New", "File"},
      {"steps skip nothing enabled", "File", {Key::ArrowDown, Key::ArrowDown, Key::ArrowDown}, "Save", "File"},
      {"ArrowRight on a submenu row opens it on its first row",
       "File",
       {Key::ArrowDown, Key::ArrowDown, Key::ArrowRight},
       "a.wav",
       "File",
       true},
      {"a disabled submenu row is skipped",
       "File",
       {Key::ArrowDown, Key::ArrowDown, Key::ArrowRight, Key::ArrowDown},
       "c.wav",
       "File",
       true},
      {"submenu rows wrap",
       "File",
       {Key::ArrowDown, Key::ArrowDown, Key::ArrowRight, Key::ArrowUp},
       "c.wav",
       "File",
       true},
      {"Enter on a submenu row opens it on its first row",
       "File",
       {Key::ArrowDown, Key::ArrowDown, Key::Enter},
       "a.wav",
       "File",
       true},
      {"Space on a submenu row opens it on its first row",
       "File",
       {Key::ArrowDown, Key::ArrowDown, Key::Space},
       "a.wav",
       "File",
       true},
      {"ArrowLeft closes the submenu onto its row",
       "File",
       {Key::ArrowDown, Key::ArrowDown, Key::ArrowRight, Key::ArrowLeft},
       "Recent",
       "File"},
      {"Escape closes the submenu onto its row",
       "File",
       {Key::ArrowDown, Key::ArrowDown, Key::ArrowRight, Key::Escape},
       "Recent",
       "File"},
      {"ArrowRight on a submenu's plain row moves to the next heading",
       "File",
       {Key::ArrowDown, Key::ArrowDown, Key::ArrowRight, Key::ArrowRight},
       "Undo",
       "Edit"},
      {"coming back to a menu does not bring back the submenu left behind",
       "File",
       {Key::ArrowDown, Key::ArrowDown, Key::ArrowRight, Key::ArrowRight, Key::ArrowLeft},
       "New",
       "File"},
      {"ArrowLeft in the first menu wraps to the last heading", "File", {Key::ArrowDown, Key::ArrowLeft}, "Zoom in", "View"},
      {"ArrowRight in the last menu wraps to the first heading", "View", {Key::ArrowDown, Key::ArrowRight}, "New", "File"},
      {"Escape in a top-level menu returns to its heading", "File", {Key::ArrowDown, Key::Escape}, "[File]", ""},
      {"ArrowRight on a heading with no menu open only moves focus", "File", {Key::ArrowRight}, "[Edit]", ""},
      {"ArrowLeft on the first heading wraps", "File", {Key::ArrowLeft}, "[View]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture per case, because open menus, focus and measured widths live in the context
    // and would leak into the next case.
    MenuFixture f;
    f.focus_heading(c.start);
    f.keys(c.keys);
    EXPECT_EQ(f.focused(), c.focused);
    EXPECT_EQ(f.open_heading(), c.open);
    EXPECT_EQ(f.recent_open(), c.recent_open);
    // Enter and Space are pressed only on headings and on the submenu row, which open something
    // and do not run. Any label here would mean that the key went through to a row as well.
    EXPECT_TRUE(f.ran.empty());
  }
}

TEST(MenuKeyboard, DisabledHeadingsAreSkipped) {
  MenuFixture f;
  f.heading_enabled["Edit"] = false;
  f.focus_heading("File");
  // From File the next heading would be Edit. With it disabled the step lands on View, and its
  // menu opens with the first row focused.
  f.keys({Key::ArrowDown, Key::ArrowRight});
  EXPECT_EQ(f.open_heading(), "View");
  EXPECT_EQ(f.focused(), "Zoom in");
}

TEST(MenuKeyboard, AMenuOpenedBeforeItsRowsAreKnownFocusesItsFirstRowOnePassLater) {
  MenuFixture f;
  f.focus_heading("Edit");
  // Uses `frame` and not `keys`, because settling would hide the frame in between, where the menu
  // is open but the focus is still on its heading.
  f.frame({key(Key::ArrowDown)});
  EXPECT_EQ(f.open_heading(), "Edit");
  EXPECT_EQ(f.focused(), "[Edit]") << "the first pass of the popup only measures it";
  f.frame();
  EXPECT_EQ(f.focused(), "Undo");
  // The navigation state is kept in the context under the popup's id and outlives the frame. Once
  // the focus has reached Undo, 2 is what remains stored there.
  EXPECT_EQ(behavior_state::load_menu_navigation(f.k.ctx, f.popup("Edit"))->pending_focus, 2);
}

TEST(MenuKeyboard, AClickOpenedMenuMovesToTheNextHeadingFromItsHeading) {
  MenuFixture f;
  f.settle();
  f.click(f.headings.at("File").rect.center());
  ASSERT_EQ(f.open_heading(), "File");
  // A click opens the menu without moving the focus into it. ArrowRight then starts from the
  // heading, and because a menu is open it opens the next one too, whereas with no menu open it
  // would only move the focus.
  EXPECT_EQ(f.focused(), "[File]");
  f.keys({Key::ArrowRight});
  EXPECT_EQ(f.open_heading(), "Edit");
  EXPECT_EQ(f.focused(), "Undo");
}

TEST(MenuKeyboard, KeysInAClickOpenedMenuStartFromItsHeading) {
  struct Case {
    Key key;
    const char* focused;
    const char* open;
  };
  // With the focus still on the heading, ArrowDown and Home enter at the first enabled row,
  // ArrowUp and End at the last. ArrowLeft goes from File, the first heading, round to View.
  const std::vector<Case> cases = {
      {Key::ArrowDown, "New", "File"},
      {Key::ArrowUp, "Quit", "File"},
      {Key::Home, "New", "File"},
      {Key::End, "Quit", "File"},
      {Key::ArrowLeft, "Zoom in", "View"},
      {Key::Escape, "[File]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.focused);
    MenuFixture f;
    f.settle();
    f.click(f.headings.at("File").rect.center());
    ASSERT_EQ(f.focused(), "[File]");
    f.keys({c.key});
    EXPECT_EQ(f.focused(), c.focused);
    EXPECT_EQ(f.open_heading(), c.open);
  }
}

TEST(MenuKeyboard, ASubmenuLeftForAnotherHeadingStaysClosedWhenItsMenuIsClickedOpen) {
  MenuFixture f;
  f.focus_heading("File");
  // New, Recent, a.wav, then across to Undo in Edit, and Escape closes Edit. Recent was open when
  // File was left, so a remembered submenu would come back with the click below.
  f.keys({Key::ArrowDown, Key::ArrowDown, Key::ArrowRight, Key::ArrowRight, Key::Escape});
  ASSERT_EQ(f.open_heading(), "");
  f.click(f.headings.at("File").rect.center());
  EXPECT_EQ(f.open_heading(), "File");
  EXPECT_FALSE(f.recent_open());
}

TEST(MenuKeyboard, AKeyInAPassThatIsDiscardedIsActedOnOnce) {
  MenuFixture f;
  f.focus_heading("File");
  f.keys({Key::ArrowDown});
  ASSERT_EQ(f.focused(), "New");
  // Keys reach only the first pass; the repeat never sees them.
  f.discard_first_pass = true;
  // Each step would end elsewhere if the key were handled in both passes: ArrowDown from New would
  // reach Save instead of Recent, and ArrowUp from Quit would reach Recent instead of Save.
  const std::pair<Key, const char*> steps[] = {{Key::ArrowDown, "Recent"}, {Key::End, "Quit"}, {Key::ArrowUp, "Save"}};
  for (const auto& [k, want] : steps) {
    // No settling here: the rows of an open menu are already known, so the focus has to arrive
    // within the frame of the key.
    f.frame({key(k)});
    EXPECT_EQ(f.focused(), want);
    EXPECT_EQ(f.open_heading(), "File");
  }
  f.frame({key(Key::Escape)});
  EXPECT_EQ(f.open_heading(), "");
  EXPECT_EQ(f.focused(), "[File]");
}

TEST(MenuRows, AClickOrActivationRunsTheRowOnceAndClosesTheMenu) {
  MenuFixture f;
  f.settle();
  f.click(f.headings.at("File").rect.center());
  ASSERT_EQ(f.open_heading(), "File");
  f.click(f.rows.at("Save").rect.center());
  // The whole list is compared, so a second run of Save or a run of a neighbouring row fails as
  // well.
  EXPECT_EQ(f.ran, std::vector<std::string>{"Save"});
  EXPECT_EQ(f.open_heading(), "");

  // The list keeps growing over the life of the fixture, so it is emptied before the keyboard half
  // of the test.
  f.ran.clear();
  f.focus_heading("Edit");
  f.keys({Key::ArrowDown, Key::ArrowDown, Key::Enter});
  EXPECT_EQ(f.ran, std::vector<std::string>{"Redo"});
  EXPECT_EQ(f.open_heading(), "");
}

TEST(MenuRows, DisabledRowsDoNothingWhenClicked) {
  MenuFixture f;
  f.settle();
  f.click(f.headings.at("File").rect.center());
  f.click(f.rows.at("Top").rect.center());
  // The second click also shows that the first one left the menu open. Both rows are inside the
  // popup, so pressing them does not count as a click outside.
  f.click(f.rows.at("Bottom").rect.center());
  EXPECT_TRUE(f.ran.empty());
  EXPECT_EQ(f.open_heading(), "File");
}

TEST(MenuRows, AClickOutsideClosesTheMenu) {
  MenuFixture f;
  f.settle();
  f.click(f.headings.at("File").rect.center());
  ASSERT_EQ(f.open_heading(), "File");
  f.click({700, 500});
  EXPECT_EQ(f.open_heading(), "");
  EXPECT_TRUE(f.ran.empty());
}

TEST(MenuChain, AnOpenSubmenuIsInsideItsMenuAndItsRowsCloseBoth) {
  MenuFixture f;
  f.settle();
  f.click(f.headings.at("File").rect.center());
  // Moving the pointer is enough to open the submenu; there is no click on Recent in this test.
  f.frame({move(f.rows.at("Recent").rect.center())});
  f.settle();
  ASSERT_TRUE(f.recent_open());
  // A submenu's id comes from its row's id and the text "submenu", while a heading's popup uses
  // "popup". Tests that rebuild the id must use the matching text.
  const Id submenu = kit_glue::hash_str(f.rows.at("Recent").id, "submenu");
  EXPECT_EQ(f.k.ctx.topmost_popup(), submenu) << "above the File menu in the popup chain";
  EXPECT_EQ(f.k.ctx.popup_chain_root(submenu), f.popup("File"));

  f.click(f.rows.at("b.wav").rect.center());  // disabled: a press inside and nothing else
  EXPECT_EQ(f.open_heading(), "File");
  EXPECT_TRUE(f.recent_open());
  // An enabled row ends the whole chain, not just the popup it sits in, and its label is recorded
  // exactly once.
  f.click(f.rows.at("c.wav").rect.center());
  EXPECT_EQ(f.ran, std::vector<std::string>{"c.wav"});
  EXPECT_EQ(f.open_heading(), "");
  EXPECT_FALSE(f.k.ctx.any_popup_open()) << "the submenu closed with its menu";
}

// A score that opens a context menu at the pointer on a secondary click:
// Duplicate, a Kit Piece submenu and a disabled row.
struct ContextFixture {
  KitFrame k{Appearance::Dark, true};
  const Id popup = Id::from_str("score-context");
  // The last response of the score. Its id is handed to the context menu as the place where the
  // focus goes after closing.
  Response score;
  std::map<std::string, Response> rows;
  std::vector<std::string> ran;
  bool shown = false;

  void row(Ui& ui, const std::string& label, bool enabled = true) {
    MenuRow r = menu::row_label(label);
    r.enabled = enabled;
    rows[label] = menu::row(ui, r);
    if (rows[label].clicked) ran.push_back(label);
  }
  // Returns the output by reference, unlike `MenuFixture::frame`, so read what you need from it
  // before drawing another frame.
  gui_core::FrameOutput& frame(std::vector<Event> events = {}) {
    return k.frame(std::move(events), [&](Ui& root) {
      // The order matters: the score reports the click, the popup is opened, and only then is the
      // menu drawn. With the menu drawn first, the pass of the click would find it closed and show
      // nothing.
      score = root.interact({{0, 0}, {800, 600}}, Id::from_str("score"), gui_core::Sense::clicks());
      if (score.secondary_clicked) gui_core::popup::open_at_pointer(root, popup);
      shown = menu::context_menu(root, popup, score.id, [&](Ui& ui) {
        row(ui, "Duplicate");
        rows["Kit Piece"] = menu::submenu_button(ui, "Kit Piece", [&](Ui& sub) {
          row(sub, "Kick");
          row(sub, "Snare");
          row(sub, "Ride", false);
        });
        row(ui, "Clear", false);
      });
    });
  }
  void click(Vec2 at, gui_core::PointerButton b = gui_core::PointerButton::Primary) {
    frame({move(at)});
    frame({press(at, b)});
    frame({release(at, b)});
    for (int i = 0; i < 3; ++i) frame();
  }
  // Needs the Kit Piece row to have been drawn, otherwise `at` throws. `open` calls this too, so
  // use it only after the menu has been shown once.
  Id submenu() const { return kit_glue::hash_str(rows.at("Kit Piece").id, "submenu"); }
  // Gives "menu", "menu+sub" or an empty string. A submenu that outlived its menu would read
  // "+sub" and match none of the expected values.
  std::string open() const {
    return std::string(k.ctx.is_popup_open(popup) ? "menu" : "") + (k.ctx.is_popup_open(submenu()) ? "+sub" : "");
  }
  // Draws one frame before the click so that the score is known when the press arrives, then opens
  // the submenu by hovering. Both steps are asserted, so a later failure belongs to the action
  // under test.
  void open_with_submenu() {
    frame();
    click({300, 200}, gui_core::PointerButton::Secondary);
    ASSERT_EQ(open(), "menu");
    frame({move(rows.at("Kit Piece").rect.center())});
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_EQ(open(), "menu+sub");
  }
};

TEST(ContextMenu, ASecondaryClickOpensItAtThePointerDrawnInFull) {
  ContextFixture f;
  f.frame();
  const Vec2 at{300, 200};
  f.frame({move(at)});
  f.frame({press(at, gui_core::PointerButton::Secondary)});
  // The menu opens on the release, which completes the click. Everything below looks at this one
  // frame, with no quiet frames after it.
  const auto& out = f.frame({release(at, gui_core::PointerButton::Secondary)});
  EXPECT_TRUE(f.shown);
  EXPECT_EQ(out.passes, 2u) << "measured, then shown";
  EXPECT_EQ(f.k.ctx.area_size(f.popup).has_value(), true);
  // The pointer is at 300 and the menu's margin is 6, so the rows start at 306.
  EXPECT_EQ(f.rows.at("Duplicate").rect.min.x, at.x + 6.0f) << "in the menu's margin from the pointer";
  bool visible = false;
  for (const auto& [layer, shapes] : f.k.ctx.shapes_in_paint_order())
    if (layer.id == f.popup)
      for (const auto& sh : shapes) visible = visible || sh.clip.is_positive();
  EXPECT_TRUE(visible) << "the frame of the click shows it";
}

TEST(ContextMenu, ClosesByTheRulesOfItsChain) {
  struct Case {
    const char* name;
    // An action is a function because row positions exist only once the menu has been drawn, which
    // happens in `open_with_submenu`.
    std::function<void(ContextFixture&)> act;
    const char* open;
    std::vector<std::string> ran;
  };
  const std::vector<Case> cases = {
      {"a press in the submenu keeps both", [](ContextFixture& f) { f.click(f.rows.at("Ride").rect.center()); },
       "menu+sub", {}},
      {"a press in the menu keeps it", [](ContextFixture& f) { f.click(f.rows.at("Clear").rect.center()); }, "menu", {}},
      {"a submenu row runs and closes the chain", [](ContextFixture& f) { f.click(f.rows.at("Snare").rect.center()); },
       "", {"Snare"}},
      {"a press outside closes both", [](ContextFixture& f) { f.click({700, 550}); }, "", {}},
      {"Escape closes the submenu first", [](ContextFixture& f) { f.frame({key(Key::Escape)}); }, "menu", {}},
      {"and then the menu", [](ContextFixture& f) {
         f.frame({key(Key::Escape)});
         f.frame({key(Key::Escape)});
       }, "", {}},
  };
  // A press on the disabled Clear row leaves "menu", not "menu+sub": the pointer has left Kit
  // Piece for another row of the same menu, so the submenu goes while the menu stays.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContextFixture f;
    f.open_with_submenu();
    c.act(f);
    EXPECT_EQ(f.open(), c.open);
    EXPECT_EQ(f.ran, c.ran);
  }
}

TEST(ContextMenu, EscapeHandsTheFocusBackToTheScore) {
  ContextFixture f;
  f.frame();
  f.click({300, 200}, gui_core::PointerButton::Secondary);
  // The secondary click leaves the menu open with no row focused by a key yet, so ArrowDown enters
  // at Duplicate, its first row.
  f.frame({key(Key::ArrowDown)});
  f.frame();
  EXPECT_EQ(f.k.ctx.focused(), f.rows.at("Duplicate").id) << "the keys move in the menu";
  f.frame({key(Key::Escape)});
  EXPECT_EQ(f.open(), "");
  EXPECT_EQ(f.k.ctx.focused(), f.score.id);
}

TEST(MenuWidths, RowsLineUpWithTheWidestFromThePassAfterItIsDrawn) {
  MenuFixture f;
  f.settle();
  f.click(f.headings.at("Edit").rect.center());
  // Undo and Redo differ in length but share one width. Their labels are short, so this is the
  // width of a menu that no long label has stretched.
  EXPECT_FLOAT_EQ(f.rows.at("Undo").rect.width(), 232.0f);
  EXPECT_FLOAT_EQ(f.rows.at("Redo").rect.width(), 232.0f);

  // A label that needs 300 points with its padding.
  f.wide_label = "W";
  // Grows the label by measuring it, so the test does not depend on the exact width of a glyph.
  // The 64 points stand for what a row adds around its text; the painter serves only to measure.
  while (text::measure_width(gui_core::Painter(f.k.ctx, {}, {}), f.wide_label, {13.0f, gui_core::FontFamily::Proportional}) +
             64.0f <
         300.0f) {
    f.wide_label += "W";
  }
  f.frame({key(Key::Escape)});
  f.settle();
  f.focus_heading("File");
  // The wide row is met for the first time while the menu is being drawn, after the rows above it
  // have been placed. The frame is therefore discarded and drawn again with the width now known.
  const auto& out = f.frame({key(Key::ArrowDown)});
  EXPECT_NE(std::find(out.discard_reasons.begin(), out.discard_reasons.end(), "align menu row widths"),
            out.discard_reasons.end());
  const float wide = f.rows.at(f.wide_label).rect.width();
  EXPECT_GE(wide, 300.0f);
  // Disabled rows and the submenu row are included, since a single row left at the old width would
  // break the right edge of the menu.
  for (const char* label : {"Top", "New", "Recent", "Save", "Quit", "Bottom"}) {
    EXPECT_FLOAT_EQ(f.rows.at(label).rect.width(), wide) << label;
  }
  EXPECT_FLOAT_EQ(behavior_state::menu_width(f.k.ctx, f.popup("File")), wide);
}

TEST(MenuHover, MovingOntoAnotherHeadingSwitchesMenusAtOnce) {
  MenuFixture f;
  f.settle();
  f.click(f.headings.at("File").rect.center());
  // One frame and no click or settling: the switch has to be finished when the frame ends. The
  // focus moves to the new heading and not into its rows, as after opening by click.
  f.frame({move(f.headings.at("Edit").rect.center())});
  EXPECT_EQ(f.open_heading(), "Edit");
  EXPECT_EQ(f.focused(), "[Edit]");
}

TEST(MenuHover, WithOnePassPerFrameTheSwitchWaitsForTheEndOfThePass) {
  MenuFixture f(1);
  f.settle();
  f.click(f.headings.at("File").rect.center());
  ASSERT_EQ(f.open_heading(), "File");
  // With a single pass there is no second drawing in which to show Edit. The open menu has changed
  // by the end of the frame, but its rows are checked only after settling.
  f.frame({move(f.headings.at("Edit").rect.center())});
  EXPECT_EQ(f.open_heading(), "Edit");
  EXPECT_EQ(f.focused(), "[Edit]");
  f.settle();
  EXPECT_FLOAT_EQ(f.rows.at("Undo").rect.width(), 232.0f) << "shown after its sizing pass";

  // A target disabled by the end of the pass is not switched to.
  f.heading_enabled["View"] = false;
  f.frame({move(f.headings.at("View").rect.center())});
  EXPECT_EQ(f.open_heading(), "Edit");
}

TEST(MenuHover, AHeadingDisabledInThisPassUndoesTheSwitch) {
  MenuFixture f;
  f.settle();
  f.click(f.headings.at("File").rect.center());
  f.keys({Key::ArrowDown});
  ASSERT_EQ(f.focused(), "New");
  // Edit was enabled when last drawn, so the pointer's move first switches to it. Drawing the
  // heading then shows that it is disabled, and the pass is discarded with File and its focused
  // row restored.
  f.heading_enabled["Edit"] = false;
  const auto& out = f.frame({move(f.headings.at("Edit").rect.center())});
  EXPECT_NE(std::find(out.discard_reasons.begin(), out.discard_reasons.end(),
                      "menu hover target became disabled this pass"),
            out.discard_reasons.end());
  EXPECT_EQ(f.open_heading(), "File");
  f.settle();
  EXPECT_EQ(f.open_heading(), "File");
  EXPECT_EQ(f.focused(), "New");

  // Disabled in both passes: never switched to.
  f.frame({move(f.headings.at("View").rect.center() + Vec2{60, 0})});
  f.frame({move(f.headings.at("Edit").rect.center())});
  EXPECT_EQ(f.open_heading(), "File");
}

TEST(MenuHover, HoveringASubmenuRowOpensItMeasuredAndAnotherRowClosesIt) {
  MenuFixture f;
  f.settle();
  f.click(f.headings.at("File").rect.center());
  // The submenu has no size yet when the pointer reaches its row. The first pass measures it and
  // is discarded, so its size is known by the end of the same frame.
  const auto& out = f.frame({move(f.rows.at("Recent").rect.center())});
  EXPECT_TRUE(f.recent_open());
  EXPECT_NE(std::find(out.discard_reasons.begin(), out.discard_reasons.end(), "measure the newly hovered menu"),
            out.discard_reasons.end());
  EXPECT_TRUE(f.k.ctx.area_size(kit_glue::hash_str(f.rows.at("Recent").id, "submenu")).has_value());
  f.frame({move(f.rows.at("Save").rect.center())});
  f.settle();
  EXPECT_FALSE(f.recent_open());
  EXPECT_EQ(f.open_heading(), "File");
}

TEST(MenuHover, AHoveredSubmenuClosedWithEscapeStaysClosedUntilThePointerMoves) {
  MenuFixture f;
  f.settle();
  f.click(f.headings.at("File").rect.center());
  const Vec2 on_row = f.rows.at("Recent").rect.center();
  f.frame({move(on_row)});
  f.settle();
  ASSERT_TRUE(f.recent_open());
  // The pointer is not moved here. If resting on the row were enough to open the submenu, it would
  // come back in the next frame and Escape would seem to do nothing.
  f.frame({key(Key::Escape)});
  f.settle();
  EXPECT_FALSE(f.recent_open()) << "the pointer still rests on its row";
  EXPECT_EQ(f.open_heading(), "File") << "Escape closed the topmost only";
  // Three points are a real movement but still end on the same row, so it is the motion and not a
  // change of row that opens the submenu again.
  f.frame({move(on_row + Vec2{3, 0})});
  f.settle();
  EXPECT_TRUE(f.recent_open());
}

TEST(MenuKeyboard, EnterOnTheRowOfAnOpenSubmenuClosesItAndEnterAgainOpensIt) {
  MenuFixture f;
  f.settle();
  // Puts the pointer away from the menus first, so that only the keys choose the row until the
  // pointer is moved on purpose.
  f.frame({move({700, 500})});
  f.focus_heading("File");
  f.keys({Key::ArrowDown, Key::ArrowDown});
  ASSERT_EQ(f.focused(), "Recent");
  const Vec2 on_row = f.rows.at("Recent").rect.center();
  f.frame({move(on_row)});
  f.settle();
  ASSERT_TRUE(f.recent_open()) << "opened by the pointer, the keys still on its row";
  ASSERT_EQ(f.focused(), "Recent");
  // Enter closes the submenu although the pointer still rests on its row, and the focus stays
  // there. Space then opens it again and, as with any opening by key, moves on to the first row.
  f.keys({Key::Enter});
  EXPECT_FALSE(f.recent_open());
  EXPECT_EQ(f.focused(), "Recent");
  EXPECT_EQ(f.open_heading(), "File");
  f.keys({Key::Space});
  EXPECT_TRUE(f.recent_open());
  EXPECT_EQ(f.focused(), "a.wav");
  EXPECT_TRUE(f.ran.empty());
}

TEST(MenuHover, ThePointerClosesAKeyboardOpenedSubmenuOnlyOnceItMoves) {
  MenuFixture f;
  f.settle();
  // Rests the pointer outside before the keys are used, so no row is hovered while the submenu is
  // opened from the keyboard.
  f.frame({move({700, 500})});
  f.focus_heading("File");
  f.keys({Key::ArrowDown, Key::ArrowDown, Key::ArrowRight});
  ASSERT_TRUE(f.recent_open());
  f.frame({move(f.rows.at("Save").rect.center())});
  f.settle();
  EXPECT_FALSE(f.recent_open());
}

// The texts the open popups show (their clip lets them through and they are
// not faded out), with where they are.
std::vector<std::pair<std::string, Vec2>> popup_texts(const KitFrame& k) {
  std::vector<std::pair<std::string, Vec2>> out;
  for (const auto& [layer, shapes] : k.ctx.shapes_in_paint_order()) {
    // Popups are drawn in the foreground; texts of the bar itself, such as the headings, are in
    // another layer and are left out.
    if (layer.order != gui_core::Order::Foreground) continue;
    for (const auto& s : shapes) {
      const auto* t = std::get_if<gui_core::TextShape>(&s.kind);
      // Empty and fully transparent texts are skipped. A popup that is only being measured may
      // already record its shapes, and these must not count as shown.
      if (t == nullptr || t->galley->sections.empty() || t->color_of(t->galley->sections[0]).a == 0) continue;
      // The text's rectangle is moved to its position and cut by the clip; if no area is left,
      // nothing of the text can be seen.
      if (t->galley->rect.translate(t->pos).intersect(s.clip).is_positive()) out.emplace_back(t->galley->text, t->pos);
    }
  }
  return out;
}

TEST(MenuFirstFrame, TheFirstFrameThatShowsAMenuShowsAllOfItInPlace) {
  struct Case {
    const char* what;
    // `before` brings the fixture into its starting state and may draw frames. `trigger` only
    // builds the events of the one frame under test, and gets the fixture because it needs current
    // positions.
    std::function<void(MenuFixture&)> before;
    std::function<std::vector<Event>(MenuFixture&)> trigger;
    const char* row;  // a row of the menu that opens
    int shown_in;       // frames after the one that opened it: a menu that replaces another comes at once
  };
  const auto open_file = [](MenuFixture& f) { f.click(f.headings.at("File").rect.center()); };
  const Case cases[] = {
      {"a click on a heading", [](MenuFixture& f) { f.frame({move(f.headings.at("Edit").rect.center())}); },
       [](MenuFixture& f) {
         // Press and release go into one frame, so the click and the opening belong to the same
         // frame and `shown_in` counts from there.
         const Vec2 at = f.headings.at("Edit").rect.center();
         return std::vector<Event>{press(at), release(at)};
       },
       "Undo", 1},
      {"ArrowDown on a focused heading", [](MenuFixture& f) { f.focus_heading("Edit"); },
       [](MenuFixture&) { return std::vector<Event>{key(Key::ArrowDown)}; }, "Undo", 1},
      {"the pointer moving to another heading", open_file,
       [](MenuFixture& f) { return std::vector<Event>{move(f.headings.at("View").rect.center())}; }, "Zoom in", 0},
      {"the pointer resting on a submenu row", open_file,
       [](MenuFixture& f) { return std::vector<Event>{move(f.rows.at("Recent").rect.center())}; }, "a.wav", 0},
      {"ArrowRight on a submenu row",
       [](MenuFixture& f) {
         f.frame({move({700, 500})});
         f.focus_heading("File");
         f.keys({Key::ArrowDown, Key::ArrowDown});
       },
       [](MenuFixture&) { return std::vector<Event>{key(Key::ArrowRight)}; }, "a.wav", 1},
      {"a menu opened again",
       [&](MenuFixture& f) {
         open_file(f);
         f.click(f.headings.at("File").rect.center());
         f.frame({move(f.headings.at("File").rect.center())});
       },
       [](MenuFixture& f) {
         const Vec2 at = f.headings.at("File").rect.center();
         return std::vector<Event>{press(at), release(at)};
       },
       "Save", 1},
  };
  for (const Case& c : cases) {
    MenuFixture f;
    f.settle();
    c.before(f);
    f.settle();
    // Six snapshots of the visible popup texts: index 0 is the frame of the trigger, followed by
    // five quiet frames, by the end of which the menu has come to rest.
    std::vector<std::vector<std::pair<std::string, Vec2>>> frames;
    f.frame(c.trigger(f));
    frames.push_back(popup_texts(f.k));
    for (int i = 0; i < 5; ++i) {
      f.frame();
      frames.push_back(popup_texts(f.k));
    }
    const auto first = std::find_if(frames.begin(), frames.end(), [&](const auto& texts) {
      return std::any_of(texts.begin(), texts.end(), [&](const auto& t) { return t.first == c.row; });
    });
    ASSERT_NE(first, frames.end()) << c.what;
    // For ArrowDown, snapshot 0 must not contain Undo and snapshot 1 must. Appearing too early
    // fails as well as appearing too late.
    EXPECT_EQ(first - frames.begin(), c.shown_in) << c.what;
    // Texts and positions are compared exactly with the last snapshot, so a missing row, a row
    // that moves later or a leftover of the previous menu all fail.
    EXPECT_EQ(*first, frames.back()) << c.what << ": complete and in place";
  }
}

TEST(MenuRows, AClickInADiscardedPassRunsTheRowOnce) {
  MenuFixture f;
  f.settle();
  f.click(f.headings.at("File").rect.center());
  f.discard_first_pass = true;
  const Vec2 at = f.rows.at("Save").rect.center();
  f.frame({move(at)});
  // The whole click falls into one frame that is drawn twice. Save must still be recorded once,
  // and the menu must close although the pass that saw the click may be the discarded one.
  f.frame({press(at), release(at)});
  f.settle();
  EXPECT_EQ(f.ran, std::vector<std::string>{"Save"});
  EXPECT_EQ(f.open_heading(), "");
}

// The label colour of a row as painted.
std::optional<gui_core::Color32> label_color(const gui_core::Context& ctx, std::string_view label) {
  // Takes the first text in paint order that equals the label exactly, so labels must be unique
  // within a frame. A label that was not painted gives no colour and fails the comparison with an
  // expected one.
  for (const auto& [layer, shapes] : ctx.shapes_in_paint_order())
    for (const auto& s : shapes)
      if (const auto* t = std::get_if<gui_core::TextShape>(&s.kind); t != nullptr && t->galley->text == label)
        return t->override_color;
  return std::nullopt;
}

TEST(MenuRows, PaintTheirStateInLabelAndHover) {
  for (const Appearance appearance : {Appearance::Dark, Appearance::Light}) {
    KitFrame k{appearance, true};
    MenuRow plain = menu::row_label("Plain");
    MenuRow danger = menu::row_label("Danger");
    danger.danger = true;
    MenuRow amber = menu::row_label("Amber");
    amber.attention = 1;
    MenuRow tint = menu::row_label("Tint");
    tint.attention = 2;
    MenuRow off = menu::row_label("Off");
    off.enabled = false;
    MenuRow checked = menu::row_label("Checked");
    checked.checked = true;
    checked.icon = 57;
    auto draw = [&](Ui& root) {
      for (const MenuRow& r : {plain, danger, amber, tint, off, checked}) menu::row(root, r);
    };
    k.frame({move({100, 4 * 30 + 14})}, draw);  // over "Tint"
    // The first frame places the rows and the second paints them with the pointer already resting
    // there, so the hover colours are read from settled positions.
    k.frame({}, draw);
    const Theme& t = k.theme;
    SCOPED_TRACE(t.dark ? "dark" : "light");
    const auto amber_text = t.dark ? gui_core::Color32::from_rgb(0xFB, 0x92, 0x3C) : gui_core::Color32::from_rgb(0xC2, 0x41, 0x0C);
    EXPECT_EQ(label_color(k.ctx, "Plain"), t.text);
    EXPECT_EQ(label_color(k.ctx, "Danger"), t.danger);
    // An attention of 1 recolours the label, with a different amber for each theme. An attention
    // of 2 leaves the label in the normal text colour, as the next check shows.
    EXPECT_EQ(label_color(k.ctx, "Amber"), amber_text);
    EXPECT_EQ(label_color(k.ctx, "Tint"), t.text);
    // Applied in two steps as in the painting, not once with 0.25, because a colour may be rounded
    // after each multiplication and the results could then differ by one.
    const gui_core::Color32 half = t.text_muted.gamma_multiply(0.5f);
    EXPECT_EQ(label_color(k.ctx, "Off"), half.gamma_multiply(0.5f)) << "half strength, then faded by the region";

    const auto rects = testing::of_kind<gui_core::RectShape>(k.shapes());
    const auto amber_tint = gui_core::Color32::from_rgba_unmultiplied(0xF5, 0x9E, 0x0B, 34);
    // Searches all rectangles and does not rely on an index. Fill, corner radius and height must
    // match on the same shape, so another rectangle that happens to share the colour is not
    // enough.
    EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [&](const gui_core::RectShape& r) {
      return r.fill == amber_tint && r.radius == gui_core::CornerRadius::same(6) && r.rect.height() == 26.0f;
    })) << "the amber hover tint";
  }
}

TEST(MenuRows, ShortcutTextsShowArrowGlyphs) {
  using gui_core::KeyboardShortcut;
  using gui_core::Modifiers;
  struct Case {
    KeyboardShortcut shortcut;
    const char* text;
  };
  const Modifiers ctrl = Modifiers::ctrl_only();
  const Modifiers ctrl_shift{false, true, true, true};
  // Modifiers come first, Ctrl before Shift, joined to the key with a plus. Arrow keys become a
  // glyph, while other keys keep their name or letter; without modifiers there is no leading plus.
  const std::vector<Case> cases = {
      {{ctrl, Key::ArrowUp}, "Ctrl+\u2191"},
      {{{}, Key::ArrowDown}, "\u2193"},
      {{ctrl_shift, Key::S}, "Ctrl+Shift+S"},
      {{{}, Key::Space}, "Space"},
      {{ctrl, Key::ArrowLeft}, "Ctrl+\u2190"},
  };
  for (const Case& c : cases) EXPECT_EQ(menu::shortcut_text(c.shortcut), c.text);
}

TEST(MenuNavigationState, StepTargetRingsOverEnabledEntries) {
  const Id a = Id::from_str("a");
  const Id b = Id::from_str("b");
  const Id c = Id::from_str("c");
  const Id d = Id::from_str("d");
  // Only b and d can be targets. The disabled a and c stay in the list, so they can still serve as
  // a starting position.
  const std::vector<MenuNavEntry> list{{a, false}, {b, true}, {c, false}, {d, true}};
  struct Case {
    std::optional<Id> current;
    std::uint8_t mode;
    bool backward;
    std::optional<Id> want;
  };
  // Mode 0 takes the first enabled entry, 1 the last, and 2 steps from `current`. From b forward,
  // c is skipped and d is found; from d the search wraps round to b. From the disabled a, backward
  // wraps to d. With no current entry, a backward step starts at the end.
  const std::vector<Case> cases = {
      {std::nullopt, 0, false, b}, {std::nullopt, 1, false, d}, {b, 2, false, d}, {d, 2, false, b},
      {b, 2, true, d},             {a, 2, false, b},            {a, 2, true, d},  {std::nullopt, 2, true, d},
  };
  for (const Case& k : cases) EXPECT_EQ(behavior_state::step_target(list, k.current, k.mode, k.backward), k.want);
  // With nothing enabled the search ends after one round without a result, even though `current`
  // is in the list.
  EXPECT_EQ(behavior_state::step_target({{a, false}}, a, 2, false), std::nullopt);
}

TEST(MenuBarStrip, MeasuresLabelsWithPaddingAndGaps) {
  KitFrame k;
  // Starts at -1 so that the 0 expected for an empty list can only come from the measurement
  // itself.
  float none = -1.0f;
  float two = 0.0f;
  float parts = 0.0f;
  k.idle([&](Ui& root) {
    none = menu_bar::measure_width(root, std::span<const std::string_view>{});
    const std::vector<std::string> labels{"File", "Edit"};
    two = menu_bar::measure_width(root, labels);
    // The labels are measured with the button font of the same ui, as a different font would make
    // the sum below meaningless.
    const gui_core::FontId font = root.style().text_styles.button;
    parts = text::measure_width(root.painter(), "File", font) + text::measure_width(root.painter(), "Edit", font);
  });
  EXPECT_EQ(none, 0.0f);
  // Two labels add 28 points of padding, 14 each, and the single gap between them adds 1. An empty
  // list has neither and measures 0.
  EXPECT_FLOAT_EQ(two, parts + 28.0f + 1.0f);
  // Called after the frame with only the context, so the bar's colours must be available outside
  // drawing and follow the theme.
  const MenuBarStyle s = menu_bar::style_metrics(k.ctx);
  EXPECT_EQ(s.text, k.theme.text);
  EXPECT_EQ(s.weak_text, k.theme.text_muted);
  EXPECT_EQ(s.selection_fill, k.theme.accent);
  EXPECT_EQ(s.panel_fill, k.theme.bg);
}

}  // namespace
}  // namespace arvel_kit
