// The shortcuts dialog's key labels, key tokens and filter.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arvel_kit/dialogs/shortcuts.hpp"

namespace arvel_kit {
namespace {

using Strings = std::vector<std::string>;

// Tables of inputs and expected results for the plain functions behind the dialog; no frame is
// drawn. Key texts are first put into their Linux spelling, then split into alternatives at a
// slash with spaces around it, and each alternative is split into tokens at its plus signs. The
// filter tests share groups() as input and compare folded text, so a query can match a
// description, a group title, the Linux label or the keys as they were written.
TEST(ShortcutKeys, LinuxLabels) {
  struct Case {
    const char* keys;
    const char* label;
  };
  // Cmd becomes Ctrl and Option becomes Alt. Where a text already offers Ctrl or Cmd, a plain swap
  // would give "Ctrl / Ctrl+S", so the pair is merged into one Ctrl.
  for (const Case& c : {Case{"Del / Esc / Cmd+Z", "Del / Esc / Ctrl+Z"}, Case{"Cmd+Wheel", "Ctrl+Wheel"},
                        Case{"Ctrl / Cmd+S", "Ctrl+S"}, Case{"Ctrl/Cmd+Shift+Z", "Ctrl+Shift+Z"},
                        Case{"Option+Drag", "Alt+Drag"}, Case{"Option", "Alt"}, Case{"Cmd", "Ctrl"},
                        Case{"Space", "Space"}, Case{"", ""}, Case{"Cmd+Option+P", "Ctrl+Alt+P"}})
    EXPECT_EQ(shortcuts::linux_key_label(c.keys), c.label) << c.keys;
}

TEST(ShortcutKeys, AlternativesAndTokens) {
  EXPECT_EQ(shortcuts::key_alternatives("Del / Esc / Ctrl+Z"), (Strings{"Del", "Esc", "Ctrl+Z"}));
  // Pieces are trimmed, but an empty piece between two separators is kept.
  EXPECT_EQ(shortcuts::key_alternatives(" A  /  / B"), (Strings{"A", "", "B"}));
  // A slash without spaces around it does not separate alternatives.
  EXPECT_EQ(shortcuts::key_alternatives("Ctrl/Z"), (Strings{"Ctrl/Z"}));
  struct Case {
    const char* alternative;
    Strings tokens;
  };
  // A "++" at the end means the plus key: "Ctrl+Shift++" gives Ctrl, Shift and "+". A single plus
  // at the end adds no token, so "Ctrl+" is just Ctrl. "+ +" would leave only blanks after the
  // split, so it stays whole.
  const Case cases[] = {
      {"Ctrl+Z", {"Ctrl", "Z"}},
      {"Ctrl + Shift + Z", {"Ctrl", "Shift", "Z"}},
      {"Ctrl++", {"Ctrl", "+"}},
      {"Ctrl+Shift++", {"Ctrl", "Shift", "+"}},
      {"+", {"+"}},
      {"", {""}},
      {"Space", {"Space"}},
      {"Ctrl+", {"Ctrl"}},
      {"+ +", {"+ +"}},
      {"Ctrl +  ++", {"Ctrl ", "  ", "+"}},  // before "++" nothing is trimmed
  };
  for (const Case& c : cases) EXPECT_EQ(shortcuts::key_tokens(c.alternative), c.tokens) << c.alternative;
}

TEST(ShortcutFilter, FoldsCaseInEveryScript) {
  struct Case {
    const char* a;
    const char* b;
  };
  // Lowercasing alone would leave "strasse" and "straße" different; folding has to turn ß into ss
  // as well.
  for (const Case& c : {Case{"STRASSE", "straße"}, Case{"ПАУЗА", "пауза"}, Case{"Ёлка", "ёЛКА"},
                        Case{"ÉTÉ", "été"}, Case{"Play", "pLAY"}})
    EXPECT_EQ(shortcuts::fold_case(c.a), shortcuts::fold_case(c.b)) << c.a;
  // The literals are split because A and a are hex digits and would otherwise be read as part of
  // the escape before them.
  EXPECT_EQ(shortcuts::fold_case("\xff" "A"), "\xef\xbf\xbd" "a") << "ill-formed bytes become U+FFFD";
}

// Tests refer to these groups by index, 0 to 2, so their order matters. Several keys are written
// with Cmd or Option, which makes their Linux label differ from the written text.
std::vector<ShortcutGroup> groups() {
  return {
      {"Wiedergabe", {{"Space", "Abspielen oder anhalten"}, {"Cmd+L", "Schleife an der Straße"}}, 104},
      {"Правка", {{"Cmd+Z", "Отменить"}, {"Del / Backspace", "Удалить удары"}}, 82},
      {"Editing", {{"Option+Drag", "Duplicate hits"}, {"Ctrl++", "Zoom in"}}, 82},
  };
}

// Each row is flattened to "title: description", so one comparison checks the order and the group
// of every kept row. A group without rows would leave no trace here.
std::vector<std::string> kept(const std::vector<FilteredGroup>& out) {
  std::vector<std::string> rows;
  for (const auto& g : out)
    for (const auto& r : g.rows) rows.push_back(g.title + ": " + r.description);
  return rows;
}

TEST(ShortcutFilter, MatchesInThreeLanguages) {
  struct Case {
    const char* query;
    std::optional<std::size_t> category;
    Strings rows;
  };
  // A row is kept if any of its texts matches: "ctrl+z" finds the Linux label of Cmd+Z, while
  // "cmd+l" can only match the keys as written, since that label reads Ctrl+L. With category 0,
  // "ctrl" keeps just the loop row, although rows in the other groups match too. Category 5 is
  // past the last index, 2, and is ignored.
  const Case cases[] = {
      {"", std::nullopt,
       {"Wiedergabe: Abspielen oder anhalten", "Wiedergabe: Schleife an der Straße", "Правка: Отменить",
        "Правка: Удалить удары", "Editing: Duplicate hits", "Editing: Zoom in"}},
      {"STRASSE", std::nullopt, {"Wiedergabe: Schleife an der Straße"}},
      {"  ABSPIELEN ", std::nullopt, {"Wiedergabe: Abspielen oder anhalten"}},
      {"УДАЛИТЬ", std::nullopt, {"Правка: Удалить удары"}},
      {"правка", std::nullopt, {"Правка: Отменить", "Правка: Удалить удары"}},  // the title keeps the group
      {"DUPLICATE", std::nullopt, {"Editing: Duplicate hits"}},
      {"ctrl+z", std::nullopt, {"Правка: Отменить"}},              // written with Cmd
      {"cmd+l", std::nullopt, {"Wiedergabe: Schleife an der Straße"}},  // the row's own keys
      {"alt+", std::nullopt, {"Editing: Duplicate hits"}},
      {"ctrl", 0, {"Wiedergabe: Schleife an der Straße"}},
      {"", 2, {"Editing: Duplicate hits", "Editing: Zoom in"}},
      {"", 5, {"Wiedergabe: Abspielen oder anhalten", "Wiedergabe: Schleife an der Straße", "Правка: Отменить",
               "Правка: Удалить удары", "Editing: Duplicate hits", "Editing: Zoom in"}},  // stale: all
      {"nothing like it", std::nullopt, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kept(shortcuts::filter_rows(groups(), c.query, c.category)), c.rows) << c.query;
}

TEST(ShortcutFilter, KeptRowsCarryTheLinuxLabelAndTheirGroupsPosition) {
  // The letter z occurs in "Ctrl+Z" and "Zoom in" but nowhere in the first group, so that group is
  // left out. The positions are therefore 1 and 2, counted in the input list and not in the
  // result.
  const auto out = shortcuts::filter_rows(groups(), "z", std::nullopt);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].position, 1u);
  EXPECT_EQ(out[0].icon, 82);
  EXPECT_EQ(out[0].rows, (std::vector<FilteredRow>{{"Ctrl+Z", "Отменить"}}));
  EXPECT_EQ(out[1].position, 2u);
  EXPECT_EQ(out[1].rows, (std::vector<FilteredRow>{{"Ctrl++", "Zoom in"}}));
  EXPECT_TRUE(shortcuts::filter_rows({}, "", std::nullopt).empty());
}

}  // namespace
}  // namespace arvel_kit
