// The actions that start jobs on the background worker, the guard that holds
// them back while the project has unsaved changes, and the two that replace
// the project at once (a new blank groove and the demo).

#include <algorithm>

#include "../project_rules.hpp"
#include "app_state/app_state.hpp"
#include "base_core/paths.hpp"
#include "base_core/text.hpp"
#include "engine/domain/demo.hpp"
#include "engine/infra/audio/decode.hpp"
#include "engine/version.hpp"

namespace app::state {
namespace {

using engine::worker::WorkerJob;
namespace waveform = engine::infra::audio::decode::waveform;

// Starting progress of every accepted job, also used for the display of a new transcription.
constexpr float kSubmittedProgress = 0.03F;
constexpr std::size_t kDemoWaveformPoints = 1024;



// Gives the detailed display for the two transcription jobs. Any other job yields nullopt, which
// leaves job_display_ empty while job_ still carries the status text.
std::optional<JobDisplay> display_for(const WorkerJob& job, const std::string& status) {
  if (const auto* t = std::get_if<WorkerJob::TranscribeAudio>(&job.value)) {
    JobDisplay d;
    d.title = status;
    d.file_name = text_file_name(t->path);
    d.stage = 0;
    d.progress = kSubmittedProgress;
    // An isolated drum stem has nothing left to separate, so the option counts only for other
    // input.
    d.separation = t->options.autoSeparate && t->input_kind != engine::domain::InputKind::drum_stem;
    d.cancellable = true;
    return d;
  }
  if (const auto* r = std::get_if<WorkerJob::Retranscribe>(&job.value)) {
    JobDisplay d;
    d.title = status;
    d.file_name = r->title;
    d.separation = r->input_kind == engine::domain::InputKind::audio_mix && r->options.autoSeparate;
    // Retranscription starts from audio that is already decoded, so it never shows stage 0: it
    // enters at 1 when separation runs and jumps to 3 when it does not.
    d.stage = d.separation ? 1 : 3;
    d.progress = 0.05F;
    d.cancellable = true;
    return d;
  }
  return std::nullopt;
}

// Jobs that write a file the user named. submit_job() records these in file_jobs_ as well as in
// job_.
bool is_file_job(const WorkerJob& job) {
  return std::holds_alternative<WorkerJob::SaveProject>(job.value) ||
         std::holds_alternative<WorkerJob::ExportPdf>(job.value) ||
         std::holds_alternative<WorkerJob::ExportMidi>(job.value);
}

}  // namespace

// Runs the action at once on a clean project. Otherwise it is parked in committed_.pending and the
// Leave dialog opens; nothing of the project has changed at that point, and a second guarded
// action would replace the parked one.
void AppState::guard_unsaved(PendingAction action) {
  if (!dirty_) return perform_pending(std::move(action));
  committed_.pending = std::move(action);
  open_modal(ModalKind::Leave);
}

// Does not look at dirty_ itself, so callers must have settled the unsaved changes first. The demo
// and the blank groove replace the project here and now; the opening and importing actions only
// submit a job, and the current project stays in place meanwhile.
void AppState::perform_pending(PendingAction action) {
  std::visit(
      [&](auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, PendingAction::OpenDemo>) {
          open_demo();
        } else if constexpr (std::is_same_v<A, PendingAction::NewBlank>) {
          new_blank();
        } else if constexpr (std::is_same_v<A, PendingAction::OpenAudio>) {
          const char* title = a.stem ? "Open Isolated Drum Stem" : "Open Song Audio for Drum Transcription";
          show_dialog_outcome(files::pick_audio_file(services_.dialogs, title), [&](const std::string& path) {
            submit_transcription(path, a.stem, "Decoding & transcribing audio");
          });
        } else if constexpr (std::is_same_v<A, PendingAction::ImportMidi>) {
          show_dialog_outcome(files::pick_midi_file(services_.dialogs), [&](const std::string& path) {
            // The job id is drawn inside the callback, so a cancelled dialog uses none up.
            submit_job("Importing MIDI drums", WorkerJob{WorkerJob::ImportMidi{path, generation_, next_job_id()}});
          });
        } else if constexpr (std::is_same_v<A, PendingAction::OpenProject>) {
          show_dialog_outcome(files::pick_project_file(services_.dialogs), [&](const std::string& path) {
            submit_job("Opening .tmbx project", WorkerJob{WorkerJob::OpenProject{path, generation_, next_job_id()}});
          });
        } else if constexpr (std::is_same_v<A, PendingAction::OpenPath>) {
          open_path(a.path);
        } else if constexpr (std::is_same_v<A, PendingAction::Quit>) {
          // Only records the consent; nothing is shut down here.
          quit_confirmed_ = true;
        }
      },
      action.value);
}

// Calls chosen before returning, so callers may pass lambdas that capture their locals by
// reference. A cancelled dialog matches neither branch and leaves error_ as it was.
void AppState::show_dialog_outcome(const files::DialogResult& result,
                                   const std::function<void(const std::string&)>& chosen) {
  if (const auto* c = std::get_if<files::DialogResult::Chosen>(&result.value)) {
    chosen(c->path);
  } else if (const auto* u = std::get_if<files::DialogResult::Unavailable>(&result.value)) {
    error_ = u->reason;
  }
}

void AppState::submit_transcription(const std::string& path, bool stem, std::string status) {
  WorkerJob::TranscribeAudio job;
  job.path = path;
  // The options are taken from the session as it stands now, together with the current
  // generation_.
  job.options = session_.analysisOptions;
  job.generation = generation_;
  job.job_id = next_job_id();
  job.input_kind = stem ? engine::domain::InputKind::drum_stem : engine::domain::InputKind::audio_mix;
  submit_job(std::move(status), WorkerJob{std::move(job)});
}

void AppState::open_path(const std::string& path) {
  const auto extension = base_core::paths::extension(path);
  const std::string ext =
      extension && base_core::text::is_valid_utf8(*extension) ? ascii_lower(*extension) : std::string();
  if (ext == "tmbx" || ext == "json") {
    submit_job("Opening .tmbx project", WorkerJob{WorkerJob::OpenProject{path, generation_, next_job_id()}});
  } else if (ext == "mid" || ext == "midi") {
    submit_job("Importing drum MIDI", WorkerJob{WorkerJob::ImportMidi{path, generation_, next_job_id()}});
  } else {
    // Any other extension is tried as a full mix rather than refused here; a drum stem has to come
    // through the OpenAudio action, which carries the stem flag.
    submit_transcription(path, false, "Importing & transcribing audio");
  }
}

// Hands a job to the worker and makes it the running one. A refusal sets error_ and returns early,
// with the previous job still running and still displayed.
void AppState::submit_job(std::string status, WorkerJob job) {
  if (!worker_) {
    error_ = std::string(engine::worker::kUnavailable);
    return;
  }
  // Everything needed from the job later is taken out before the submit below, because the job is
  // moved into the worker there.
  std::optional<JobDisplay> display = display_for(job, status);
  std::optional<sync_core::CancellationToken> token;
  if (const auto* t = job.cancel()) token = *t;
  FileJob file{job.generation(), job.job_id(), std::nullopt};
  const bool file_job = is_file_job(job);
  // Keeps the document exactly as it was handed over for saving, since session_ may be edited
  // while the job runs.
  if (const auto* save = std::get_if<WorkerJob::SaveProject>(&job.value)) file.given = save->document;

  if (auto submitted = worker_->submit(std::move(job)); !submitted) {
    error_ = std::move(submitted.error());
    return;
  }
  // The old job is cancelled only once the new one has been accepted. This must also come before
  // job_ is assigned, or it would cancel the new job's token.
  cancel_job();
  job_ = RunningJob{file.generation, file.job_id, std::move(status), true, kSubmittedProgress, Clock::now(),
                    std::move(token)};
  job_display_ = std::move(display);
  error_.reset();
  // A list rather than a single slot: the entry outlives job_, which the next submitted job
  // replaces.
  if (file_job) file_jobs_.push_back(std::move(file));
}

// Requests cancellation through the token, if the job has one, and forgets the job without waiting
// for the worker. Harmless when no job runs; file_jobs_ is left alone.
void AppState::cancel_job() {
  if (job_ && job_->token) job_->token->cancel();
  job_.reset();
  job_display_.reset();
}

// Clears the same state as cancel_job() but leaves the token untouched, for a job that needs no
// stopping.
void AppState::finish_job() {
  job_.reset();
  job_display_.reset();
}

// Swaps in a new session and drops the audio of the old one. The paths, edit history, selection
// and dirty flag are left to forget_previous_project(), which new_blank() and open_demo() call
// afterwards.
void AppState::begin_new_project(engine::domain::SessionState session) {
  stop_playback();
  // Jobs carry the generation they were built with, so raising it sets work begun for the old
  // project apart from the new.
  ++generation_;
  // The model status belongs to the installation rather than the project, so it is carried over;
  // it must be moved out before session_ is overwritten.
  session.modelStatus = std::move(session_.modelStatus);
  session_ = std::move(session);
  next_serial();
  decoded_.reset();
  stems_.clear();
}

void AppState::forget_previous_project() {
  source_ref_.reset();
  // Without a project path, the next save asks for a file name instead of overwriting the previous
  // project's file.
  project_path_.reset();
  engine::domain::edit::clear(history_);
  committed_.selection.clear();
  reset_view_caches();
  dirty_ = false;
}

void AppState::new_blank() {
  cancel_job();
  engine::domain::SessionState session = engine::domain::project_defaults::new_project();
  session.score = engine::domain::blank_score("New Groove", 4, 112.0F);
  session.inputKind = engine::domain::InputKind::rhythm_events;
  begin_new_project(std::move(session));
  display_name_ = "New Groove";
  forget_previous_project();
}

void AppState::open_demo() {
  cancel_job();
  begin_new_project(engine::domain::demo::demo_session());
  if (session_.score) {
    // If synthesis fails, the demo still opens with its score, but without audio, since
    // begin_new_project() has already emptied decoded_ and stems_.
    if (auto demo = engine::domain::demo::demo_stems(*session_.score)) {
      session_.waveform = waveform::summarize_points(*demo->mix, kDemoWaveformPoints);
      session_.waveformLevels = waveform::build_levels(session_.waveform);
      if (session_.audioMetadata) {
        session_.audioMetadata->durationMs = demo->mix->duration_ms();
        session_.audioMetadata->sampleRate = demo->mix->sample_rate;
        // The mix is synthesised in memory, so there is no file whose size could be given.
        session_.audioMetadata->fileSize = 0;
      }
      session_.mixerState.stems = strips_for(demo->stems);
      // Applied after the strips are assigned; the other way round, the assignment would overwrite
      // what the preset set on them.
      engine::domain::MixerPreset(engine::domain::MixerPreset::backing_synth).apply(session_);
      // The moves come last because the waveform, metadata and strips above still read from demo.
      decoded_ = std::move(demo->mix);
      stems_ = std::move(demo->stems);
    } else {
      error_ = "The demo's audio could not be synthesised: not enough memory.";
    }
  }
  display_name_ = "Vurivo Zadov";
  forget_previous_project();
  send_score_to_playback();
}

// Collects the saved form of the project from the live state without changing it. Most values come
// from session_, but autoScroll comes from settings_.
engine::domain::TamborixProjectDocument AppState::project_document() const {
  engine::domain::TamborixProjectDocument document;
  document.schemaVersion = engine::domain::kProjectSchemaVersion;
  document.product = std::string(engine::domain::kProjectProduct);
  document.appVersion = std::string(engine::kAppVersion);
  engine::domain::TamborixProjectSession& s = document.project.session;
  s.inputKind = session_.inputKind;
  s.sourcePath = session_.sourcePath;
  s.sourceName = session_.sourceName;
  s.audioMetadata = session_.audioMetadata;
  s.waveform = session_.waveform;
  s.waveformLevels = session_.waveformLevels;
  s.score = session_.score;
  s.modelStatus = session_.modelStatus;
  s.mixerState = session_.mixerState;
  document.project.analysisOptions = session_.analysisOptions;
  engine::domain::TamborixProjectWorkspace& w = document.project.workspace;
  w.playbackPositionMs = session_.playbackPositionMs;
  // These values are passed by position, so a change to the order in PracticeSettings must be
  // repeated here.
  w.practice = engine::domain::PracticeSettings{session_.synthVolume,  session_.synthMuted,      session_.synthSolo,
                                                session_.metronomeEnabled, session_.metronomeVolume,
                                                session_.auditionMode, session_.speed,           session_.loopRegion};
  w.autoScroll = settings_.autoScroll;
  return document;
}

// Asks for a path on "save as" or when the project has none yet; cancelling that dialog ends the
// save before a job is built. dirty_ is not cleared here, as submitting does not mean the file has
// been written.
void AppState::save_project(bool save_as) {
  std::optional<std::string> target;
  if (save_as || !project_path_) {
    show_dialog_outcome(files::save_project_dialog(services_.dialogs, files::proposed_name(session_, "tmbx")),
                        [&](const std::string& path) { target = path; });
    if (!target) return;
  } else {
    target = *project_path_;
  }
  WorkerJob::SaveProject job;
  // An existing source reference wins over the plain source path. With neither, the source stays
  // monostate, which the embedded audio check below relies on.
  if (source_ref_) {
    job.request.source = *source_ref_;
  } else if (session_.sourcePath) {
    job.request.source = engine::infra::bundle::SourceFile{*session_.sourcePath};
  }
  job.document = project_document();
  // Audio that exists only in memory (the demo) travels with the job.
  if (std::holds_alternative<std::monostate>(job.request.source) && session_.demo && decoded_)
    job.embedded_audio = decoded_;
  for (const auto& stem : stems_)
    if (files::is_saved_stem_name(stem.id)) job.request.stems.push_back(stem);
  job.path = std::move(*target);
  job.generation = generation_;
  job.job_id = next_job_id();
  submit_job("Saving portable .tmbx project", WorkerJob{std::move(job)});
}

void AppState::export_score(bool pdf) {
  // Without a score there is nothing to export, so no dialog appears.
  if (!session_.score) return;
  const std::string name = files::proposed_name(session_, pdf ? "pdf" : "mid");
  const files::DialogResult answer =
      pdf ? files::save_pdf_dialog(services_.dialogs, name) : files::save_midi_dialog(services_.dialogs, name);
  show_dialog_outcome(answer, [&](const std::string& path) {
    if (pdf) {
      submit_job("Exporting PDF drum sheet",
                 WorkerJob{WorkerJob::ExportPdf{*session_.score, path, generation_, next_job_id()}});
    } else {
      submit_job("Exporting MIDI", WorkerJob{WorkerJob::ExportMidi{*session_.score, path, generation_, next_job_id()}});
    }
  });
}

void AppState::retranscribe() {
  // Works from the audio in memory, not from the source file, so a project without decoded audio
  // is left as it is.
  if (!decoded_) return;
  WorkerJob::Retranscribe job;
  job.audio = decoded_;
  job.title = session_.display_title();
  job.options = session_.analysisOptions;
  job.generation = generation_;
  job.job_id = next_job_id();
  job.input_kind = session_.inputKind;
  submit_job("Transcribing drum hits", WorkerJob{std::move(job)});
}

}  // namespace app::state
