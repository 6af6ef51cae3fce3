// The worker's handle, queue, event rules and shutdown, on the real thread.

#include "engine/worker/worker.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>

#include "../support/temp_folder.hpp"
#include "engine/domain/demo.hpp"
#include "worker_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace worker_support;
using engine::worker::JobProgress;
using engine::worker::WorkerEvent;
using engine::worker::WorkerJob;

// Drives the background worker on its real thread and checks its queue limit, shutdown, event
// channel and handling of throwing jobs. Small builders make the jobs, and a repaint hook parks
// the worker thread inside a running job, so the tests can fill the queue or begin shutdown at a
// known point. Events are then drained until the closing one of a given generation and job id. The
// fault tests share one global record with the stage seam defined here, which the worker calls as
// a job enters a stage; it has to be armed before the job is submitted.
WorkerJob export_midi(const fs::path& path, std::uint64_t job_id) {
  return {WorkerJob::ExportMidi{engine::domain::demo::demo_groove(), path.string(), 1, job_id}};
}
WorkerJob export_pdf(const fs::path& path, std::uint64_t job_id) {
  return {WorkerJob::ExportPdf{engine::domain::demo::demo_groove(), path.string(), 1, job_id}};
}
// A transcription of a second of silence; it fails quickly when it runs.
WorkerJob retranscribe(sync_core::CancellationToken token, std::uint64_t job_id) {
  WorkerJob::Retranscribe job;
  job.audio = pcm_core::share({pcm_core::ChannelLayout::mono(), std::vector<float>(44100, 0.0F), 44100, false});
  job.title = "quiet";
  // The token shares its state with the caller's copy, which is how a test sees a cancellation
  // made by the worker's side.
  job.cancel = std::move(token);
  job.generation = 1;
  job.job_id = job_id;
  return {std::move(job)};
}

bool wait_cancelled(const sync_core::CancellationToken& token) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (!token.is_cancelled() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  // Reads the token once more, so a cancellation that lands just as the deadline passes still
  // counts.
  return token.is_cancelled();
}

class WorkerQueue : public temp_folder::Fixture {
 protected:
  WorkerQueue() : Fixture("worker-queue") {}
};

TEST_F(WorkerQueue, NinthWaitingSubmissionIsRefused) {
  auto hook = std::make_shared<RepaintHook>();
  // Holding must be set before the first submission; otherwise that job could finish and the queue
  // would drain while it is being filled.
  hook->hold();
  BackgroundWorker worker = start(hook);
  ASSERT_TRUE(worker.submit(export_midi(dir_ / "running.mid", 0)));
  ASSERT_TRUE(hook->wait_until_held());  // the first job has left the queue
  // Job 0 is running, so ids 1 to 8 fill the eight waiting places and the next submission, id 9,
  // is the one refused.
  for (std::uint64_t id = 1; id <= 8; ++id) ASSERT_TRUE(worker.submit(export_midi(dir_ / "queued.mid", id))) << id;
  const sync_core::CancellationToken refused_token;
  EXPECT_EQ(worker.submit(retranscribe(refused_token, 9)).error(), "Background worker queue is busy.");
  hook->release();

  std::vector<WorkerEvent> events;
  for (std::uint64_t id = 0; id <= 8; ++id) {
    auto job = drain_job(worker, 1, id);
    // An empty list means the drain timed out; stopping here keeps back() below from reading an
    // empty vector.
    ASSERT_FALSE(job.empty());
    EXPECT_TRUE(std::holds_alternative<WorkerEvent::Exported>(job.back().value)) << failure(job);
    // Each drain stops at its own job's closing event, so an event of job 4 seen while draining
    // job 3 would fail here.
    for (auto& e : job) EXPECT_LE(e.job_id(), id);  // nothing of a later job came earlier
  }
  // Once there is room again, submissions are taken.
  ASSERT_TRUE(worker.submit(export_midi(dir_ / "later.mid", 10)));
  EXPECT_TRUE(std::holds_alternative<WorkerEvent::Exported>(drain_job(worker, 1, 10).back().value));
  { auto gone = std::move(worker); }
  EXPECT_FALSE(refused_token.is_cancelled());  // its registry entry went with the refusal
}

TEST_F(WorkerQueue, ShutdownCancelsWaitingTranscriptionsAndFinishesTheRunningExport) {
  auto hook = std::make_shared<RepaintHook>();
  hook->hold();
  auto worker = std::make_unique<BackgroundWorker>(start(hook));
  ASSERT_EQ(worker_threads(), 1u);
  ASSERT_TRUE(worker->submit(export_pdf(dir_ / "sheet.pdf", 1)));
  ASSERT_TRUE(hook->wait_until_held());  // inside the export, after its first progress
  const sync_core::CancellationToken waiting;
  ASSERT_TRUE(worker->submit(retranscribe(waiting, 2)));
  ASSERT_TRUE(worker->submit(export_midi(dir_ / "never.mid", 3)));

  // Destruction runs on a second thread because it may have to wait for the worker, which stays
  // parked until this thread releases the hook.
  TimedThread destroyer([&] { worker.reset(); });
  // Checked before the release: the waiting job's token must be cancelled while the export is
  // still held. Releasing first could let the worker reach the next jobs before shutdown had
  // begun.
  EXPECT_TRUE(wait_cancelled(waiting));
  hook->release();
  destroyer.join();

  EXPECT_TRUE(fs::is_regular_file(dir_ / "sheet.pdf"));  // the running export completed
  EXPECT_FALSE(fs::exists(dir_ / "never.mid"));          // the waiting envelopes were discarded
  EXPECT_EQ(worker_threads(), 0u);
}

TEST_F(WorkerQueue, SubmissionsAfterTheThreadEndedAreRefused) {
  BackgroundWorker worker = start();
  // After the move the old handle refuses submissions and yields no events, while the new one goes
  // on working.
  BackgroundWorker moved = std::move(worker);
  EXPECT_EQ(worker.submit(export_midi(dir_ / "a.mid", 1)).error(), "Background worker is unavailable.");
  EXPECT_EQ(worker.try_recv().has_value(), false);
  ASSERT_TRUE(moved.submit(export_midi(dir_ / "b.mid", 2)));
  EXPECT_TRUE(std::holds_alternative<WorkerEvent::Exported>(drain_job(moved, 1, 2).back().value));
}

TEST(WorkerLifecycle, ShutdownDuringATranscriptionStopsItAndLeavesNoThread) {
  auto hook = std::make_shared<RepaintHook>();
  hook->hold();
  auto worker = std::make_unique<BackgroundWorker>(start(hook));
  EXPECT_EQ(worker_threads(), 1u);
  // Half a minute of audio: run to its end, the analysis would take a while.
  WorkerJob::Retranscribe job;
  job.audio = pcm_core::share({pcm_core::ChannelLayout::mono(), std::vector<float>(44100 * 30, 0.01F), 44100, false});
  job.cancel = sync_core::CancellationToken();
  // Copied before the job is moved into the queue; the copy still observes the shared cancellation
  // state.
  const auto token = job.cancel;
  ASSERT_TRUE(worker->submit({std::move(job)}));
  // The hook runs after a send, so being held shows that the job has started and shutdown will
  // meet it midway.
  ASSERT_TRUE(hook->wait_until_held());
  TimedThread destroyer([&] { worker.reset(); });
  EXPECT_TRUE(wait_cancelled(token));
  hook->release();
  destroyer.join();
  EXPECT_EQ(worker_threads(), 0u);
}

TEST(WorkerEvents, ProgressFractionIsClamped) {
  const std::pair<float, float> cases[] = {{-0.5F, 0.0F},
                                           {0.0F, 0.0F},
                                           {0.42F, 0.42F},
                                           {1.0F, 1.0F},
                                           {7.0F, 1.0F},
                                           {std::nanf(""), 0.0F},
                                           {std::numeric_limits<float>::infinity(), 1.0F},
                                           {-std::numeric_limits<float>::infinity(), 0.0F}};
  // The comparison is exact. NaN needs its own handling, since a plain std::clamp would return it
  // unchanged and NaN equals nothing, not even itself.
  for (const auto& [in, want] : cases) EXPECT_EQ(JobProgress::make("s", 1, 2, in).fraction, want) << in;
}

TEST(WorkerEvents, ProgressIsDroppedWhenFullWhileResultsWaitForRoom) {
  auto [tx, rx] = sync_core::channel::bounded<WorkerEvent>(engine::worker::kEventChannelCapacity);
  // Atomic because the closing thread also asks for a repaint.
  std::atomic<int> repaints{0};
  const engine::worker::RepaintCallback repaint =
      std::make_shared<const std::function<void()>>([&] { ++repaints; });
  // Nothing is received yet, so 64 of the 100 events fit and 36 are dropped, yet each of the 100
  // calls still asks for a repaint.
  for (int i = 0; i < 100; ++i) engine::worker::send_progress(tx, repaint, "stage", 1, 2, 0.5F);
  // Sending a result waits while the channel is full, so it needs its own thread; on this one it
  // would block before the receiving loop could make room.
  TimedThread closing([&, sender = tx] {
    engine::worker::send_event(sender, repaint, WorkerEvent{WorkerEvent::Cancelled{1, 2}});
  });
  std::vector<WorkerEvent> received;
  // 64 queued progress events plus the one Cancelled make 65.
  while (received.size() < 65) {
    auto e = rx.recv_for(kTimeout);
    ASSERT_TRUE(e.has_value());
    received.push_back(std::move(*e));
  }
  // Joined before the repaint count is read, because the event can be received before its sender
  // has asked for the repaint.
  closing.join();
  EXPECT_EQ(count<WorkerEvent::Progress>(received), 64u);
  EXPECT_TRUE(std::holds_alternative<WorkerEvent::Cancelled>(received.back().value));
  EXPECT_EQ(repaints.load(), 101);

  // With the receiver gone nothing waits: the event is released, the repaint still asked for.
  { auto gone = std::move(rx); }
  engine::worker::send_event(tx, repaint, WorkerEvent{WorkerEvent::Failed{"x", 1, 2}});
  engine::worker::send_progress(tx, repaint, "stage", 1, 2, 0.5F);
  // The earlier 101 plus one for each of the two sends without a receiver.
  EXPECT_EQ(repaints.load(), 103);
}

enum class Throw : std::uint8_t { None, BadAlloc, FilesystemError, RuntimeError, NonStandard };

// What the worker's stage seam throws, and at which stage.
struct InjectedThrow {
  // Guards both fields below: the test thread writes them and the worker thread reads them.
  std::mutex mutex;
  std::string stage;
  Throw what = Throw::None;
};
InjectedThrow injected;

void throw_at_stage(std::string_view stage, Throw what) {
  std::lock_guard lock(injected.mutex);
  injected.stage = what == Throw::None ? std::string() : std::string(stage);
  injected.what = what;
}

}  // namespace

// Defined outside the unnamed namespace, as it implements a function declared in the engine's own
// namespace. The stage must match exactly, and a match stays armed until the record is changed.
void engine::worker::seams::job_stage(std::string_view stage) {
  Throw what = Throw::None;
  {
    // The choice is copied under the lock and the throw happens after it is released.
    std::lock_guard lock(injected.mutex);
    if (injected.stage == stage) what = injected.what;
  }
  switch (what) {
    case Throw::None: return;
    case Throw::BadAlloc: throw std::bad_alloc();
    case Throw::FilesystemError:
      throw fs::filesystem_error("cannot create directory", fs::path("/injected"),
                                 std::make_error_code(std::errc::permission_denied));
    case Throw::RuntimeError: throw std::runtime_error("[json.exception.parse_error.101] injected");
    // An int does not derive from std::exception, so only a catch-all handler can stop it from
    // ending the process.
    case Throw::NonStandard: throw 7;
  }
}

namespace {

class WorkerFaults : public temp_folder::Fixture {
 protected:
  WorkerFaults() : Fixture("worker-faults") {}
  void TearDown() override {
    // The record is global and a failed ASSERT leaves the test early, so it is cleared here to
    // keep a fault from reaching later tests.
    throw_at_stage({}, Throw::None);
    Fixture::TearDown();
  }
};

TEST_F(WorkerFaults, AThrowingJobBecomesFailedAndTheWorkerGoesOn) {
  struct Case {
    Throw what;
    std::string stage;
    std::string message;
  };
  // The prefix comes from the kind of job and the rest from the exception: fixed texts for
  // bad_alloc and for non-standard types, what() for the others. The filesystem wording is that of
  // the standard library in use.
  const Case cases[] = {
      {Throw::BadAlloc, "Rendering General MIDI Channel 10", "MIDI export failed: out of memory."},
      {Throw::FilesystemError, "Engraving vector PDF drum sheet",
       "PDF export failed: filesystem error: cannot create directory: Permission denied [/injected]"},
      {Throw::RuntimeError, "Verifying .tmbx project bundle",
       "Project open failed: [json.exception.parse_error.101] injected"},
      {Throw::NonStandard, "Parsing General MIDI drum track", "MIDI import failed: an unknown internal error occurred."},
      {Throw::BadAlloc, "Detecting and classifying drum hits", "Transcription failed: out of memory."},
  };
  BackgroundWorker worker = start();
  std::uint64_t id = 0;
  for (const Case& c : cases) {
    throw_at_stage(c.stage, c.what);
    ++id;
    // Picks the kind of job that reaches the armed stage, going by the stage's first word;
    // anything unmatched becomes a transcription.
    const auto job = [&]() -> WorkerJob {
      if (c.stage.starts_with("Rendering")) return export_midi(dir_ / "a.mid", id);
      if (c.stage.starts_with("Engraving")) return export_pdf(dir_ / "a.pdf", id);
      if (c.stage.starts_with("Verifying")) return {WorkerJob::OpenProject{(dir_ / "p.tmbx").string(), 1, id}};
      if (c.stage.starts_with("Parsing")) return {WorkerJob::ImportMidi{(dir_ / "a.mid").string(), 1, id}};
      WorkerJob transcription = retranscribe(sync_core::CancellationToken(), id);
      std::get<WorkerJob::Retranscribe>(transcription.value).options.autoSeparate = false;
      return transcription;
    };
    ASSERT_TRUE(worker.submit(job()));
    const auto events = drain_job(worker, 1, id);
    EXPECT_EQ(failure(events), c.message);
    // Exactly one Failed, so the error is not reported a second time on the way out.
    EXPECT_EQ(count<WorkerEvent::Failed>(events), 1u);

    // Disarmed before the follow-up export, which would otherwise throw again in the first case,
    // where the armed stage belongs to a MIDI export.
    throw_at_stage({}, Throw::None);
    // Each case uses two ids, 1 and 2 for the first, 3 and 4 for the second, so the drain cannot
    // mistake the failed job's closing event for this one.
    ASSERT_TRUE(worker.submit(export_midi(dir_ / "after.mid", ++id)));
    EXPECT_TRUE(std::holds_alternative<WorkerEvent::Exported>(drain_job(worker, 1, id).back().value));
  }
}

}  // namespace
