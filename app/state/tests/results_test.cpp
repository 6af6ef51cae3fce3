// Worker results as the application installs them: stale events, outcomes
// of saves that another job replaced, and projects from elsewhere.

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "support/app_fixture.hpp"

namespace app::state {
namespace {

namespace fs = std::filesystem;
using engine::domain::TamborixProjectDocument;
using engine::worker::JobProgress;
using engine::worker::WorkerEvent;
using test_support::AppFixture;
using test_support::write_song;
using C = Command;

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before a worker opens it.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class Results : public AppFixture {
 protected:
  // Opens a file as a command would, past the guard, and waits for the job.
  void open_and_wait(const fs::path& path) {
    // OpenPath leaves the opening as a pending action, and RunPendingAction in the same batch
    // carries it out without an answer to a question about unsaved changes.
    raise({C{C::OpenPath{path.string()}}, C{C::RunPendingAction{}}});
    // A failed assertion here leaves only this helper; the calling test goes on with its next
    // line.
    ASSERT_TRUE(pump_until_idle());
  }
  // Generation and job id are free parameters, so a test can forge an event in which just one of
  // them is wrong.
  WorkerEvent progress(std::string stage, std::uint64_t generation, std::uint64_t job_id, float fraction) {
    return WorkerEvent{WorkerEvent::Progress{JobProgress::make(std::move(stage), generation, job_id, fraction)}};
  }
};

TEST_F(Results, OnlyEventsOfTheJobInFlightCount) {
  AppState& a = start();
  a.handle_worker_event(progress("Decoding audio file", 1, 1, 0.1F));  // no job at all
  EXPECT_FALSE(a.running_job());

  // With the worker held, the job stays in flight and the events handled below are the only ones
  // that reach the application.
  signal_->hold_worker();
  a.open_path((dir_ / "gone.wav").string());
  ASSERT_TRUE(signal_->wait_until_worker_held());
  // Both numbers are copied now, because the running job is gone after the Cancelled event that
  // needs them.
  const std::uint64_t generation = a.running_job()->generation;
  const std::uint64_t id = a.running_job()->job_id;

  // Three stale events: a wrong id, a wrong generation, and a failure with a wrong id. Generation
  // and id must both match, so the status stays at the job's first text, the stage at 0 and no
  // error shows.
  a.handle_worker_event(progress("Separating drum stem · window 2 of 5", generation, id + 1, 0.4F));
  a.handle_worker_event(progress("Separating drum stem · window 2 of 5", generation + 1, id, 0.4F));
  a.handle_worker_event(WorkerEvent{WorkerEvent::Failed{"from another job", generation, id + 1}});
  a.update_status();
  EXPECT_EQ(a.status_text(), "Importing & transcribing audio");
  EXPECT_EQ(a.job_display()->stage, 0u);
  EXPECT_FALSE(a.error_text());

  // The same text with matching numbers is accepted. The window figures are taken from it: "window
  // 2 of 5" gives index 2 and count 5.
  a.handle_worker_event(progress("Separating drum stem · window 2 of 5", generation, id, 0.4F));
  a.update_status();
  EXPECT_EQ(a.status_text(), "Separating drum stem · window 2 of 5");
  EXPECT_FLOAT_EQ(a.running_job()->progress, 0.4F);
  ASSERT_TRUE(a.job_display());
  EXPECT_EQ(a.job_display()->title, "Separating drum stem · window 2 of 5");
  EXPECT_EQ(a.job_display()->stage, 2u);
  EXPECT_EQ(a.job_display()->window_index, 2u);
  EXPECT_EQ(a.job_display()->window_count, 5u);

  // Cancelling takes effect at once, although the worker is still held and has not yet finished
  // the job.
  a.handle_worker_event(WorkerEvent{WorkerEvent::Cancelled{generation, id}});
  EXPECT_FALSE(a.running_job());
  EXPECT_FALSE(a.job_display());
  EXPECT_EQ(toasts(), std::vector<std::string>{"Transcription cancelled"});
  // The worker's own events of that job arrive late and change nothing: the
  // worker runs jobs in order, so they are in before the next job's end.
  signal_->release();
  a.open_path((dir_ / "gone.mid").string());
  ASSERT_TRUE(pump_until_idle());
  ASSERT_TRUE(a.error_text());
  // The missing .mid file causes an error of its own. A decoding error here would mean that the
  // late failure of the cancelled .wav job had been let through.
  EXPECT_FALSE(a.error_text()->starts_with("Audio decode failed")) << *a.error_text();
  EXPECT_EQ(toasts(), std::vector<std::string>{"Transcription cancelled"});
  EXPECT_TRUE(a.settings().recentFiles.empty());
}

TEST_F(Results, ASaveThatAnotherJobReplacedStillReportsItsOutcome) {
  const fs::path song = dir_ / "song.wav";
  write_song(song);
  AppState& a = start();
  a.run_commands({C{C::OpenDemo{}}});
  const fs::path saved = dir_ / "demo.tmbx";
  // Answers are used in the order given: this one serves SaveProject and the next, whose folder
  // does not exist, serves SaveProjectAs.
  answer_dialog(saved.string());
  answer_dialog((dir_ / "no such folder" / "demo.tmbx").string());

  // A save that succeeds, overtaken by a transcription.
  signal_->hold_worker();
  a.run_commands({C{C::SaveProject{}}});
  ASSERT_TRUE(signal_->wait_until_worker_held());
  // Starts a second job while the save is still held, so the save's outcome arrives when the
  // running job is already another one.
  a.open_path(song.string());
  EXPECT_EQ(a.running_job()->status, "Importing & transcribing audio");
  signal_->release();
  ASSERT_TRUE(pump_until_idle());
  EXPECT_TRUE(fs::is_regular_file(saved));
  EXPECT_EQ(toasts(), (std::vector<std::string>{"Saved demo.tmbx", "Drum transcription ready"}));
  // The newest entry comes first: the save finished before the transcription, so the song stands
  // ahead of the project.
  EXPECT_EQ(a.settings().recentFiles, (std::vector<std::string>{song.string(), saved.string()}));
  EXPECT_EQ(a.display_name(), "song.wav");
  EXPECT_FALSE(a.project_path()) << "the song is not that project";

  // A save that fails, overtaken by a reopening: the failure is still told.
  signal_->hold_worker();
  a.run_commands({C{C::SaveProjectAs{}}});
  ASSERT_TRUE(signal_->wait_until_worker_held());
  a.open_path(saved.string());
  signal_->release();
  ASSERT_TRUE(pump_until_idle());
  // The reopening succeeds after the save has failed, and its success must not wipe out the error.
  EXPECT_EQ(a.error_text(), "The Tamborix project folder does not exist.");
  EXPECT_EQ(a.display_name(), "demo.tmbx");
  EXPECT_EQ(toasts().back(), "Opened demo.tmbx");
}

TEST_F(Results, EditsDuringASaveLeaveTheProjectDirty) {
  AppState& a = start();
  a.run_commands({C{C::OpenDemo{}}});
  answer_dialog((dir_ / "demo.tmbx").string());
  signal_->hold_worker();
  a.run_commands({C{C::SaveProject{}}});
  ASSERT_TRUE(signal_->wait_until_worker_held());
  // This edit falls between the start of the save and its end. The file lacks it, so the finished
  // save may report success but must not mark the project as saved.
  a.run_commands({C{C::SetSpeed{0.5}}});
  signal_->release();
  ASSERT_TRUE(pump_until_idle());
  EXPECT_EQ(toasts().back(), "Saved demo.tmbx");
  EXPECT_TRUE(a.dirty());
  // No dialog answer is queued for this second save, as the project already has its path. With no
  // edit in between, it ends the dirty state.
  raise({C{C::SaveProject{}}});
  ASSERT_TRUE(pump_until_idle());
  EXPECT_FALSE(a.dirty());
}

// Builds a score that breaks several rules at once: an impossible time signature, repeated ids,
// silent hits, reversed order and a length that is too short. Opening must repair all of it
// without losing a hit.
TEST_F(Results, AProjectFromElsewhereIsNormalisedWhenItOpens) {
  TamborixProjectDocument doc;
  doc.schemaVersion = 1;  // standalone JSON is the legacy form
  doc.appVersion = "0.0.1";
  auto& session = doc.project.session;
  session.inputKind = engine::domain::InputKind::midi;
  session.score = drum_score::DrumScore{};
  drum_score::DrumScore& score = *session.score;
  score.title = "Odd";
  score.timeSignature = {7, 0};
  score.durationMs = 1000;
  for (std::uint64_t i = 0; i < 117; ++i) {
    drum_score::DrumScoreEvent e;
    e.id = "same";
    // Times run from 117 * 40 = 4680 ms down to 40 ms, while the score claims to last 1000 ms.
    e.timestampMs = (117 - i) * 40;  // backwards, and past the length
    // Every third hit, 39 of the 117, gets velocity 0, which has to come out as at least 1.
    e.velocity = static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 90);
    e.piece = i % 2 == 0 ? drum_score::DrumKitPiece::kick : drum_score::DrumKitPiece::snare;
    score.events.push_back(e);
  }
  const fs::path path = dir_ / "odd.json";
  write_text(path, doc.serialize());

  AppState& a = start();
  open_and_wait(path);
  ASSERT_FALSE(a.error_text()) << *a.error_text();
  ASSERT_TRUE(a.session().score);
  const auto& opened = *a.session().score;
  EXPECT_EQ(opened.timeSignature, (drum_score::TimeSignature{4, 4}));
  ASSERT_EQ(opened.events.size(), 117u);
  std::set<std::string> ids;
  std::uint64_t last_end = 0;
  // Gathers what the checks below need: a set that reaches 117 only if all ids differ, and the
  // latest end of a hit, which the repaired length must cover.
  for (const auto& e : opened.events) {
    ids.insert(e.id);
    EXPECT_GE(e.velocity, 1);
    last_end = std::max(last_end, drum_score::event_end(e));
  }
  EXPECT_EQ(ids.size(), 117u);
  EXPECT_GE(opened.durationMs, last_end);
  // Hits are ordered by time, then piece, then id, which leaves no two hits with distinct ids in
  // an undefined order.
  EXPECT_TRUE(std::is_sorted(opened.events.begin(), opened.events.end(), [](const auto& x, const auto& y) {
    return std::tie(x.timestampMs, x.piece, x.id) < std::tie(y.timestampMs, y.piece, y.id);
  }));
  // New ids never meet the renamed ones.
  EXPECT_FALSE(ids.contains(a.unique_hit_id("hit")));
  // Repairs made while opening do not count as edits by the user.
  EXPECT_FALSE(a.dirty());
  EXPECT_EQ(a.session().auditionMode, engine::domain::AuditionMode::synth);
  EXPECT_EQ(toasts().back(), "Opened odd.json");

  // Saved as it is, it is saved.
  answer_dialog((dir_ / "odd.tmbx").string());
  raise({C{C::SaveProject{}}});
  ASSERT_TRUE(pump_until_idle());
  ASSERT_FALSE(a.error_text()) << *a.error_text();
  EXPECT_FALSE(a.dirty());
}

// The score lasts 4000 ms. The loop from 9000 to 3000 is first put in order and then cut to
// 3000–4000, with its disabled flag kept. One from 5000 to 9000 has nothing left inside the score
// and is dropped, as is one of just 30 ms.
TEST_F(Results, ASavedLoopAndPracticeSettingsAreBroughtIntoRange) {
  struct Case {
    const char* name;
    std::optional<engine::domain::LoopRegion> saved;
    std::optional<engine::domain::LoopRegion> want;
  };
  const Case cases[] = {
      {"30 ms is no loop", engine::domain::LoopRegion{1000, 1030, true}, std::nullopt},
      {"past the end is cut", engine::domain::LoopRegion{9000, 3000, false}, engine::domain::LoopRegion{3000, 4000, false}},
      {"wholly past the end", engine::domain::LoopRegion{5000, 9000, true}, std::nullopt},
      {"kept", engine::domain::LoopRegion{500, 1500, true}, engine::domain::LoopRegion{500, 1500, true}},
  };
  AppState& a = start();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TamborixProjectDocument doc;
    doc.schemaVersion = 1;
    doc.project.session.inputKind = engine::domain::InputKind::midi;
    doc.project.session.score = drum_score::DrumScore{};
    doc.project.session.score->durationMs = 4000;
    engine::domain::PracticeSettings practice;
    practice.loopRegion = c.saved;
    // Values beyond the limits are clamped and not reset to defaults: speed 3.0 becomes 1.5,
    // volume 2.5 becomes 2.0 and position 9999 becomes the score's end at 4000.
    practice.speed = 3.0;
    practice.synthVolume = 2.5F;
    practice.metronomeEnabled = true;
    doc.project.workspace.practice = practice;
    doc.project.workspace.autoScroll = false;
    doc.project.workspace.playbackPositionMs = 9999;
    // Each case gets its own file, and all are opened in the same application, so a value left
    // over from the previous case would show up as well.
    const fs::path path = dir_ / ("loop" + std::to_string(n++) + ".json");
    write_text(path, doc.serialize());
    open_and_wait(path);
    ASSERT_FALSE(a.error_text()) << *a.error_text();
    EXPECT_EQ(a.session().loopRegion, c.want);
    EXPECT_EQ(a.session().speed, 1.5);
    EXPECT_EQ(a.session().synthVolume, 2.0F);
    EXPECT_TRUE(a.session().metronomeEnabled);
    EXPECT_EQ(a.session().playbackPositionMs, 4000u);
    EXPECT_FALSE(a.settings().autoScroll);
  }
}

class LegacyProject : public Results {
 protected:
  // A song transcribed in `old/`, and its project as legacy JSON in `new/`
  // with the song moved beside it.
  TamborixProjectDocument transcribed_and_moved() {
    const fs::path old_song = dir_ / "old" / "song.wav";
    write_song(old_song);
    start(old_song);
    // ASSERT_TRUE cannot be used here, since it returns without a value and this function returns
    // a document.
    EXPECT_TRUE(pump_until_idle());
    TamborixProjectDocument doc = app().project_document();
    doc.schemaVersion = 1;
    // The document still carries the old absolute location. After the rename below nothing is
    // there any more, so only this name, looked up beside the project, can lead to the song.
    doc.project.session.sourceRelativePath = "song.wav";
    fs::create_directories(dir_ / "new");
    fs::rename(old_song, song());
    // The document is returned unwritten, so that a test can change it before it becomes a file.
    return doc;
  }
  fs::path song() const { return dir_ / "new" / "song.wav"; }
  fs::path project() const { return dir_ / "new" / "project.json"; }
};

TEST_F(LegacyProject, TheSourceFoundBesideTheProjectIsTheOneSaved) {
  TamborixProjectDocument doc = transcribed_and_moved();
  write_text(project(), doc.serialize());
  open_and_wait(project());
  AppState& a = app();
  ASSERT_FALSE(a.error_text()) << *a.error_text();
  // The session must now hold the new location. Saving below depends on it, as the old path no
  // longer leads to a file.
  EXPECT_EQ(a.session().sourcePath, song().string());
  ASSERT_TRUE(a.decoded_audio());
  ASSERT_EQ(a.playback_stems().size(), 1u);
  EXPECT_EQ(a.playback_stems()[0].id, "full_mix");
  EXPECT_FALSE(a.source_reference());

  answer_dialog((dir_ / "new" / "project.tmbx").string());
  raise({C{C::SaveProjectAs{}}});
  ASSERT_TRUE(pump_until_idle());
  ASSERT_FALSE(a.error_text()) << *a.error_text();
  EXPECT_EQ(toasts().back(), "Saved project.tmbx");
}

TEST_F(LegacyProject, ASeparatedMixThatCannotBeRebuiltKeepsItsControls) {
  TamborixProjectDocument doc = transcribed_and_moved();
  auto& strips = doc.project.session.mixerState.stems;
  // Replaces the strips of the transcribed mix with two for separated stems whose audio this
  // project does not have. The changed mute and volume make it visible whether the settings
  // survive.
  strips.assign(2, engine::domain::MixerStemState{});
  strips[0].id = strips[0].kind = "drums";
  strips[0].muted = true;
  strips[1].id = strips[1].kind = "other";
  strips[1].volume = 0.7F;
  write_text(project(), doc.serialize());
  open_and_wait(project());
  AppState& a = app();
  // Opening succeeds only in part: the message says so and takes the place of the usual toast. The
  // strips stay in the session without stems to play, and the full mix is still decoded.
  ASSERT_TRUE(a.error_text());
  EXPECT_NE(a.error_text()->find("Controls were preserved"), std::string::npos) << *a.error_text();
  EXPECT_NE(toasts().back(), "Opened project.json");
  ASSERT_EQ(a.session().mixerState.stems.size(), 2u);
  EXPECT_TRUE(a.session().mixerState.stems[0].muted);
  EXPECT_EQ(a.session().mixerState.stems[1].volume, 0.7F);
  EXPECT_TRUE(a.playback_stems().empty());
  EXPECT_TRUE(a.decoded_audio()) << "the full mix plays";
  EXPECT_EQ(a.session().sourcePath, song().string());
}

TEST_F(Results, TranscribingAgainKeepsThePreviousScoreForUndo) {
  const fs::path song = dir_ / "song.wav";
  write_song(song);
  AppState& a = start(song);
  ASSERT_TRUE(pump_until_idle());
  // Copied by value, since transcribing again replaces the score in the session.
  const drum_score::DrumScore first = *a.session().score;
  answer_dialog((dir_ / "song.tmbx").string());
  // Saved first, so that the dirty state found at the end can only stem from the new
  // transcription.
  raise({C{C::SaveProject{}}});
  ASSERT_TRUE(pump_until_idle());
  ASSERT_FALSE(a.dirty());
  raise({C{C::SetSensitivity{0.9F}}, C{C::Retranscribe{}}});
  ASSERT_TRUE(a.running_job());
  EXPECT_EQ(a.running_job()->status, "Transcribing drum hits");
  ASSERT_TRUE(a.job_display());
  EXPECT_EQ(a.job_display()->file_name, "song");
  EXPECT_EQ(a.job_display()->stage, 1u);
  ASSERT_TRUE(pump_until_idle());
  ASSERT_FALSE(a.error_text()) << *a.error_text();
  EXPECT_TRUE(a.dirty());
  // Exactly one undo step, and it holds the whole previous score, so a single undo brings the
  // first transcription back.
  ASSERT_EQ(a.history().undo.size(), 1u);
  EXPECT_EQ(a.history().undo.back(), first);
  EXPECT_EQ(a.playback_stems().size(), 1u);
  EXPECT_EQ(toasts().back(), "Drum transcription ready");
}

}  // namespace
}  // namespace app::state
