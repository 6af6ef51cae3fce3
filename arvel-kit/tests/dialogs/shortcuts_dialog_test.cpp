// The shortcuts dialog driven by scripted input: category chips, the empty
// state, and closing once with the filter emptied for the next opening.

#include <gtest/gtest.h>

#include "arvel_kit/dialogs/shortcuts.hpp"
#include "dialog_frame.hpp"

namespace arvel_kit {
namespace {

using gui_core::Key;
using gui_core::Vec2;
using gui_core::headless::key;
using gui_core::headless::press;
using gui_core::headless::release;

// Each test builds a fresh Shortcuts, draws frames through a headless kit frame, and then looks at
// the painted text, the stored filter and what present returned. The query and category are kept
// in the context under o.id, so a test can set them with store_filter and read them back after a
// frame. A click is aimed at text from the last drawn frame, so a frame has to run before it. The
// click itself draws one frame with the press and release in it, and passes then holds the results
// of that frame alone.
struct Shortcuts {
  testing::KitFrame f = testing::dialog_frame();
  ShortcutsDialogOptions o;
  bool discard_first_pass = false;
  std::vector<bool> passes;

  Shortcuts() {
    o.id = gui_core::Id::from_str("shortcuts-test");
    o.width = 620.0f;
    // The texts mix the cases the key caps must cope with: Cmd, which is drawn as Ctrl,
    // alternatives split by slashes, and a plus that is itself a key. A category is an index into
    // this list, so 0 is playback and 1 is score editing.
    o.groups = {{"Playback & Transport", {{"Space", "Play or pause"}, {"Cmd+L", "Loop"}}, 104},
                {"Score & Groove Editing", {{"Del / Esc / Cmd+Z", "Undo or delete"}, {"Ctrl++", "Zoom in"}}, 82}};
  }
  void frame(std::vector<gui_core::Event> events = {}) {
    // Without this, front() and back() would mix passes of different frames.
    passes.clear();
    f.frame(std::move(events), [&](gui_core::Ui&) {
      // Only pass 0 asks for a discard. The frame then runs once more, and that second pass must
      // still deliver what the first one saw.
      if (discard_first_pass && f.ctx.pass_index() == 0) f.ctx.request_discard("test");
      passes.push_back(shortcuts::present(o, f.ctx));
    });
  }
  void click(std::string_view text) {
    const auto p = testing::text_at(f.ctx, text);
    // A failed ASSERT returns from this helper only, so the calling test goes on without having
    // clicked.
    ASSERT_TRUE(p.has_value()) << text;
    frame({press(*p), release(*p)});
  }
  bool shows(std::string_view text) const { return testing::painted(f.ctx, text); }
};

TEST(ShortcutsDialog, KeysAreDrawnInTheirLinuxSpelling) {
  Shortcuts s;
  s.frame();
  s.frame();
  EXPECT_TRUE(s.shows("Keyboard Shortcuts"));
  for (const char* cap : {"Del", "Esc", "Ctrl", "Z", "+", "/"}) EXPECT_TRUE(s.shows(cap)) << cap;
  EXPECT_FALSE(s.shows("Cmd"));
}

TEST(ShortcutsDialog, ChipsChooseOneCategoryAndTheSameChipChoosesAllAgain) {
  Shortcuts s;
  s.frame();
  s.frame();
  EXPECT_TRUE(s.shows("Play or pause"));
  // The chip is the first painted "Score & Groove Editing"; the group header comes later.
  s.click("Score & Groove Editing");
  s.frame();
  EXPECT_EQ(shortcuts::load_category(s.f.ctx, s.o.id), std::optional<std::size_t>(1));
  EXPECT_FALSE(s.shows("Play or pause"));
  EXPECT_TRUE(s.shows("Zoom in"));
  s.click("Score & Groove Editing");
  s.frame();
  EXPECT_EQ(shortcuts::load_category(s.f.ctx, s.o.id), std::nullopt);
  EXPECT_TRUE(s.shows("Play or pause"));
}

TEST(ShortcutsDialog, OneGroupHasNoChips) {
  Shortcuts s;
  // Keeps only "Playback & Transport".
  s.o.groups.resize(1);
  s.frame();
  s.frame();
  EXPECT_TRUE(s.shows("Play or pause"));
  // The title appears once: as the group's header, not also as a chip.
  std::size_t n = 0;
  // The comparison covers the whole text, and each match adds 1 through the bool.
  for (const auto& t : testing::of_kind<gui_core::TextShape>(s.f.shapes())) n += t.galley->text == "Playback & Transport";
  EXPECT_EQ(n, 1u);
}

TEST(ShortcutsDialog, EmptyStateQuotesTheTrimmedQueryAndClearsTheFilter) {
  Shortcuts s;
  s.frame();
  // A query and a category are stored together, so the Clear button has to reset both. The frame
  // after this draws them.
  shortcuts::store_filter(s.f.ctx, s.o.id, "  nothing  ", 0);
  s.frame();
  EXPECT_TRUE(s.shows("No shortcuts match \u201cnothing\u201d."));
  s.click("Clear");
  // The click must ask for another frame, or the refilled list would wait for the next input.
  EXPECT_TRUE(s.f.out.repaint_after.has_value());
  s.frame();
  // The list's view takes its new height in the frame after it grew.
  EXPECT_TRUE(s.f.out.repaint_after.has_value());
  s.frame();
  EXPECT_EQ(shortcuts::load_query(s.f.ctx, s.o.id), "");
  EXPECT_EQ(shortcuts::load_category(s.f.ctx, s.o.id), std::nullopt);
  EXPECT_TRUE(s.shows("Zoom in"));

  Shortcuts none;
  none.o.groups.clear();
  none.frame();
  none.frame();
  EXPECT_TRUE(none.shows("No matching results"));
  EXPECT_FALSE(none.shows("Clear")) << "nothing to clear";
}

TEST(ShortcutsDialog, ClosesOnceAndForgetsTheFilter) {
  for (const bool discard : {false, true}) {
    Shortcuts s;
    s.frame();
    s.frame();
    // The query and the category are both set, so closing has two things to forget.
    shortcuts::store_filter(s.f.ctx, s.o.id, "zoom", 1);
    s.frame();
    s.discard_first_pass = discard;
    s.frame({key(Key::Escape)});
    EXPECT_EQ(s.passes.back(), true) << (discard ? "after a discarded pass" : "");
    if (discard) {
      // The discarded pass saw Escape but must answer false, because its result is thrown away.
      // The pass that follows answers true.
      EXPECT_EQ(s.passes.front(), false);
    }
    EXPECT_EQ(shortcuts::load_query(s.f.ctx, s.o.id), "");
    EXPECT_EQ(shortcuts::load_category(s.f.ctx, s.o.id), std::nullopt);
    // With discard set this frame also runs two passes, so it shows that neither the Escape nor
    // the stored result comes back.
    s.frame();
    EXPECT_EQ(s.passes.back(), false) << "closed is reported once";
  }
}

TEST(ShortcutsDialog, AFocusedSearchFieldTakesEscapeBeforeTheSheet) {
  Shortcuts s;
  s.frame();
  s.frame();
  shortcuts::store_filter(s.f.ctx, s.o.id, "zoom", std::nullopt);
  s.frame();
  // The query drawn by the frame above is the text to aim at.
  s.click("zoom");  // focuses the field
  s.frame({key(Key::Escape)});
  EXPECT_FALSE(s.passes.back()) << "the first Escape empties the query";
  EXPECT_EQ(shortcuts::load_query(s.f.ctx, s.o.id), "");
  s.frame({key(Key::Escape)});
  EXPECT_FALSE(s.passes.back()) << "the second releases the field";
  s.frame({key(Key::Escape)});
  EXPECT_TRUE(s.passes.back());
}

}  // namespace
}  // namespace arvel_kit
