// Starting jobs: the unsaved-changes guard and its held-back action, the file
// dialogs, the choice of job by extension, and submission to the worker.

#include <gtest/gtest.h>

#include "support/app_fixture.hpp"

namespace app::state {
namespace {

namespace fs = std::filesystem;
using files::DialogResult;
using test_support::AppFixture;
using C = Command;

class Jobs : public AppFixture {
 protected:
  // The base fixture is set up first, since start() builds on it. After this app() is usable in
  // the test body.
  void SetUp() override {
    AppFixture::SetUp();
    start();
  }
  // The demo with one unsaved change.
  void dirty_demo() {
    // Opening the demo alone leaves the project clean, so the metronome toggle supplies the
    // unsaved change that makes the guard step in. A failed assertion here leaves just this helper
    // and not the calling test.
    app().run_commands({C{C::OpenDemo{}}, C{C::ToggleMetronome{}}});
    ASSERT_TRUE(app().dirty());
  }
  // With no job it returns a readable text, so a failed comparison says so instead of reading an
  // empty optional.
  std::string running_status() const { return app_->running_job() ? app_->running_job()->status : "(no job)"; }
};

TEST_F(Jobs, GuardedActionsWaitForTheLeaveDialog) {
  dirty_demo();
  const auto generation = app().generation();
  app().run_commands({C{C::OpenAudio{true}}});
  EXPECT_EQ(app().ui_state().modal, ModalKind::Leave);
  ASSERT_TRUE(std::holds_alternative<PendingAction::OpenAudio>(app().ui_state().pending.value));
  // The guard comes before the file dialog, so the user is not asked for a file until the changes
  // have been dealt with.
  EXPECT_TRUE(dialog_requests_.empty());
  // A second guarded action takes the place of the first.
  app().run_commands({C{C::NewBlank{}}});
  EXPECT_TRUE(std::holds_alternative<PendingAction::NewBlank>(app().ui_state().pending.value));
  // Keeping editing drops it.
  app().run_commands({C{C::DropPendingAction{}}});
  EXPECT_TRUE(app().ui_state().pending.none());
  EXPECT_EQ(app().display_name(), "Vurivo Zadov");
  // The generation stays the same because neither held action was carried out.
  EXPECT_EQ(app().generation(), generation);

  // Discarding performs it: the stem dialog, which the user cancels.
  app().run_commands({C{C::OpenAudio{true}}, C{C::RunPendingAction{}}});
  EXPECT_TRUE(app().ui_state().pending.none());
  ASSERT_EQ(dialog_requests_.size(), 1u);
  // The held action keeps its argument: the true given to OpenAudio still leads to the stem dialog
  // once confirmed.
  EXPECT_EQ(dialog_requests_[0].title, "Open Isolated Drum Stem");
  EXPECT_FALSE(app().running_job());
  EXPECT_FALSE(app().error_text());
  EXPECT_TRUE(app().dirty());  // a cancelled dialog changes nothing

  // The cancelled dialog left the project dirty, so this path is held back as well. It needs no
  // dialog, and confirming starts the job directly.
  app().run_commands({C{C::OpenPath{(dir_ / "x.tmbx").string()}}, C{C::RunPendingAction{}}});
  EXPECT_EQ(running_status(), "Opening .tmbx project");
}

TEST_F(Jobs, QuitClosesTheWindowOnceConfirmed) {
  frame();
  dirty_demo();
  raise({C{C::Quit{}}});
  EXPECT_EQ(app().ui_state().modal, ModalKind::Leave);
  EXPECT_FALSE(app().quit_confirmed());
  // Asking to quit is not enough to close. The frame reports the close after the pending action
  // has been run.
  EXPECT_FALSE(frame().close);
  raise({C{C::RunPendingAction{}}});
  EXPECT_TRUE(app().quit_confirmed());
  EXPECT_TRUE(frame().close);
}

TEST_F(Jobs, TheWindowsCloseWaitsForTheLeaveDialogWhileThereAreUnsavedChanges) {
  frame();
  app().run_commands({C{C::OpenDemo{}}});
  // The second argument stands for the user closing the window during that frame.
  EXPECT_TRUE(frame({}, true).close) << "a clean project closes at once";
  app().run_commands({C{C::ToggleMetronome{}}});
  EXPECT_FALSE(frame({}, true).close);
  EXPECT_EQ(app().ui_state().modal, ModalKind::Leave);
  // The refused close is kept as a pending Quit, so confirming the leave dialog can finish it
  // without a second click on the window.
  EXPECT_TRUE(std::holds_alternative<PendingAction::Quit>(app().ui_state().pending.value));
  // Keep editing: the window stays, and the next close asks again.
  raise({C{C::DropPendingAction{}}});
  EXPECT_FALSE(frame({}, true).close);
  EXPECT_TRUE(std::holds_alternative<PendingAction::Quit>(app().ui_state().pending.value));
  // Discard and close.
  raise({C{C::RunPendingAction{}}});
  EXPECT_TRUE(frame().close);
}

TEST_F(Jobs, TheDialogsAskWithTheirTitlesFiltersAndNames) {
  // The score is put in directly, which leaves the project clean, so the open commands reach their
  // dialogs without the leave question. Its title supplies the suggested names, with the space
  // turned into an underscore: "My Groove" becomes "My_Groove.pdf".
  app().session_mut().score = drum_score::DrumScore{};
  app().session_mut().score->title = "My Groove";
  app().run_commands({C{C::OpenAudio{false}}, C{C::OpenAudio{true}}, C{C::ImportMidi{}}, C{C::OpenProject{}},
                      C{C::SaveProject{}}, C{C::ExportPdf{}}, C{C::ExportMidi{}}});
  using files::DialogKind;
  using files::DialogRequest;
  const std::vector<DialogRequest> want = {
      {DialogKind::open,
       "Open Song Audio for Drum Transcription",
       std::nullopt,
       {"Audio", {"mp3", "wav", "flac", "ogg", "m4a", "aac", "aiff"}}},
      {DialogKind::open,
       "Open Isolated Drum Stem",
       std::nullopt,
       {"Audio", {"mp3", "wav", "flac", "ogg", "m4a", "aac", "aiff"}}},
      {DialogKind::open, "Import Drum MIDI", std::nullopt, {"MIDI", {"mid", "midi"}}},
      {DialogKind::open, "Open Tamborix Project", std::nullopt, {"Tamborix Project", {"tmbx", "json"}}},
      {DialogKind::save, "Save Tamborix Project", "My_Groove.tmbx", {"Tamborix Project", {"tmbx"}}},
      {DialogKind::save, "Export Vector Drum Sheet PDF", "My_Groove.pdf", {"PDF Document", {"pdf"}}},
      {DialogKind::save, "Export General MIDI Drums", "My_Groove.mid", {"MIDI File", {"mid"}}},
  };
  // The whole list is compared, so the order counts as well as the texts: one request for each of
  // the seven commands, in the order they were given.
  EXPECT_EQ(dialog_requests_, want);
  // Every one was cancelled: nothing started, nothing reported.
  EXPECT_FALSE(app().running_job());
  EXPECT_FALSE(app().error_text());
  // A path goes into the recent files only when there is one, and a cancelled dialog gives none.
  EXPECT_TRUE(app().settings().recentFiles.empty());
}

TEST_F(Jobs, NoDialogAtAllIsSaidInTheErrorCallout) {
  // Unavailable is an answer of its own beside a cancelled dialog: a cancel stays quiet, while
  // this one must reach the user.
  answer_dialog(DialogResult{DialogResult::Unavailable{"No file dialog could be shown: install zenity."}});
  app().run_commands({C{C::OpenProject{}}});
  EXPECT_EQ(app().error_text(), "No file dialog could be shown: install zenity.");
  EXPECT_FALSE(app().running_job());
  // The stub the program starts with says so too.
  const DialogResult stub = files::pick_midi_file(files::unavailable_dialogs());
  ASSERT_TRUE(std::holds_alternative<DialogResult::Unavailable>(stub.value));
  EXPECT_FALSE(std::get<DialogResult::Unavailable>(stub.value).reason.empty());
}

TEST_F(Jobs, TheJobFollowsTheExtensionWhateverItsCase) {
  struct Case {
    std::string name;
    std::string status;
  };
  // An unknown or absent extension is treated as audio. The last name holds a byte that is not
  // valid UTF-8, and its literal is split because the hex escape would otherwise take in the "d"
  // that follows.
  const Case cases[] = {
      {"SONG.MP3", "Importing & transcribing audio"}, {"a.Tmbx", "Opening .tmbx project"},
      {"old.JSON", "Opening .tmbx project"},          {"drums.MIDI", "Importing drum MIDI"},
      {"drums.mid", "Importing drum MIDI"},           {"no-extension", "Importing & transcribing audio"},
      {"odd.m\xff" "d", "Importing & transcribing audio"},
  };
  for (const Case& c : cases) {
    // Calling open_path directly skips the unsaved-changes guard. The files need not exist, as the
    // status is read straight after the job is submitted.
    app().open_path((dir_ / c.name).string());
    EXPECT_EQ(running_status(), c.status) << c.name;
  }
  // The display describes the last case of the table, the name with the invalid byte, so the title
  // is there but the file name is left out.
  ASSERT_TRUE(app().job_display());
  EXPECT_EQ(app().job_display()->title, "Importing & transcribing audio");
  EXPECT_FALSE(app().job_display()->file_name) << "not valid text";
  EXPECT_TRUE(app().job_display()->separation);
  EXPECT_TRUE(app().job_display()->cancellable);
  EXPECT_FLOAT_EQ(app().running_job()->progress, 0.03F);
}

TEST_F(Jobs, ANewJobCancelsTheRunningTranscriptionAndARefusalLeavesItRunning) {
  // The worker is held before the first job is submitted, so that job cannot finish and the queue
  // behind it fills in a known way.
  signal_->hold_worker();
  app().open_path((dir_ / "gone.wav").string());
  ASSERT_TRUE(signal_->wait_until_worker_held());
  ASSERT_TRUE(app().running_job() && app().running_job()->token);
  // Copied because the next open_path replaces the running job. The copy shares its state with the
  // original, so the cancellation can still be seen through it.
  const sync_core::CancellationToken first = *app().running_job()->token;
  const std::uint64_t first_id = app().running_job()->job_id;

  app().open_path((dir_ / "a.mid").string());
  EXPECT_TRUE(first.is_cancelled());
  EXPECT_EQ(running_status(), "Importing drum MIDI");
  EXPECT_FALSE(app().job_display());
  // The worker holds eight jobs in its queue; the one after that is refused
  // with the worker's own words, and the job in flight stays.
  for (int i = 0; i < 7; ++i) app().open_path((dir_ / ("b" + std::to_string(i) + ".mid")).string());
  // The held job has left the queue, so a.mid and these seven fill its eight places exactly and
  // none of them may be refused.
  ASSERT_FALSE(app().error_text());
  const std::uint64_t last_id = app().running_job()->job_id;
  app().open_path((dir_ / "c.wav").string());
  EXPECT_EQ(app().error_text(), "Background worker queue is busy.");
  // The refused job must not take over the running job's place: the id and status are still those
  // of the last accepted MIDI file.
  EXPECT_EQ(app().running_job()->job_id, last_id);
  EXPECT_EQ(running_status(), "Importing drum MIDI");
  EXPECT_FALSE(app().job_display());
  EXPECT_NE(first_id, last_id);

  // The worker has to be let go before the wait, or the jobs would never end.
  signal_->release();
  ASSERT_TRUE(pump_until_idle());
  // The last job's end (the file is missing) ends the wait.
  EXPECT_TRUE(app().error_text());
}

TEST_F(Jobs, CancelJobCancelsTheTokenAndTheJobStaysUntilTheWorkerSaysSo) {
  signal_->hold_worker();
  app().open_path((dir_ / "gone.wav").string());
  ASSERT_TRUE(signal_->wait_until_worker_held());
  // Taken before the cancel, because CancelJob removes the token from the running job, as the
  // check below shows.
  const sync_core::CancellationToken token = *app().running_job()->token;
  app().run_commands({C{C::CancelJob{}}});
  EXPECT_TRUE(token.is_cancelled());
  // Cancelling is a request. The job stays listed, without its token, until the worker reports its
  // end, which is why the worker is released and waited for here.
  ASSERT_TRUE(app().running_job());
  EXPECT_FALSE(app().running_job()->token);
  signal_->release();
  ASSERT_TRUE(pump_until_idle());
}

}  // namespace
}  // namespace app::state
