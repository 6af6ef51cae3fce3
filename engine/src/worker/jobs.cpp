/*
 * Carries one job of the worker thread from its payload to its closing event. run_job picks the
 * body by the payload's type, and the body calls the decoding, analysis, bundle or export services
 * and reports through JobContext. Errors come back as values and turn into Failed events, while
 * exceptions pass through to the caller of run_job. A body that returns normally has sent one
 * closing event, after any progress and data events. Jobs that need the drum model look it up
 * themselves and hand whatever they found to the service.
 */
#include "jobs.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "codec_core/encode.hpp"
#include "engine/infra/midi/import.hpp"
#include "engine/resources.hpp"
#include "engine/service/export/exports.hpp"

namespace engine::worker {

namespace {

namespace fs = std::filesystem;

// File name for audio that save_project writes out itself. Each save has a folder of its own, so a
// fixed name cannot collide.
constexpr std::string_view kEmbeddedAudioName = "Vurivo Zadov.wav";

// Offset sinks continue after the decoding stage's 0.06.
enum class SinkKind : std::uint8_t { Direct, Offset };

// Adapts the analysis's progress reports to events of this job. Offset squeezes the range to make
// room for decoding: 0 becomes 0.08, 0.5 becomes 0.54 and 1 stays 1. Direct passes the fraction on
// as it is.
analysis::ProgressSink progress_sink(const JobContext& context, SinkKind kind) {
  // The sink holds its own sender, so it may outlive the job's reference.
  return std::make_shared<const std::function<void(std::string, float)>>(
      [events = context.events, repaint = context.repaint, generation = context.generation,
       job_id = context.job_id, kind](std::string stage, float fraction) {
        seams::job_stage(stage);
        // Called only for its clamping, hence the empty stage and zero ids. Clamping has to come
        // before scaling: a fraction of -1 would otherwise give -0.84 and end at 0, behind the
        // 0.06 already shown.
        const float f = JobProgress::make({}, 0, 0, fraction).fraction;
        send_progress(events, repaint, std::move(stage), generation, job_id,
                      kind == SinkKind::Offset ? f * 0.92F + 0.08F : f);
      });
}

// What the lookup found. A runtime is present only together with a model, because it is searched
// for by the model's location.
struct Located {
  std::optional<fs::path> model;
  std::optional<onnx_core::RuntimeExpectation> runtime;
};

// Looked up anew for every job: installed files may have changed.
Located locate_model_and_runtime() {
  Located found;
  if (auto model = resources::locate_drum_model()) {
    // Needs the model's path, so it runs before that path is moved into the result. A runtime that
    // is not found leaves only the model set; the job goes on and the service called next deals
    // with the gap.
    if (auto runtime = resources::locate_onnx_runtime(*model)) found.runtime = std::move(*runtime);
    found.model = std::move(*model);
  }
  return found;
}

// Turns the pipeline's outcome into the job's closing event. Whatever is neither Ready nor Failed
// closes the job as cancelled.
void close_transcription(JobContext& context, analysis::TranscriptionOutcome outcome) {
  using Outcome = analysis::TranscriptionOutcome;
  if (auto* ready = std::get_if<Outcome::Ready>(&outcome.value)) {
    context.close(WorkerEvent{WorkerEvent::TranscriptionReady{std::move(ready->result), context.generation,
                                                              context.job_id}});
  } else if (auto* failed = std::get_if<Outcome::Failed>(&outcome.value)) {
    context.fail(std::move(failed->message));
  } else {
    context.cancelled();
  }
}

void transcribe_audio(WorkerJob::TranscribeAudio job, JobContext& context) {
  context.progress("Decoding audio file", 0.06F);
  auto decoded = infra::audio::decode::decode_source_audio(job.path);
  if (!decoded) return context.fail(std::move(decoded.error()));
  // A cancel that came during decoding takes effect here, before the UI is given any audio.
  if (job.cancel.is_cancelled()) return context.cancelled();

  // The UI and the analysis read the same samples; neither changes them.
  const pcm_core::SharedAudio analysed = decoded->audio;
  // Moves the decoded audio away, which is why analysed took its share beforehand. The event
  // leaves the job open, so the UI can have the audio while the transcription still runs.
  context.data(WorkerEvent{WorkerEvent::AudioDecoded{std::move(*decoded), context.generation, context.job_id,
                                                     job.input_kind}});
  // A job that only wanted the audio ends here, without looking for a model.
  if (!job.transcribe_after_decode) {
    return context.close(WorkerEvent{WorkerEvent::JobFinished{context.generation, context.job_id}});
  }

  std::string title = infra::audio::decode::title_from_path(job.path).value_or("Untitled Groove");
  const Located located = locate_model_and_runtime();
  close_transcription(context, analysis::transcribe_drums(*analysed, job.input_kind, std::move(title), job.options,
                                                          located.model, located.runtime, job.cancel,
                                                          progress_sink(context, SinkKind::Offset)));
}

// Works on audio that is already decoded. With no decoding stage in front, the pipeline's own
// fractions fill the whole bar, hence the Direct sink.
void retranscribe(WorkerJob::Retranscribe job, JobContext& context) {
  // Without audio the pipeline fails with its own text, as on any unusable buffer.
  static const pcm_core::AudioBuffer no_audio;
  const Located located = locate_model_and_runtime();
  close_transcription(context, analysis::transcribe_drums(job.audio ? *job.audio : no_audio, job.input_kind,
                                                          std::move(job.title), job.options, located.model,
                                                          located.runtime, job.cancel,
                                                          progress_sink(context, SinkKind::Direct)));
}

void import_midi(WorkerJob::ImportMidi job, JobContext& context) {
  context.progress("Parsing General MIDI drum track", 0.35F);
  auto score = infra::midi::import_midi_file(job.path);
  if (!score) return context.fail(std::move(score.error()));
  // The path was only read by the import, so it can now move into the event along with the score.
  context.close(
      WorkerEvent{WorkerEvent::MidiImported{std::move(job.path), std::move(*score), context.generation, context.job_id}});
}

// A folder of its own under the system's temporary folder, removed with this object.
class TemporaryFolder {
 public:
  static std::expected<TemporaryFolder, std::string> create() {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) return std::unexpected(error.message());
    std::string pattern = (base / "tamborix-save-XXXXXX").native();
    // mkdtemp needs the six X at the end and overwrites them in place, so pattern holds the real
    // folder name afterwards. The message is built at once, before another call can change errno.
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(std::string(std::strerror(errno)));
    return TemporaryFolder(fs::path(pattern));
  }
  // Empties the other object's path, so that just one destructor removes the folder. A plain move
  // would leave the old path in an unspecified state.
  TemporaryFolder(TemporaryFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(TemporaryFolder&&) = delete;
  ~TemporaryFolder() {
    // The overload with an error code does not throw for file system errors, which a destructor
    // must not let out. A folder that cannot be removed is left behind without a report.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit TemporaryFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// Embedded audio is first written to a temporary WAV file, and request.source is pointed at it.
// Without embedded audio the request goes to the save just as the job brought it.
void save_project(WorkerJob::SaveProject job, JobContext& context) {
  context.progress("Packaging portable .tmbx project", 0.35F);
  // Declared outside the block because the save below still reads the WAV file. On an early return
  // its destructor removes the folder.
  std::optional<TemporaryFolder> folder;
  if (job.embedded_audio) {
    auto created = TemporaryFolder::create();
    if (!created) return context.fail(std::move(created.error()));
    folder.emplace(std::move(*created));
    const fs::path wav = folder->path() / kEmbeddedAudioName;
    if (auto written = codec_core::encode::write_wav_file(wav, *job.embedded_audio); !written) {
      return context.fail(written.error().fmt());
    }
    job.embedded_audio.reset();  // this job's share; the application keeps its own
    job.request.source = infra::bundle::SourceFile{wav.native()};
    // The program made this file itself: whatever identity the session
    // recorded for its audio is not the file's. The save stamps the new one.
    auto& session = job.document.project.session;
    session.sourceFingerprint.reset();
    session.sourceModifiedUnixMs.reset();
    if (session.audioMetadata) {
      session.audioMetadata->fileSize = 0;
      session.audioMetadata->sourceModifiedUnixMs.reset();
    }
  }
  auto saved = infra::bundle::save_portable_project(job.path, std::move(job.document), job.request);
  folder.reset();  // gone before the UI hears of the outcome
  if (!saved) return context.fail(std::move(saved.error()));
  context.close(WorkerEvent{WorkerEvent::ProjectSaved{std::move(*saved), context.generation, context.job_id}});
}

// A bundle with a manifest gets its audio from the bundle, and a failure there ends the job. One
// without a manifest takes the legacy path, whose result carries an outcome and warnings instead
// of an error, so the project still opens.
void open_project(WorkerJob::OpenProject job, JobContext& context) {
  context.progress("Verifying .tmbx project bundle", 0.15F);
  auto opened = infra::bundle::open_project_file(job.path);
  if (!opened) return context.fail(std::move(opened.error()));
  auto restored = std::make_unique<RestoredProject>();
  if (!opened->manifest) {
    context.progress("Rehydrating legacy project audio", 0.55F);
    const Located located = locate_model_and_runtime();
    // Rebuilding a separated mix can take as long as a transcription.
    const sync_core::CancellationToken token;
    // This job kind brings no token of its own, so shutdown could not interrupt the restore
    // without this entry. run_jobs removes the entry by the job's id afterwards.
    context.register_token(token);
    auto source = infra::audio::restore::restore_source_audio(opened->document, job.path, located.model,
                                                              located.runtime, token);
    restored->restore = std::move(source.outcome);
    restored->warnings = std::move(source.warnings);
  } else {
    context.progress("Decoding embedded audio & stems", 0.55F);
    auto embedded = infra::audio::restore::restore_embedded_audio(opened->document, job.path, *opened->manifest);
    if (!embedded) return context.fail(std::move(embedded.error()));
    restored->restore = std::move(*embedded);
  }
  // Moved only now, since both branches above read the document, and one of them the manifest,
  // from opened.
  restored->project = std::move(*opened);
  restored->path = std::move(job.path);
  context.close(WorkerEvent{WorkerEvent::ProjectOpened{std::move(restored), context.generation, context.job_id}});
}

// Shared body of both exports, with write as the function that does the work. The path in the
// closing event is the one write returned, which need not equal the path requested.
template <class Export>
void export_score(const drum_score::DrumScore& score, const std::string& path, std::string_view stage,
                  std::string_view format, Export&& write, JobContext& context) {
  context.progress(std::string(stage), 0.4F);
  auto written = write(score, path);
  if (!written) return context.fail(std::move(written.error()));
  context.close(WorkerEvent{WorkerEvent::Exported{std::move(*written), format, context.generation, context.job_id}});
}

}  // namespace

namespace seams {
// Default that does nothing. Being weak, it gives way to an ordinary definition linked into the
// same program, which is then called on each stage just before its progress event is sent.
__attribute__((weak)) void job_stage(std::string_view) {}
}  // namespace seams

void JobContext::progress(std::string stage, float fraction) {
  // Has to come before the next line, which moves stage away.
  seams::job_stage(stage);
  send_progress(events, repaint, std::move(stage), generation, job_id, fraction);
}

void JobContext::data(WorkerEvent event) { send_event(events, repaint, std::move(event)); }

void JobContext::close(WorkerEvent event) {
  // Set before sending: if the send throws, close_after_throw sees a closed job and does not try a
  // second closing event.
  closed = true;
  send_event(events, repaint, std::move(event));
}

void JobContext::fail(std::string message) {
  close(WorkerEvent{WorkerEvent::Failed{std::move(message), generation, job_id}});
}

void JobContext::cancelled() { close(WorkerEvent{WorkerEvent::Cancelled{generation, job_id}}); }

void JobContext::register_token(const sync_core::CancellationToken& token) {
  // The entry is added first and the flag read second. The other way round, a shutdown falling
  // between the two would miss the token, and the job would run on uncancelled.
  shared.registry.add(worker_job_id, token);
  // Shutdown sets the flag before it takes the entries: seen here, or the entry was taken.
  if (shared.shutdown.load(std::memory_order_acquire)) token.cancel();
}

std::string_view job_name(const WorkerJob& job) {
  // Indexed by the position of the payload's type in the variant, so a kind that is added or moved
  // there needs the same change here. The names are literals and stay valid after the job has been
  // moved, which run_jobs relies on.
  static constexpr std::string_view kNames[] = {"Transcription", "MIDI import", "Transcription", "Project save",
                                                "Project open",  "PDF export",  "MIDI export"};
  return kNames[job.value.index()];
}

void run_job(WorkerJob job, JobContext& context) {
  std::visit(
      [&](auto&& payload) {
        using T = std::decay_t<decltype(payload)>;
        // The final else takes every kind not named before it, so a new kind needs its own branch
        // ahead of that.
        if constexpr (std::is_same_v<T, WorkerJob::TranscribeAudio>) transcribe_audio(std::move(payload), context);
        else if constexpr (std::is_same_v<T, WorkerJob::Retranscribe>) retranscribe(std::move(payload), context);
        else if constexpr (std::is_same_v<T, WorkerJob::ImportMidi>) import_midi(std::move(payload), context);
        else if constexpr (std::is_same_v<T, WorkerJob::SaveProject>) save_project(std::move(payload), context);
        else if constexpr (std::is_same_v<T, WorkerJob::OpenProject>) open_project(std::move(payload), context);
        else if constexpr (std::is_same_v<T, WorkerJob::ExportPdf>)
          export_score(payload.score, payload.path, "Engraving vector PDF drum sheet", "PDF",
                       service::exporting::export_pdf, context);
        else
          export_score(payload.score, payload.path, "Rendering General MIDI Channel 10", "MIDI",
                       service::exporting::export_midi, context);
      },
      std::move(job.value));
}

}  // namespace engine::worker
