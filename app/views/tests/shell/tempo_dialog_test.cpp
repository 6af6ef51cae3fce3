// The tempo and metre dialog over the real application object: the BPM
// editor (typing, steps, bounds, Escape), the presets and the time
// signatures, and Apply as the one command that reaches the score.

#include <gtest/gtest.h>

#include "app_views/shell/numeric_editor.hpp"
#include "arvel_kit/i18n/window.hpp"
#include "dialogs_fixture.hpp"

namespace app::views {
namespace {

using gui_core::Key;
using gui_core::Vec2;
using test_support::DialogFixture;
using C = state::Command;

// Works the tempo dialog through clicks and typing and separates two stages: edits collect in
// ui_state().tempo_edit, and only Apply turns them into one SetTempoAndMeter that changes the
// score. The number field and its steppers are clicked at positions computed from the caption and
// the unit text, so those helpers need an open dialog that has been painted. Whether a button is
// selected or enabled is read from the accessibility nodes, which SetUp switches on before any
// dialog opens.
class TempoDialog : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    ctx_.set_a11y_active(true);
  }
  void open_tempo() { open_dialog(C{C::OpenTempoDialog{}}); }
  // The editor starts at the left of the body, under the caption.
  gui_core::Rect editor() const {
    // Looked up in the language in force, so the helper also works in the German test.
    const auto caption =
        text_rect(state::app_catalog(state::catalog_language(app_->settings().locale)).text("tempo.bpm"));
    const auto unit = text_rect("BPM");
    // A missing text is reported here, and the empty rectangle below avoids reading an absent
    // value.
    EXPECT_TRUE(caption && unit);
    if (!caption || !unit) return {};
    const float h = arvel_kit::control_size::height(arvel_kit::ControlSize::Auto, theme());
    // Centred on the unit text: with its centre at y 200 and a height of 32, the editor spans 184
    // to 216. The width of 120 is fixed here and must agree with the editor's own.
    return gui_core::Rect::from_min_size({caption->min.x, unit->center().y - h / 2.0F}, {120.0F, h});
  }
  Vec2 field() const { return editor().center(); }
  // The steppers are hit 12 inside each end. For an editor from x 100 to 220 that is 112 and 208,
  // with the field's click between them at 160.
  Vec2 decrease() const { return {editor().min.x + 12.0F, editor().center().y}; }
  Vec2 increase() const { return {editor().max.x - 12.0F, editor().center().y}; }
  float edited_bpm() const { return app_->ui_state().tempo_edit.bpm; }
  // Whether the button with this label was last reported as selected.
  std::optional<bool> selected(std::string_view label) const {
    // The first button with this label decides. One that reports no selection state counts as not
    // selected, while a missing button gives nullopt, which equals neither true nor false and so
    // fails either expectation.
    for (const auto& [id, info] : ctx_.a11y_nodes())
      if (info.role == gui_core::A11yRole::Button && info.label == label) return info.selected.value_or(false);
    return std::nullopt;
  }
  // Nullopt again stands for a button that was not found, so expecting false does not pass on a
  // missing one.
  std::optional<bool> enabled(std::string_view label) const {
    for (const auto& [id, info] : ctx_.a11y_nodes())
      if (info.role == gui_core::A11yRole::Button && info.label == label) return info.enabled;
    return std::nullopt;
  }
};

TEST_F(TempoDialog, APresetAndAMetreApplyAsOneCommand) {
  send({C{C::NewBlank{}}});
  ASSERT_TRUE(app().session().score);
  // A copy, because the score in the session changes on Apply and is compared with this one after
  // the undo.
  const drum_score::DrumScore before = *app().session().score;
  open_tempo();
  EXPECT_EQ(modal(), state::ModalKind::Tempo);
  EXPECT_TRUE(painted("Tempo & Time Signature"));
  EXPECT_TRUE(painted("Update score tempo and measure meter"));
  EXPECT_EQ(selected("4/4"), true);
  click("106");
  click("12/8");
  EXPECT_EQ(edited_bpm(), 106.0F);
  // The nodes describe a frame already drawn; one more lets them show the metre just picked.
  frame();
  EXPECT_EQ(selected("12/8"), true);
  for (std::string_view other : {"4/4", "3/4", "6/8", "5/4", "7/8"}) EXPECT_EQ(selected(other), false) << other;
  // Presets are plain buttons: even 106, the value now in the field, is not marked as selected.
  for (std::string_view preset : {"80", "96", "106", "120", "140"}) EXPECT_EQ(selected(preset), false) << preset;
  EXPECT_TRUE(raised_of<C::SetTempoAndMeter>().empty()) << "nothing reaches the score before Apply";
  click("Apply");
  const auto applied = raised_of<C::SetTempoAndMeter>();
  ASSERT_EQ(applied.size(), 1U);
  EXPECT_EQ(applied[0].bpm, 106.0F);
  EXPECT_EQ(applied[0].numerator, 12);
  EXPECT_EQ(applied[0].denominator, 8);
  EXPECT_EQ(modal(), state::ModalKind::None);

  // A reference into the session, so the comparison after Undo sees the restored score and not the
  // applied one.
  const auto& score = app().session().score;
  ASSERT_TRUE(score);
  EXPECT_EQ(score->tempoBpm, 106.0F);
  EXPECT_EQ(score->timeSignature, (drum_score::TimeSignature{12, 8}));
  send({C{C::Undo{}}});
  EXPECT_EQ(*score, before) << "one undo step takes tempo and metre back together";
}

TEST_F(TempoDialog, TypingTakesTheNumberAndEscapeGivesItBackWithTheDialogOpen) {
  open_tempo();
  click(field());  // the click types, with the whole text selected
  type("93");
  key(Key::Enter);
  EXPECT_EQ(edited_bpm(), 93.0F);

  click(field());
  type("150");
  key(Key::Escape);
  // Enter has fixed 93, so Escape drops the typed 150 and returns to 93, not to the value at
  // opening.
  EXPECT_EQ(edited_bpm(), 93.0F) << "back to its value before the typing";
  EXPECT_EQ(modal(), state::ModalKind::Tempo) << "the field took the Escape";
  frame();
  EXPECT_TRUE(painted("93"));

  // Typed beyond the bounds, the number stays inside them.
  click(field());
  type("999");
  key(Key::Enter);
  EXPECT_EQ(edited_bpm(), 260.0F);

  key(Key::Escape);  // not typing: the dialog closes, and nothing is applied
  EXPECT_EQ(modal(), state::ModalKind::None);
  EXPECT_TRUE(raised_of<C::SetTempoAndMeter>().empty());
}

TEST_F(TempoDialog, StepsStopAtTheBounds) {
  open_tempo();
  // The dialog opens at 120 and a step is 1: up gives 121, then two down give 119.
  click(increase());
  EXPECT_EQ(edited_bpm(), 121.0F);
  click(decrease());
  click(decrease());
  EXPECT_EQ(edited_bpm(), 119.0F);

  struct Bound {
    float bpm;
    std::string_view disabled;
    std::string_view enabled;
  };
  // At each bound only the stepper leading outwards is disabled: 40 blocks decreasing, 260 blocks
  // increasing.
  for (const Bound& b : {Bound{40.0F, "Decrease value", "Increase value"}, Bound{260.0F, "Increase value", "Decrease value"}}) {
    SCOPED_TRACE(b.bpm);
    click(field());
    type(b.bpm == 40.0F ? "40" : "260");
    key(Key::Enter);
    // The steppers' state is read from the nodes, so a frame has to be drawn with the new value
    // first.
    frame();
    EXPECT_EQ(edited_bpm(), b.bpm);
    EXPECT_EQ(enabled(b.disabled), false);
    EXPECT_EQ(enabled(b.enabled), true);
    click(b.bpm == 40.0F ? decrease() : increase());
    EXPECT_EQ(edited_bpm(), b.bpm) << "a disabled stepper does nothing";
  }
}

TEST_F(TempoDialog, CancelAndDismissalLeaveTheScoreAlone) {
  // A preset other than the value in the field each time, so that the
  // click finds the button.
  for (const auto& [how, preset] : {std::pair{"Cancel", "80"}, std::pair{"Escape", "96"}, std::pair{"outside", "140"}}) {
    SCOPED_TRACE(how);
    open_tempo();
    // Changes the edit before closing, so that there is something that could wrongly reach the
    // score.
    click(preset);
    if (std::string_view(how) == "Cancel") {
      click("Cancel");
    } else if (std::string_view(how) == "Escape") {
      key(Key::Escape);
    } else {
      click(Vec2{20.0F, 860.0F});
    }
    EXPECT_EQ(modal(), state::ModalKind::None);
    EXPECT_EQ(edited_bpm(), std::stof(preset)) << "the edit stays until the next opening";
  }
  EXPECT_TRUE(raised_of<C::SetTempoAndMeter>().empty());
}

TEST_F(TempoDialog, TheMetresShareOneRowAndKeepTheirWidthWhenNarrow) {
  for (const float width : {1420.0F, 240.0F}) {
    SCOPED_TRACE(width);
    script_.screen = {width, 880.0F};
    open_tempo();
    // On the narrow window the row runs past the card, which clips the last ones.
    std::vector<gui_core::Rect> labels;
    for (const auto& m : shell::modals::kMeters)
      if (const auto r = text_rect(m.label)) labels.push_back(*r);
    // Compares two truths: at 1420 every metre's label must be found, at 240 at least one must be
    // missing.
    ASSERT_EQ(labels.size() == shell::modals::kMeters.size(), width > 1000.0F);
    // Three labels leave at least two gaps to measure on the narrow window.
    ASSERT_GE(labels.size(), 3U);
    // Starts at the second label, since each is measured against its left neighbour.
    for (std::size_t i = 1; i < labels.size(); ++i) {
      EXPECT_FLOAT_EQ(labels[i].center().y, labels[0].center().y) << "one row";
      EXPECT_GE(labels[i].center().x - labels[i - 1].center().x, 46.0F) << "at least 46 apart";
    }
    key(Key::Escape);
  }
}

TEST_F(TempoDialog, TheEditorReadsTheLanguagesDecimalComma) {
  // Set before opening, so that the editor reads and paints numbers in German from its first
  // frame.
  send({C{C::SetLocale{state::Locale::de}}});
  open_tempo();
  click(field());
  type("98,5");
  key(Key::Enter);
  EXPECT_EQ(edited_bpm(), 98.5F);
  frame();
  // The comma must come back in the painted text too, not only be understood when typed.
  EXPECT_TRUE(painted("98,5"));
}

}  // namespace
}  // namespace app::views
