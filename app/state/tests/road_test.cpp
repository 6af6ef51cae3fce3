// The application's roads on the real worker: a song is transcribed, saved,
// reopened and exported; the demo is saved; projects from elsewhere open.

#include <gtest/gtest.h>

#include <fstream>

#include "support/app_fixture.hpp"

namespace app::state {
namespace {

namespace fs = std::filesystem;
using engine::domain::InputKind;
using test_support::AppFixture;
using test_support::write_song;
using C = Command;

// Ids come in playback order, so comparing the result with a list checks the order and number of
// stems too.
std::vector<std::string> stem_ids(const AppState& a) {
  std::vector<std::string> out;
  for (const auto& s : a.playback_stems()) out.push_back(s.id);
  return out;
}

class Road : public AppFixture {
 protected:
  // raise() runs the one frame in which the commands are pushed, and the pump then runs frames
  // until running_job() is empty. The pump's result is dropped, but a timeout is still recorded as
  // a test failure. An error text left by the job is not looked at here; that is up to the caller.
  void run_and_wait(std::vector<Command> commands) {
    raise(std::move(commands));
    pump_until_idle();
  }
};

TEST_F(Road, ASongIsTranscribedSavedReopenedAndExported) {
  // The space in the name is deliberate: display names keep it, while the file names proposed by
  // the dialogs carry an underscore, so "Song One" is proposed as "Song_One.tmbx".
  const fs::path song = dir_ / "Song One.wav";
  write_song(song);
  // No frame runs between start() and the checks below, so the job and its overlay must be there
  // as soon as the application object is built.
  AppState& a = start(song);
  EXPECT_FALSE(a.ui_state().start_screen);
  ASSERT_TRUE(a.running_job());
  EXPECT_EQ(a.running_job()->status, "Importing & transcribing audio");
  ASSERT_TRUE(a.job_display());
  EXPECT_EQ(a.job_display()->file_name, "Song One.wav");

  // Transcribed.
  ASSERT_TRUE(pump_until_idle());
  // The streamed text is evaluated only when the assertion fails, that is when error_text() holds
  // a value, so the dereference is valid.
  ASSERT_FALSE(a.error_text()) << *a.error_text();
  ASSERT_TRUE(a.session().score);
  // Only a lower bound, because the hits are detected from rendered sound and their exact number
  // is not what this test fixes.
  EXPECT_GT(a.session().score->events.size(), 10u);
  EXPECT_EQ(a.session().score->title, "Song One");
  EXPECT_EQ(a.session().sourcePath, song.string());
  EXPECT_EQ(a.session().inputKind, InputKind::audio_mix);
  EXPECT_EQ(a.display_name(), "Song One.wav");
  EXPECT_TRUE(a.dirty());
  EXPECT_TRUE(a.decoded_audio());
  // The fixture names a separation model file that it does not create, so the full mix is the only
  // stem.
  EXPECT_EQ(stem_ids(a), std::vector<std::string>{"full_mix"});
  ASSERT_EQ(a.session().mixerState.stems.size(), 1u);
  EXPECT_EQ(a.session().mixerState.stems[0].id, "full_mix");
  // The new score is unsaved but is a starting point, not an edit: dirty() is true while there is
  // nothing to undo.
  EXPECT_TRUE(a.history().undo.empty());
  EXPECT_EQ(toasts(), std::vector<std::string>{"Drum transcription ready"});
  EXPECT_EQ(a.settings().recentFiles, std::vector<std::string>{song.string()});
  EXPECT_FALSE(a.job_display());
  frame();
  EXPECT_EQ(a.window_title(), "Tamborix · Song One.wav •");
  // A copy, because reopening the project replaces the session's score and the reopened events are
  // compared with these.
  const drum_score::DrumScore transcribed = *a.session().score;

  // Saved: the first save asks for a name.
  const fs::path project = dir_ / "Song One.tmbx";
  // The answer must be queued before the command is raised; with an empty list the fixture's
  // dialog reports a cancel.
  answer_dialog(project.string());
  // Plain raise() instead of run_and_wait(), so that the save can be looked at while it is still
  // in flight.
  raise({C{C::SaveProject{}}});
  ASSERT_EQ(dialog_requests_.size(), 1u);
  EXPECT_EQ(dialog_requests_[0].title, "Save Tamborix Project");
  EXPECT_EQ(dialog_requests_[0].proposed_name, "Song_One.tmbx");
  EXPECT_EQ(dialog_requests_[0].filter, (files::FileFilter{"Tamborix Project", {"tmbx"}}));
  ASSERT_TRUE(a.running_job());
  EXPECT_EQ(a.running_job()->status, "Saving portable .tmbx project");
  EXPECT_EQ(a.status_text(), "Saving portable .tmbx project");
  EXPECT_FALSE(a.job_display());  // no overlay for a save
  ASSERT_TRUE(pump_until_idle());
  ASSERT_FALSE(a.error_text()) << *a.error_text();
  EXPECT_TRUE(fs::is_regular_file(project));
  EXPECT_EQ(a.project_path(), project.string());
  EXPECT_EQ(a.display_name(), "Song One.tmbx");
  EXPECT_FALSE(a.dirty()) << "a project without separation counts as saved";
  EXPECT_TRUE(a.source_reference());
  EXPECT_EQ(toasts().back(), "Saved Song One.tmbx");
  // The newest entry comes first; the song stays in the list behind the project made from it.
  EXPECT_EQ(a.settings().recentFiles, (std::vector<std::string>{project.string(), song.string()}));
  frame();
  EXPECT_EQ(a.window_title(), "Tamborix · Song One.tmbx");

  // Saved again: the same path, no dialog; from the bundle's own source.
  run_and_wait({C{C::SaveProject{}}});
  EXPECT_EQ(dialog_requests_.size(), 1u);
  ASSERT_FALSE(a.error_text()) << *a.error_text();
  EXPECT_FALSE(a.dirty());

  // Reopened.
  run_and_wait({C{C::OpenPath{project.string()}}});
  ASSERT_FALSE(a.error_text()) << *a.error_text();
  ASSERT_TRUE(a.session().score);
  EXPECT_EQ(a.session().score->events, transcribed.events);
  EXPECT_EQ(a.project_path(), project.string());
  EXPECT_EQ(a.display_name(), "Song One.tmbx");
  EXPECT_FALSE(a.dirty());
  EXPECT_TRUE(a.decoded_audio());
  EXPECT_EQ(stem_ids(a), std::vector<std::string>{"full_mix"});
  EXPECT_EQ(a.session().auditionMode, engine::domain::AuditionMode::blend);
  EXPECT_TRUE(a.source_reference());
  EXPECT_EQ(toasts().back(), "Opened Song One.tmbx");
  EXPECT_EQ(a.settings().recentFiles.front(), project.string());
  // Opening a path that is already listed adds no second entry.
  EXPECT_EQ(a.settings().recentFiles.size(), 2u);

  // Exported.
  answer_dialog((dir_ / "sheet.pdf").string());
  run_and_wait({C{C::ExportPdf{}}});
  EXPECT_EQ(dialog_requests_.back().title, "Export Vector Drum Sheet PDF");
  EXPECT_EQ(dialog_requests_.back().proposed_name, "Song_One.pdf");
  ASSERT_FALSE(a.error_text()) << *a.error_text();
  EXPECT_EQ(toasts().back(), "Exported PDF: sheet.pdf");
  answer_dialog((dir_ / "drums.mid").string());
  run_and_wait({C{C::ExportMidi{}}});
  EXPECT_EQ(dialog_requests_.back().proposed_name, "Song_One.mid");
  EXPECT_EQ(toasts().back(), "Exported MIDI: drums.mid");
  EXPECT_TRUE(fs::is_regular_file(dir_ / "sheet.pdf"));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "drums.mid"));
  EXPECT_FALSE(a.dirty());
  EXPECT_EQ(a.settings().recentFiles.size(), 2u) << "exports are not recent files";

  // The exported MIDI file comes back as a project of its own.
  run_and_wait({C{C::OpenPath{(dir_ / "drums.mid").string()}}});
  ASSERT_FALSE(a.error_text()) << *a.error_text();
  EXPECT_EQ(a.session().inputKind, InputKind::midi);
  EXPECT_EQ(a.display_name(), "drums.mid");
  EXPECT_FALSE(a.decoded_audio());
  EXPECT_FALSE(a.project_path());
  EXPECT_EQ(toasts().back(), "Drum MIDI imported cleanly");
  EXPECT_EQ(a.settings().recentFiles.front(), (dir_ / "drums.mid").string());
}

TEST_F(Road, TheDemoIsSavedWithItsAudioAndReopens) {
  AppState& a = start();
  // One frame is enough: the demo is expected to be open right after raise(), without waiting for
  // the worker.
  raise({C{C::OpenDemo{}}});
  EXPECT_EQ(a.display_name(), "Vurivo Zadov");
  EXPECT_EQ(stem_ids(a), (std::vector<std::string>{"drums", "other"}));
  EXPECT_TRUE(a.decoded_audio());
  EXPECT_FALSE(a.dirty());
  const fs::path project = dir_ / "demo.tmbx";
  answer_dialog(project.string());
  // The demo is not dirty, yet it has no project path, so saving it still asks for a name.
  run_and_wait({C{C::SaveProject{}}});
  EXPECT_EQ(dialog_requests_.back().proposed_name, "Vurivo_Zadov.tmbx");
  ASSERT_FALSE(a.error_text()) << *a.error_text();
  EXPECT_EQ(a.project_path(), project.string());
  EXPECT_FALSE(a.dirty());
  EXPECT_EQ(toasts().back(), "Saved demo.tmbx");

  run_and_wait({C{C::OpenPath{project.string()}}});
  ASSERT_FALSE(a.error_text()) << *a.error_text();
  // The demo's full hit count. Together with the two stem ids below it shows that both score and
  // stems come back from the saved file.
  EXPECT_EQ(a.session().score->events.size(), 117u);
  EXPECT_EQ(stem_ids(a), (std::vector<std::string>{"drums", "other"}));
  EXPECT_FALSE(a.dirty());
}

}  // namespace
}  // namespace app::state
