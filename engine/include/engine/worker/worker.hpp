#pragma once
// The background worker: one long-lived thread that runs every long job
// (decoding and transcribing audio, importing MIDI, saving and opening
// projects, exporting) one at a time, in submission order, and reports
// progress and results as events that the UI thread drains each frame.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "drum_score/score.hpp"
#include "engine/analysis/pipeline.hpp"
#include "engine/domain/project.hpp"
#include "engine/infra/audio/decode.hpp"
#include "engine/infra/audio/restore.hpp"
#include "engine/infra/bundle/read.hpp"
#include "engine/infra/bundle/write.hpp"
#include "pcm_core/audio_buffer.hpp"
#include "sync_core/cancellation.hpp"
#include "sync_core/channel/bounded.hpp"

namespace engine::worker {

inline constexpr std::size_t kJobQueueCapacity = 8;
inline constexpr std::size_t kEventChannelCapacity = 64;
inline constexpr std::string_view kQueueBusy = "Background worker queue is busy.";
inline constexpr std::string_view kUnavailable = "Background worker is unavailable.";

// `generation` and `job_id` are the submitter's; every event of the job
// carries them back unchanged.
struct WorkerJob {
  struct TranscribeAudio {
    std::string path;
    domain::AnalysisOptions options;
    sync_core::CancellationToken cancel;
    std::uint64_t generation = 0;
    std::uint64_t job_id = 0;
    bool transcribe_after_decode = true;
    domain::InputKind input_kind = domain::InputKind::audio_mix;
  };
  struct ImportMidi {
    std::string path;
    std::uint64_t generation = 0;
    std::uint64_t job_id = 0;
  };
  struct Retranscribe {
    pcm_core::SharedAudio audio;  // the decoded source the application holds; none fails in the pipeline
    std::string title;
    domain::AnalysisOptions options;
    sync_core::CancellationToken cancel;
    std::uint64_t generation = 0;
    std::uint64_t job_id = 0;
    domain::InputKind input_kind = domain::InputKind::audio_mix;
  };
  struct SaveProject {
    domain::TamborixProjectDocument document;
    // Audio to embed when the project has no source file (the demo); none otherwise.
    pcm_core::SharedAudio embedded_audio;
    std::string path;
    infra::bundle::PortableSaveRequest request;
    std::uint64_t generation = 0;
    std::uint64_t job_id = 0;
  };
  struct OpenProject {
    std::string path;
    std::uint64_t generation = 0;
    std::uint64_t job_id = 0;
  };
  struct ExportPdf {
    drum_score::DrumScore score;
    std::string path;
    std::uint64_t generation = 0;
    std::uint64_t job_id = 0;
  };
  struct ExportMidi {
    drum_score::DrumScore score;
    std::string path;
    std::uint64_t generation = 0;
    std::uint64_t job_id = 0;
  };
  std::variant<TranscribeAudio, ImportMidi, Retranscribe, SaveProject, OpenProject, ExportPdf, ExportMidi> value;

  std::uint64_t generation() const;
  std::uint64_t job_id() const;
  // The token of the two transcription kinds; none for the others.
  const sync_core::CancellationToken* cancel() const;
};

struct JobProgress {
  std::string stage;
  std::uint64_t generation = 0;
  std::uint64_t job_id = 0;
  float fraction = 0.0F;  // 0..1

  // Clamps the fraction to 0..1 (NaN gives 0).
  static JobProgress make(std::string stage, std::uint64_t generation, std::uint64_t job_id, float fraction);
};

// What an opened project brings back: the file, its audio and what the user
// should be told about it.
struct RestoredProject {
  infra::bundle::OpenedProject project;
  std::optional<infra::audio::restore::RestoreOutcome> restore;  // none: the project has no audio
  std::string path;
  std::vector<std::string> warnings;  // empty for bundles
};

struct WorkerEvent {
  struct Progress {
    JobProgress progress;
  };
  struct AudioDecoded {
    infra::audio::decode::DecodedAudio audio;
    std::uint64_t generation = 0;
    std::uint64_t job_id = 0;
    domain::InputKind input_kind = domain::InputKind::audio_mix;
  };
  struct JobFinished {
    std::uint64_t generation = 0;
    std::uint64_t job_id = 0;
  };
  struct MidiImported {
    std::string path;
    drum_score::DrumScore score;
    std::uint64_t generation = 0;
    std::uint64_t job_id = 0;
  };
  struct TranscriptionReady {
    analysis::TranscriptionResult result;
    std::uint64_t generation = 0;
    std::uint64_t job_id = 0;
  };
  struct Cancelled {
    std::uint64_t generation = 0;
    std::uint64_t job_id = 0;
  };
  struct ProjectSaved {
    infra::bundle::SavedProject saved;
    std::uint64_t generation = 0;
    std::uint64_t job_id = 0;
  };
  struct ProjectOpened {
    std::unique_ptr<RestoredProject> project;  // large: kept out of the channel's slots
    std::uint64_t generation = 0;
    std::uint64_t job_id = 0;
  };
  struct Exported {
    std::string path;  // the file actually written
    std::string_view format;  // "PDF" or "MIDI"
    std::uint64_t generation = 0;
    std::uint64_t job_id = 0;
  };
  struct Failed {
    std::string message;
    std::uint64_t generation = 0;
    std::uint64_t job_id = 0;
  };
  std::variant<Progress, AudioDecoded, JobFinished, MidiImported, TranscriptionReady, Cancelled, ProjectSaved,
               ProjectOpened, Exported, Failed>
      value;

  std::uint64_t generation() const;
  std::uint64_t job_id() const;
  // Whether the event ends its job (a result, Cancelled or Failed).
  bool closes_job() const;
};

// Asks the window to repaint; called on the worker thread after every send.
using RepaintCallback = std::shared_ptr<const std::function<void()>>;

// Tokens of the transcription jobs that are queued or running, so that
// shutting down can stop them.
struct RunningJobRegistry {
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, sync_core::CancellationToken>> entries;

  void add(std::uint64_t worker_job_id, sync_core::CancellationToken token);
  // Cancels every entry and empties the list.
  void cancel_all();
};

struct JobEnvelope {
  WorkerJob job;
  std::uint64_t worker_job_id = 0;
};

using JobReceiver = sync_core::channel::Receiver<JobEnvelope>;
using EventSender = sync_core::channel::Sender<WorkerEvent>;

// What the worker thread shares with its handle.
struct WorkerShared {
  std::atomic<bool> shutdown{false};
  RunningJobRegistry registry;
  std::atomic<std::uint64_t> next_worker_job_id{1};
};

// The UI's handle. Dropping it cancels the registered transcriptions, closes
// the queue and the channel and waits for the thread.
class BackgroundWorker {
 public:
  // Starts the "tamborix-worker" thread, or says why it could not.
  static std::expected<BackgroundWorker, std::string> start(std::function<void()> repaint);

  BackgroundWorker(BackgroundWorker&& other) noexcept;
  BackgroundWorker& operator=(BackgroundWorker&& other) noexcept;
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;
  ~BackgroundWorker();

  // Never blocks. Fails with kQueueBusy or kUnavailable; the job is released then.
  std::expected<void, std::string> submit(WorkerJob job);

  // Never blocks; none when no event is pending.
  std::optional<WorkerEvent> try_recv();

 private:
  BackgroundWorker() = default;
  void shutdown();

  std::optional<sync_core::channel::Sender<JobEnvelope>> jobs_;
  std::optional<sync_core::channel::Receiver<WorkerEvent>> events_;
  std::shared_ptr<WorkerShared> shared_;
  std::thread thread_;
};

// The thread's receive loop: runs each envelope's job until the queue closes
// or the shutdown flag is seen.
void run_jobs(JobReceiver jobs, EventSender events, RepaintCallback repaint, std::shared_ptr<WorkerShared> shared);

// Removes every registry entry of the job.
void unregister(RunningJobRegistry& registry, std::uint64_t worker_job_id);

// A result or closing event: waits for room; released unsent when the UI is gone.
void send_event(const EventSender& events, const RepaintCallback& repaint, WorkerEvent event);
// Progress never waits: dropped when the channel is full or closed.
void send_progress(const EventSender& events, const RepaintCallback& repaint, std::string stage, std::uint64_t generation,
                   std::uint64_t job_id, float fraction);

namespace seams {
// Called on the worker thread with every stage a job reports, before it is
// sent. The library's own definition does nothing and is weak: a test program
// that links a definition of its own throws at chosen stages, to check that
// the worker survives what a job throws, and the program pays for no test state.
void job_stage(std::string_view stage);
}  // namespace seams

}  // namespace engine::worker
