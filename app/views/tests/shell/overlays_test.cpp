// The overlay host on the real application object: which dialog is on
// screen, the leave dialog's decisions, the shortcuts dialog and the toasts.

#include "app_views/shell/overlays.hpp"
#include "shell_fixture.hpp"

namespace app::views {
namespace {

namespace fs = std::filesystem;
using gui_core::Rect;
using gui_core::Vec2;
using test_support::ShellFixture;
using C = state::Command;
using state::ModalKind;

// Drives the real application object frame by frame: commands or input go in, then the painted
// text, the UI state and the commands raised by the views are read back. Commands handed to
// run_commands by a case are not among the raised ones, so a raised count tells what the views
// themselves asked for. Cases that need a running job hold the worker before starting it, look at
// the frames in between, then release it and pump until idle. The leave prompt's wording and the
// toasts' remaining time are checked without an application, by calling the functions that compute
// them.
constexpr std::string_view kHeadline = "Local AI Drum Transcription";
constexpr std::string_view kSettings = "Studio Preferences";

class Overlays : public ShellFixture {
 protected:
  // The demo with an unsaved change, the start screen gone.
  state::AppState& dirty_demo() {
    // Leaves the application with the leave dialog's precondition met. The demo is opened first
    // and the metronome toggled after it, so that the toggle counts as a change to the demo; the
    // dirty check fails here rather than later, where a missing dialog would be harder to explain.
    state::AppState& a = open();
    key(gui_core::Key::Escape);
    a.run_commands({C{C::OpenDemo{}}, C{C::ToggleMetronome{}}});
    frame();
    EXPECT_TRUE(a.dirty());
    return a;
  }
  // Finds the cards by their look, as shapes carry no owner: a rectangle without blur, in the
  // raised colour, with all corners at 11. A change to the card's fill or radius empties this
  // list. The order is the paint order.
  std::vector<Rect> toast_cards() const {
    std::vector<Rect> out;
    for (const auto& [layer, shapes] : ctx_.shapes_in_paint_order())
      for (const gui_core::Shape& s : shapes)
        if (const auto* r = std::get_if<gui_core::RectShape>(&s.kind);
            r != nullptr && r->blur == 0 && r->fill == theme().raised && r->radius == gui_core::CornerRadius::same(11))
          out.push_back(r->rect);
    return out;
  }
};

TEST_F(Overlays, ATranscriptionHidesTheOpenModalUntilItEnds) {
  const fs::path song = dir_ / "song.wav";
  state::test_support::write_song(song);
  state::AppState& a = open();
  key(gui_core::Key::Escape);
  a.run_commands({C{C::OpenSettings{}}});
  frame();
  EXPECT_TRUE(painted(kSettings));

  // Holding comes before the open, or the job could run to its end before a frame had shown the
  // overlay.
  signal_->hold_worker();
  a.open_path(song.string());
  ASSERT_TRUE(signal_->wait_until_worker_held());
  frame();
  frame();
  EXPECT_TRUE(painted(kHeadline));
  EXPECT_FALSE(painted(kSettings));
  // The dialog is hidden, not closed: the state still names it, and that is what brings it back
  // after the job.
  EXPECT_EQ(a.ui_state().modal, ModalKind::Settings);
  // Toasts lie above the overlay too.
  a.push_toast("A toast over the overlay", arvel_kit::Tone::Info);
  frame();
  frame();
  // Both ranks are optional and are dereferenced next, so a text that was not painted has to stop
  // the case here.
  ASSERT_TRUE(paint_rank("A toast over the overlay") && paint_rank(kHeadline));
  EXPECT_GT(*paint_rank("A toast over the overlay"), *paint_rank(kHeadline));

  signal_->release();
  ASSERT_TRUE(pump_until_idle());
  frame();
  EXPECT_FALSE(painted(kHeadline));
  EXPECT_TRUE(painted(kSettings));
  // Settings came back without a view asking for it again. The command that opened it above went
  // straight to the application and does not count.
  EXPECT_EQ(raised<C::OpenSettings>(), 0u);
}

// The counterpart of the transcription case: a job is running here as well, yet the dialog stays
// and no processing overlay comes up.
TEST_F(Overlays, ASaveHidesNothing) {
  state::AppState& a = dirty_demo();
  a.run_commands({C{C::OpenSettings{}}});
  // The path has to be waiting before the save runs, since the save takes it as the file dialog's
  // answer.
  answer_dialog((dir_ / "demo.tmbx").string());
  signal_->hold_worker();
  a.run_commands({C{C::SaveProject{}}});
  ASSERT_TRUE(signal_->wait_until_worker_held());
  // Without this check the missing overlay below would prove nothing, as it is also missing when
  // no job runs.
  ASSERT_TRUE(a.running_job());
  frame();
  frame();
  EXPECT_TRUE(painted(kSettings));
  EXPECT_FALSE(painted(kHeadline));
  signal_->release();
  ASSERT_TRUE(pump_until_idle());
}

// How the leave dialog is answered, and whether that lets the held-back action run.
struct Decision {
  // More than a trace label: the Cancel and Discard texts are looked up on the screen to find the
  // button, so they must match the painted words exactly.
  const char* what;
  bool discard;
};

// Each action is held back five times on the same application. The four ways of keeping on editing
// leave the demo dirty, so the action can be asked for again; discarding has to be last, because
// it lets the action run and the unsaved change is gone.
TEST_F(Overlays, TheLeaveDialogRunsOrDropsTheHeldBackAction) {
  enum class Action { New, Open, Quit, WindowClose };
  const std::pair<Action, const char*> actions[] = {
      {Action::New, "new"}, {Action::Open, "open"}, {Action::Quit, "quit"}, {Action::WindowClose, "window close"}};
  // Every way of keeping on editing, then the one that lets the action run.
  const Decision decisions[] = {{"Cancel", false},         {"Enter", false}, {"Escape", false},
                                {"a click outside", false}, {"Discard & Continue", true}};
  for (const auto& [action, name] : actions) {
    // The set-up is redone by hand for a new application per action. The pair keeps the
    // framework's own calls balanced: one SetUp ran before the body and one TearDown follows it.
    TearDown();
    SetUp();
    // The counts below are totals per action, so the commands of the previous action must not stay
    // in the list.
    raised_.clear();
    const fs::path song = dir_ / "song.wav";
    state::test_support::write_song(song);
    state::AppState& a = dirty_demo();
    std::size_t kept = 0;
    for (const Decision& d : decisions) {
      SCOPED_TRACE(testing::Message() << name << " / " << d.what);
      gui_core::FrameOutput out;
      switch (action) {
        case Action::New: a.run_commands({C{C::NewBlank{}}}); break;
        case Action::Open: a.run_commands({C{C::OpenPath{song.string()}}}); break;
        case Action::Quit: a.run_commands({C{C::Quit{}}}); break;
        // The window's close request arrives with a frame instead of a command. Its output must
        // not agree to close while the dialog has yet to be answered; for the other actions the
        // output is a default one.
        case Action::WindowClose: out = frame({}, true); break;
      }
      EXPECT_FALSE(out.close);
      frame();
      frame();
      // An answer given without the dialog would go to the page, so the case ends here if it is
      // not up.
      ASSERT_EQ(a.ui_state().modal, ModalKind::Leave);
      EXPECT_TRUE(painted("Unsaved Changes"));
      EXPECT_TRUE(painted("Vurivo Zadov"));
      const std::string_view decision = d.what;
      if (decision == "Enter") {
        key(gui_core::Key::Enter);
      } else if (decision == "Escape") {
        key(gui_core::Key::Escape);
      } else if (decision == "a click outside") {
        click({60, 500});
      } else {
        const auto button = top_text_rect(decision);
        ASSERT_TRUE(button);
        click(button->center());
      }
      frame();
      // Counts the drops so far: 1 after Cancel, 4 after the click outside, and still 4 after the
      // discard, which raises the run command instead.
      kept += d.discard ? 0 : 1;
      EXPECT_EQ(a.ui_state().modal, ModalKind::None);
      EXPECT_TRUE(a.ui_state().pending.none());
      EXPECT_EQ(raised<C::RunPendingAction>(), d.discard ? 1u : 0u);
      EXPECT_EQ(raised<C::DropPendingAction>(), kept);
      // Quit and window close end in the same confirmed quit, and not before the discard.
      const bool quitting = action == Action::Quit || action == Action::WindowClose;
      EXPECT_EQ(a.quit_confirmed(), d.discard && quitting);
      if (!d.discard) {
        EXPECT_TRUE(a.dirty());
        EXPECT_EQ(a.display_name(), "Vurivo Zadov");
        // Matters for the open action: a dropped open must not have started its transcription.
        EXPECT_FALSE(a.running_job());
      } else if (action == Action::New) {
        EXPECT_EQ(a.display_name(), "New Groove");
        EXPECT_FALSE(a.dirty());
      } else if (action == Action::Open) {
        // The open lets a job do the work, so the name is settled once the worker is idle; a
        // failed job shows its error in the message.
        ASSERT_TRUE(pump_until_idle());
        EXPECT_EQ(a.display_name(), "song.wav") << a.error_text().value_or("");
      }
    }
  }
}

TEST_F(Overlays, AClickOutsideTheLeaveDialogNeverReachesTheWorkspace) {
  state::AppState& a = dirty_demo();
  a.run_commands({C{C::NewBlank{}}});
  frame();
  frame();
  ASSERT_EQ(a.ui_state().modal, ModalKind::Leave);
  // The title bar's mark, which opens the about dialog, lies under the scrim.
  click({24.0F, 19.0F});
  frame();
  EXPECT_EQ(raised<C::OpenAbout>(), 0u);
  EXPECT_EQ(raised<C::DropPendingAction>(), 1u);
}

// The name is the first usable one of display name, score title and source name, with a fixed text
// last. A blank title is passed over: " " with take.wav gives take.wav, while Groove A wins over
// the same source.
TEST(LeavePrompt, NamesTheDocumentAsTheTitleBarWouldAndOffersNoSave) {
  const std::vector<std::string> recent;
  engine::domain::SessionState empty = engine::domain::project_defaults::new_project();
  struct Case {
    std::string_view display_name;
    std::optional<std::string> score_title;
    std::optional<std::string> source;
    std::string document;
  };
  const Case cases[] = {
      {"Vurivo Zadov", std::nullopt, std::nullopt, "Vurivo Zadov"},
      {"", std::nullopt, std::nullopt, "Untitled Groove"},
      {"", std::string(" "), std::string("take.wav"), "take.wav"},
      {"", std::string("Groove A"), std::string("take.wav"), "Groove A"},
  };
  for (const Case& c : cases) {
    engine::domain::SessionState s = empty;
    // Without a title in the case the score stays as the new project has it.
    if (c.score_title) {
      s.score = drum_score::DrumScore{};
      s.score->title = *c.score_title;
    }
    s.sourceName = c.source;
    const state::ViewModel model{.project = s, .recent_files = recent, .display_name = c.display_name};
    const arvel_kit::UnsavedChangesPrompt p = shell::modals::leave_prompt(model);
    EXPECT_EQ(p.document_name, c.document);
    EXPECT_FALSE(p.save_offered);
    EXPECT_FALSE(p.busy);
    EXPECT_EQ(p.discard_label, "Discard & Continue");
    EXPECT_EQ(p.keep_label, "Cancel");
    // The reason is a variant; the pointer is null for any other alternative, hence the assertion
    // before the title is read.
    const auto* custom = std::get_if<arvel_kit::unsaved_reason::Custom>(&p.reason);
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->title, "Unsaved Changes");
  }
}

TEST_F(Overlays, TheShortcutsDialogReadsCtrlAndClosesToNoDialog) {
  open();
  key(gui_core::Key::Escape);
  // The modal is written into the state directly, so this case does not depend on any command that
  // opens the dialog.
  adjust([](state::UiState& v) { v.modal = ModalKind::Shortcuts; });
  frame();
  frame();
  EXPECT_TRUE(painted("Keyboard Shortcuts"));
  EXPECT_TRUE(painted("Quick reference for transport, editing, and navigation"));
  EXPECT_TRUE(painted("Play / Pause transport"));
  EXPECT_TRUE(painted("Ctrl"));
  EXPECT_FALSE(painted("Cmd"));
  key(gui_core::Key::Escape);
  frame();
  EXPECT_EQ(app().ui_state().modal, ModalKind::None);
  EXPECT_FALSE(painted("Keyboard Shortcuts"));
}

TEST_F(Overlays, AtMostFourToastsAndADismissRemovesThatOne) {
  state::AppState& a = open();
  key(gui_core::Key::Escape);
  // One more than fits: the oldest makes room and toasts 2 to 5 remain.
  for (int i = 1; i <= 5; ++i) a.push_toast("Toast " + std::to_string(i), arvel_kit::Tone::Info);
  frame();
  frame();
  EXPECT_FALSE(painted("Toast 1"));
  for (int i = 2; i <= 5; ++i) EXPECT_TRUE(painted("Toast " + std::to_string(i)));
  const std::vector<Rect> cards = toast_cards();
  ASSERT_EQ(cards.size(), 4u);
  // Index 1 is Toast 3, as Toast 1 has already left the list. The id is taken before the click,
  // which removes the entry.
  const std::uint64_t second = a.ui_state().toasts[1].id;
  // A card's dismiss button: right inset 11, 24 wide, in a row 26 high.
  const Rect card = *std::find_if(cards.begin(), cards.end(), [&](const Rect& r) {
    return r.contains(centre_of("Toast 3"));
  });
  // 23 from the right edge is the inset of 11 plus half of the button's 24.
  click({card.max.x - 23.0F, card.min.y + 25.0F});
  frame();
  ASSERT_EQ(raised<C::DismissToast>(), 1u);
  EXPECT_EQ(std::get<C::DismissToast>(raised_.back().value).toast_id, second);
  EXPECT_FALSE(painted("Toast 3"));
  EXPECT_TRUE(painted("Toast 2"));
  EXPECT_EQ(a.ui_state().toasts.size(), 3u);
}

TEST_F(Overlays, AToastAsksForTheFrameThatTakesItAway) {
  state::AppState& a = open();
  key(gui_core::Key::Escape);
  for (int i = 0; i < 3; ++i) frame();
  a.push_toast("Saved", arvel_kit::Tone::Success);
  const gui_core::FrameOutput out = frame();
  EXPECT_TRUE(painted("Saved"));
  // An idle window draws no frames by itself, so the output has to ask for one within the toast's
  // six seconds or the toast would stay up.
  ASSERT_TRUE(out.repaint_after);
  EXPECT_LE(*out.repaint_after, 6.0);
}

TEST(ToastItems, EachLeavesWhenItsSixSecondsAreUp) {
  const auto t0 = state::Clock::now();
  const std::vector<state::Toast> toasts = {{"first", t0, 2, arvel_kit::Tone::Neutral},
                                            {"second", t0 + std::chrono::seconds(2), 3, arvel_kit::Tone::Danger}};
  // Time is passed in, so nothing waits. At 7 s the first toast is 7 s old and is held at 0
  // instead of -1; the second, made at 2 s, is 5 s old and has 1 s left.
  const auto items = shell::toast_items(toasts, t0 + std::chrono::seconds(7));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].expires_in, 0.0);
  EXPECT_NEAR(*items[1].expires_in, 1.0, 1e-6);
  const auto fresh = shell::toast_items(toasts, t0);
  EXPECT_NEAR(*fresh[0].expires_in, 6.0, 1e-6);
  EXPECT_NE(fresh[0].id, fresh[1].id);
  EXPECT_EQ(fresh[1].tone, arvel_kit::Tone::Danger);
  EXPECT_TRUE(fresh[1].dismissible);
  EXPECT_FALSE(fresh[1].detail);
}

}  // namespace
}  // namespace app::views
