// The unsaved-changes prompt on a headless window: keys, dismissal, the
// footer's buttons, the busy state, a choice made in a discarded pass, and
// the file card.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../components/kit_frame.hpp"
#include "../components/recorded_shapes.hpp"
#include "arvel_kit/components/button.hpp"
#include "arvel_kit/dialogs/unsaved.hpp"

namespace arvel_kit {
namespace {

using gui_core::Event;
using gui_core::Key;
using gui_core::Modifiers;
using gui_core::Rect;
using gui_core::RectShape;
using gui_core::TextShape;
using gui_core::Ui;
using gui_core::Vec2;
using gui_core::headless::key;
using gui_core::headless::move;
using gui_core::headless::press;
using gui_core::headless::release;
using test_support::painted_text;
using testing::KitFrame;
using testing::key_presses;
using C = UnsavedChoice;

// Draws the prompt on a headless window and records what present returned in each pass and which
// key presses it left behind. Tests set the fields between frames. Every call to frame clears
// passes first, so last() speaks for the newest frame only.
struct PromptFixture {
  PromptFixture() : f(Appearance::Dark, true) {
    p.id = gui_core::Id::from_str("tbx-leave-prompt");
    p.reason = unsaved_reason::OpeningFile{};
    p.document_name = "groove.tmbx";
  }
  KitFrame f;
  UnsavedChangesPrompt p;
  bool popup = false;
  bool discard_first_pass = false;
  std::vector<C> passes;  // the result of every pass of the last frame
  std::size_t enter_left = 0;
  std::size_t s_left = 0;

  // Runs one frame, which may take several passes. The popup and the discard request come before
  // present so that it meets them in the same pass. The counts are overwritten in each pass, so
  // after a frame of two passes they describe the second.
  gui_core::FrameOutput& frame(std::vector<Event> events = {}) {
    passes.clear();
    return f.frame(std::move(events), [&](Ui& root) {
      gui_core::Context& ctx = root.ctx();
      if (popup) ctx.open_popup(gui_core::Id::from_str("some-popup"));
      // Asked for in pass 0 only; without that test the repeated pass would ask for a discard
      // again.
      if (discard_first_pass && ctx.pass_index() == 0) ctx.request_discard("another component measures");
      passes.push_back(unsaved::present(ctx, p));
      // Counted after present has run: a press it took is gone from the input, one it ignored is
      // still there.
      enter_left = key_presses(ctx, Key::Enter);
      s_left = key_presses(ctx, Key::S);
    });
  }
  // Needs a frame drawn before it, since back() on an empty vector is undefined.
  C last() const { return passes.back(); }
  void settle() {
    frame();
    frame();
  }
  Vec2 centre_of(std::string_view wanted) const { return test_support::text_rect(f.ctx, wanted).center(); }
  // Finds the card by its look: corner radius 12, the theme's raised fill and no blur. Restyling
  // the card means changing these conditions too, because the clicks aimed at the close button and
  // outside the card are measured from this rectangle. With no match it is Rect::nothing(), and
  // such points mean nothing.
  Rect card() const {
    for (const auto& r : testing::of_kind<RectShape>(f.shapes()))
      if (r.radius == gui_core::CornerRadius::same(12) && r.fill == f.theme.raised && r.blur == 0.0f) return r.rect;
    return Rect::nothing();
  }
  std::optional<TextShape> text(std::string_view wanted) const { return test_support::find_text(f.ctx, wanted); }
  std::vector<Event> click(Vec2 at) { return {move(at), press(at), release(at)}; }
};

const Event kCtrlS = key(Key::S, Modifiers::ctrl_only());

TEST(UnsavedPromptKeys, EnterAndTheSaveShortcut) {
  // enter_left and s_left are the presses still in the input after the prompt had its turn. A 1
  // means code running later in the frame could still act on that key.
  struct Case {
    const char* what;
    bool save_offered;
    std::vector<Event> keys;
    C choice;
    std::size_t enter_left;
    std::size_t s_left;
  };
  const Case cases[] = {
      {"Enter, saving offered", true, {key(Key::Enter)}, C::Save, 0, 0},
      {"Enter, no saving", false, {key(Key::Enter)}, C::KeepEditing, 0, 0},
      {"shortcut, saving offered", true, {kCtrlS}, C::Save, 0, 0},
      {"shortcut, no saving: left in the input", false, {kCtrlS}, C::Pending, 0, 1},
      {"shortcut and Enter: only the shortcut is taken", true, {kCtrlS, key(Key::Enter)}, C::Save, 1, 0},
      {"Escape", true, {key(Key::Escape)}, C::KeepEditing, 0, 0},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, so no focus or pending choice carries over from the one before.
    PromptFixture t;
    t.p.save_offered = c.save_offered;
    t.settle();
    t.frame(c.keys);
    EXPECT_EQ(t.last(), c.choice) << c.what;
    EXPECT_EQ(t.enter_left, c.enter_left) << c.what;
    EXPECT_EQ(t.s_left, c.s_left) << c.what;
    t.frame();
    EXPECT_EQ(t.last(), C::Pending) << c.what << ": reported once";
  }
}

TEST(UnsavedPromptKeys, WhileAPopupIsOpenOnlyADismissalCounts) {
  PromptFixture t;
  t.popup = true;
  t.settle();
  // Escape is sent too, and the result is still Pending: under an open popup that key is no
  // dismissal of the prompt, while the click below is.
  t.frame({key(Key::Enter), kCtrlS, key(Key::Escape)});
  EXPECT_EQ(t.last(), C::Pending);
  EXPECT_EQ(t.enter_left, 1u) << "keys are not looked at";
  EXPECT_EQ(t.s_left, 1u);
  const Rect card = t.card();
  // The point lies 26 left of the card's right edge and 24 below its top: for a right edge at 500
  // and a top at 100 it is (474, 124).
  t.frame(t.click({card.max.x - 40.0f + 14.0f, card.min.y + 24.0f}));
  EXPECT_EQ(t.last(), C::KeepEditing) << "the close button still dismisses";
}

// A click leaves the workspace button focused, and a focused button answers to Enter and Space.
// Unless the prompt drops that focus on opening, a key meant for it would press the button beneath
// again.
TEST(UnsavedPromptKeys, TheWorkspaceButtonClickedLastGetsNoKeyWhileThePromptIsOpen) {
  struct Case {
    const char* what;
    bool save_offered;
    std::vector<std::vector<Event>> frames;  // after the prompt opened
    C choice;
  };
  // Space alone decides nothing because no button has the focus. After Tab it presses the prompt's
  // first button, which is Discard when saving is not offered.
  const Case cases[] = {
      {"Enter, no saving", false, {{key(Key::Enter)}}, C::KeepEditing},
      {"Enter, saving offered", true, {{key(Key::Enter)}}, C::Save},
      {"Space", false, {{key(Key::Space)}}, C::Pending},
      {"Tab to the first button, then Space", false, {{key(Key::Tab)}, {}, {key(Key::Space)}}, C::Discard},
  };
  for (const Case& c : cases) {
    PromptFixture t;
    t.p.save_offered = c.save_offered;
    bool open = false;
    int workspace_clicks = 0;
    gui_core::Response workspace;
    // Draws the workspace button and the prompt in one pass, which the fixture's own frame cannot
    // do. It therefore appends to passes by hand, and the loop below clears them before each
    // frame.
    auto draw = [&](Ui& root) {
      root.child(Rect{{20, 20}, {300, 60}}, [&](Ui& bar) {
        ButtonOptions b;
        b.label = "Open…";
        workspace = button::show(bar, b);
        // Adds up over all frames, so the final count of 1 shows that only the mouse click fired
        // the button.
        workspace_clicks += workspace.clicked ? 1 : 0;
      });
      if (open) t.passes.push_back(unsaved::present(root.ctx(), t.p));
    };
    t.f.idle(draw);
    t.f.idle(draw);
    const Vec2 at = workspace.rect.center();
    t.f.frame({move(at), press(at), release(at)}, draw);
    ASSERT_EQ(workspace_clicks, 1) << c.what;
    ASSERT_EQ(t.f.ctx.focused(), workspace.id) << c.what << ": the click focused it";

    open = true;
    t.f.idle(draw);
    t.f.idle(draw);
    EXPECT_EQ(t.f.ctx.focused(), std::nullopt) << c.what << ": the prompt took the focus";
    for (const auto& events : c.frames) {
      t.passes.clear();
      t.f.frame(events, draw);
      // Compared with the button's id and not with an empty focus, as Tab rightly moves the focus
      // to a button of the prompt.
      EXPECT_NE(t.f.ctx.focused(), workspace.id) << c.what;
    }
    EXPECT_EQ(workspace_clicks, 1) << c.what << ": the workspace button did not fire again";
    EXPECT_EQ(t.last(), c.choice) << c.what;
  }
}

TEST(UnsavedPromptButtons, EachButtonGivesItsChoice) {
  struct Case {
    bool save_offered;
    const char* caption;
    C choice;
  };
  const Case cases[] = {
      {true, "Save & Continue", C::Save},      {true, "Discard Changes", C::Discard},
      {true, "Keep Editing", C::KeepEditing},  {false, "Discard Changes", C::Discard},
      {false, "Keep Editing", C::KeepEditing},
  };
  for (const Case& c : cases) {
    PromptFixture t;
    t.p.save_offered = c.save_offered;
    t.settle();
    // The save button must be missing when saving is not offered, so both values of the flag are
    // checked here.
    EXPECT_EQ(painted_text(t.f.ctx, "Save & Continue"), c.save_offered);
    ASSERT_TRUE(t.text(c.caption)) << c.caption;
    // The click goes to the middle of the painted caption, hence the assertion before it that the
    // caption exists.
    t.frame(t.click(t.centre_of(c.caption)));
    EXPECT_EQ(t.last(), c.choice) << c.caption;
  }
}

TEST(UnsavedPromptButtons, DismissalByCloseButtonAndClickOutside) {
  for (const bool outside : {false, true}) {
    PromptFixture t;
    t.settle();
    const Rect card = t.card();
    // Outside is 30 left of and 30 above the card's corner: a corner at (200, 150) gives (170,
    // 120).
    const Vec2 at = outside ? Vec2{card.min.x - 30.0f, card.min.y - 30.0f}
                            : Vec2{card.max.x - 40.0f + 14.0f, card.min.y + 24.0f};
    t.frame(t.click(at));
    EXPECT_EQ(t.last(), C::KeepEditing) << (outside ? "outside" : "close button");
  }
}

TEST(UnsavedPromptBusy, ShowsProgressAndTakesNothing) {
  PromptFixture t;
  t.p.busy = true;
  t.settle();
  EXPECT_TRUE(painted_text(t.f.ctx, "Saving changes\u2026"));
  const Rect card = t.card();
  // Unlike in the idle state, every key stays in the input here, as the two counts of 1 show.
  t.frame({key(Key::Escape), key(Key::Enter), kCtrlS});
  EXPECT_EQ(t.last(), C::Pending);
  EXPECT_EQ(t.enter_left, 1u);
  EXPECT_EQ(t.s_left, 1u);
  ASSERT_TRUE(t.text("Save & Continue")) << "the footer is still drawn, faded";
  t.frame(t.click(t.centre_of("Save & Continue")));
  EXPECT_EQ(t.last(), C::Pending) << "the footer is inert";
  t.frame(t.click({card.max.x - 40.0f + 14.0f, card.min.y + 24.0f}));
  EXPECT_EQ(t.last(), C::Pending) << "no close button";
  t.frame(t.click({card.min.x - 30.0f, card.min.y - 30.0f}));
  EXPECT_EQ(t.last(), C::Pending) << "no dismissal by a click outside";

  // The same fixture goes on, so the ignored keys and clicks must not leave the prompt stuck or
  // already answered.
  t.p.busy = false;
  t.frame();
  t.frame({key(Key::Enter)});
  EXPECT_EQ(t.last(), C::Save) << "answerable again once the save ends";
}

// The click arrives in pass 0, which is thrown away. That pass returns Pending and the choice is
// held for pass 1, giving {Pending, Discard}. Reporting it at once would hand the caller a result
// from a discarded pass. The following frame has one pass and returns Pending, so the held choice
// was cleared.
TEST(UnsavedPromptLatch, AChoiceInADiscardedPassIsReportedOnceInTheNextPass) {
  PromptFixture t;
  t.settle();
  t.discard_first_pass = true;
  t.frame(t.click(t.centre_of("Discard Changes")));
  EXPECT_EQ(t.passes, (std::vector<C>{C::Pending, C::Discard}));
  t.discard_first_pass = false;
  t.frame();
  EXPECT_EQ(t.passes, (std::vector<C>{C::Pending}));
}

TEST(UnsavedPromptCard, BadgeLocationAndALongNameCut) {
  {
    PromptFixture t;
    t.p.document_name.reset();
    t.p.location = "~/Music/grooves";
    t.settle();
    EXPECT_TRUE(painted_text(t.f.ctx, "Unsaved"));
    EXPECT_TRUE(painted_text(t.f.ctx, "~/Music/grooves"));
  }
  {
    PromptFixture t;
    t.p.document_name.reset();
    t.settle();
    EXPECT_FALSE(painted_text(t.f.ctx, "Unsaved")) << "no card without name or location";
  }
  {
    PromptFixture t;
    // 205 characters, far more than fits beside the badge, so the name has to be shortened.
    t.p.document_name = std::string(200, 'x') + ".tmbx";
    t.settle();
    const std::optional<TextShape> badge = t.text("Unsaved");
    ASSERT_TRUE(badge);
    std::optional<TextShape> name;
    // Looked up by its first letters, since the painted text is the shortened one and differs from
    // document_name.
    for (const auto& s : t.f.shapes())
      if (const auto* txt = std::get_if<TextShape>(&s.kind); txt != nullptr && txt->galley->text.starts_with("xxx"))
        name = *txt;
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->galley->text.ends_with("\u2026"));
    // The name's right edge, its left position plus its width, must stay left of where the badge
    // text starts.
    EXPECT_LT(name->pos.x + name->galley->size().x, badge->pos.x) << "the badge keeps its room";
    // A lower bound as well, so that cutting the name down to a bare ellipsis would fail.
    EXPECT_GE(name->galley->size().x, 60.0f);
  }
}

}  // namespace
}  // namespace arvel_kit
