/*
 * Checks the two parts of the unsaved-changes prompt that work without a window. unsaved::texts
 * turns a reason, two flags and optional captions into the title, body and button labels;
 * unsaved::key_choice turns a key state into a choice. Both are called directly on tables of plain
 * values, with no frames to run. key_choice reads its input through two callables, so a test sees
 * the decision and also which press was used up.
 */
#include <gtest/gtest.h>

#include <utility>

#include "arvel_kit/dialogs/unsaved.hpp"

namespace arvel_kit {
namespace {

using namespace unsaved_reason;

const DialogStrings& en() { return dialogs::strings_for(CatalogLanguage::En); }

TEST(UnsavedTexts, TitleAndBodyByReason) {
  struct Case {
    UnsavedReason reason;
    bool save_offered;
    const char* title;
    const char* body;
    const char* save;
  };
  // The body depends on whether saving is offered: the first text goes with true, the second with
  // false. A Custom reason brings its own title and body, which are used whatever the flag says.
  const char* lost = "Your edits will be permanently lost if you continue without saving.";
  const char* discards = "This workspace has unsaved edits. Continuing will discard them permanently.";
  const Case cases[] = {
      {Closing{"Tamborix"}, true, "Save changes before closing Tamborix?", lost, "Save & Close"},
      {OpeningFile{}, true, "Save changes before opening another file?", lost, "Save & Continue"},
      {NewDocument{}, false, "Save changes before starting a new document?", discards, "Save & Continue"},
      {Switching{"Groove B"}, true, "Save changes before switching to \u201CGroove B\u201D?", lost, "Save & Continue"},
      {Custom{"Leave the editor?", "Your takes are kept."}, false, "Leave the editor?", "Your takes are kept.",
       "Save & Continue"},
  };
  for (const auto& c : cases) {
    // The three empty arguments are the save, discard and keep captions; left empty, they give way
    // to the defaults.
    const UnsavedTexts t = unsaved::texts(en(), c.reason, c.save_offered, false, {}, {}, {});
    EXPECT_EQ(t.title, c.title);
    EXPECT_EQ(t.body, c.body);
    EXPECT_EQ(t.save_label, c.save);
    EXPECT_EQ(t.discard_label, "Discard Changes");
    EXPECT_EQ(t.keep_label, "Keep Editing");
  }
}

TEST(UnsavedTexts, CaptionPrecedence) {
  struct Case {
    UnsavedReason reason;
    bool save_as;
    std::optional<std::string> save_label;
    const char* save;
  };
  const Case cases[] = {
      {Closing{"Tamborix"}, true, std::nullopt, "Save As\u2026"},  // save-as wins over the reason
      {OpeningFile{}, true, std::nullopt, "Save As\u2026"},
      {Closing{"Tamborix"}, true, "Save Project", "Save Project"},  // a given caption wins over both
      {OpeningFile{}, false, "", ""},                               // used unchanged, also when empty
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unsaved::texts(en(), c.reason, true, c.save_as, c.save_label, {}, {}).save_label, c.save);
  }
  // An absent caption and an empty one differ: {} falls back to the default, while "" is a given
  // caption and comes back as it is.
  const UnsavedTexts given = unsaved::texts(en(), OpeningFile{}, true, false, {}, "Throw Away", "");
  EXPECT_EQ(given.discard_label, "Throw Away");
  EXPECT_EQ(given.keep_label, "");
}

TEST(UnsavedTexts, OtherLanguagesFillTheSamePlaceholders) {
  const UnsavedTexts de = unsaved::texts(dialogs::strings_for(CatalogLanguage::De), Switching{"B"}, true, false, {},
                                         {}, {});
  // Only the quoted name is looked for, so the German title may be reworded as long as it keeps
  // the placeholder inside German quotation marks.
  EXPECT_NE(de.title.find("\u201EB\u201C"), std::string::npos) << de.title;
  const UnsavedTexts ja = unsaved::texts(dialogs::strings_for(CatalogLanguage::Ja), Closing{"Tamborix"}, true, false,
                                         {}, {}, {});
  EXPECT_EQ(ja.title, "Tamborix を閉じる前に変更を保存しますか？");
}

TEST(UnsavedKeys, PrecedenceOfShortcutEnterAndDismissal) {
  struct Case {
    UnsavedKeyState state;
    bool shortcut;  // in the input
    bool enter;
    UnsavedChoice choice;
    bool shortcut_taken;
    bool enter_taken;
  };
  using C = UnsavedChoice;
  // The four flags of a state read, in order: busy, popup open, saving offered, dismissed. In the
  // first row both keys are present and the shortcut wins, so Enter stays in the input. With
  // saving off and both keys present, the shortcut stays and Enter is taken to keep editing.
  const Case cases[] = {
      // saving offered: the shortcut first, then Enter, then a dismissal
      {{false, false, true, false}, true, true, C::Save, true, false},
      {{false, false, true, false}, false, true, C::Save, false, true},
      {{false, false, true, true}, false, false, C::KeepEditing, false, false},
      {{false, false, true, true}, true, false, C::Save, true, false},
      {{false, false, true, false}, false, false, C::Pending, false, false},
      // saving not offered: the shortcut stays in the input, Enter keeps editing
      {{false, false, false, false}, true, false, C::Pending, false, false},
      {{false, false, false, false}, true, true, C::KeepEditing, false, true},
      {{false, false, false, true}, false, false, C::KeepEditing, false, false},
      // a popup open: keys are left alone, only a dismissal counts
      {{false, true, true, false}, true, true, C::Pending, false, false},
      {{false, true, false, true}, true, true, C::KeepEditing, false, false},
      // busy: nothing is taken and nothing decided
      {{true, false, true, true}, true, true, C::Pending, false, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    bool shortcut = c.shortcut;
    bool enter = c.enter;
    // Stands in for taking a press from the input: the callable returns the flag and clears it. It
    // holds a reference, so the local flag shows afterwards whether key_choice called it.
    auto take = [](bool& in) {
      return [&in] { return std::exchange(in, false); };
    };
    EXPECT_EQ(unsaved::key_choice(c.state, take(shortcut), take(enter)), c.choice) << "case " << i;
    // A press remains if it was there and was not to be taken. In case 0 the shortcut ends as
    // false and Enter, checked next, as true.
    EXPECT_EQ(shortcut, c.shortcut && !c.shortcut_taken) << "case " << i;
    EXPECT_EQ(enter, c.enter && !c.enter_taken) << "case " << i;
  }
}

}  // namespace
}  // namespace arvel_kit
