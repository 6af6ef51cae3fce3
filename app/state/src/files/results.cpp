// What the background worker sends back, installed into the application:
// the project is replaced or updated, the history reset or extended, the
// playback thread told, the dirty flag decided and the user told.

#include <algorithm>

#include "../project_rules.hpp"
#include "app_state/app_state.hpp"
#include "base_core/num.hpp"
#include "base_core/paths.hpp"
#include "base_core/text.hpp"
#include "engine/project_document.hpp"

namespace app::state {
namespace {

namespace num = base_core::num;
namespace text = base_core::text;
using engine::domain::AuditionMode;
using engine::domain::InputKind;
using engine::infra::playback::PlaybackStem;
using engine::worker::WorkerEvent;

// The part after the last "/" or "\", or the whole path.
std::string after_last_separator(std::string_view path) {
  // Both separators count whatever the platform, so "takes\kit/loop.wav" gives "loop.wav". A path
  // that ends in a separator gives an empty string.
  const std::size_t at = path.find_last_of("/\\");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}


// Points at the source recording kept inside the bundle itself, so the reference carries the
// bundle's path plus the entry within it. A manifest that names no source gives nullopt:
// on_project_saved then keeps the reference it had, while on_project_opened stores the empty one.
std::optional<SourceReference> bundled_source(const std::string& bundle_path,
                                              const engine::infra::bundle::TamborixBundleManifest& manifest) {
  if (!manifest.source) return std::nullopt;
  const auto& asset = *manifest.source;
  return SourceReference{bundle_path, asset.entry, asset.originalName, asset.sha256, asset.sizeBytes};
}

// The finite test comes first because std::clamp would hand a NaN straight back. 3.5 becomes 2.0,
// but infinity takes the fallback instead of the upper bound.
float clamped_volume(float v, float fallback) { return num::is_finite(v) ? std::clamp(v, 0.0F, 2.0F) : fallback; }

}  // namespace

// The queue is emptied into a local list before the first event is handled, so whatever the worker
// sends during handling waits for the next call. Events are handled in the order they were
// received.
void AppState::drain_worker_events() {
  if (!worker_) return;
  std::vector<WorkerEvent> events;
  while (auto event = worker_->try_recv()) events.push_back(std::move(*event));
  for (WorkerEvent& event : events) handle_worker_event(std::move(event));
}

// Both numbers have to match, and no running job means no match. on_progress dereferences job_
// without a test of its own and depends on this check having passed.
bool AppState::belongs_to_running_job(std::uint64_t generation, std::uint64_t job_id) const {
  return job_ && job_->generation == generation && job_->job_id == job_id;
}

void AppState::handle_worker_event(WorkerEvent event) {
  if (handle_file_job_event(event)) return;
  // Late events of a job that has ended or been replaced stop here, so a slow worker cannot
  // install its result over newer state.
  if (!belongs_to_running_job(event.generation(), event.job_id())) return;
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, WorkerEvent::Progress>) {
          on_progress(e.progress);
        } else if constexpr (std::is_same_v<E, WorkerEvent::AudioDecoded>) {
          on_audio_decoded(e);
        } else if constexpr (std::is_same_v<E, WorkerEvent::JobFinished>) {
          finish_job();
        } else if constexpr (std::is_same_v<E, WorkerEvent::MidiImported>) {
          on_midi_imported(e);
        } else if constexpr (std::is_same_v<E, WorkerEvent::TranscriptionReady>) {
          on_transcription_ready(e);
        } else if constexpr (std::is_same_v<E, WorkerEvent::Cancelled>) {
          finish_job();
          push_toast("Transcription cancelled", arvel_kit::Tone::Neutral);
        } else if constexpr (std::is_same_v<E, WorkerEvent::ProjectOpened>) {
          on_project_opened(e);
        } else if constexpr (std::is_same_v<E, WorkerEvent::Failed>) {
          // A failure gets this far when its job has no entry in file_jobs_; a failed save or
          // export was already consumed above.
          finish_job();
          error_ = std::move(e.message);
        }
        // ProjectSaved and Exported close file jobs, handled above.
      },
      event.value);
}

// The outcome of a save or export is applied even when a later job took
// its place: the file was written (or not) all the same.
bool AppState::handle_file_job_event(WorkerEvent& event) {
  // Progress and other events that leave the job open return false, so a save that is the running
  // job still reports its progress through the normal path.
  if (!event.closes_job()) return false;
  const auto it = std::find_if(file_jobs_.begin(), file_jobs_.end(), [&](const FileJob& j) {
    return j.generation == event.generation() && j.job_id == event.job_id();
  });
  if (it == file_jobs_.end()) return false;
  // Moved out before the erase, which invalidates the iterator; on_project_saved still needs the
  // job's generation and its given document.
  const FileJob job = std::move(*it);
  file_jobs_.erase(it);
  // A later job may hold job_ by now, and it must keep running, so job_ is closed only when it is
  // this very job.
  if (belongs_to_running_job(job.generation, job.job_id)) finish_job();
  if (auto* saved = std::get_if<WorkerEvent::ProjectSaved>(&event.value)) {
    on_project_saved(job, *saved);
  } else if (const auto* exported = std::get_if<WorkerEvent::Exported>(&event.value)) {
    on_exported(*exported);
  } else if (auto* failed = std::get_if<WorkerEvent::Failed>(&event.value)) {
    error_ = std::move(failed->message);
  }
  // A closing event of some other kind also counts as handled: it ends the file job without a
  // message and never reaches the transcription toast.
  return true;
}

void AppState::on_progress(const engine::worker::JobProgress& progress) {
  job_->status = progress.stage;
  job_->running = true;
  job_->progress = progress.fraction;
  const float elapsed = std::chrono::duration<float>(Clock::now() - job_->started).count();
  // A job may run without a display, in which case job_ alone carries the progress.
  if (!job_display_) return;
  // The stage number and the window counts are derived from the stage text and the fraction
  // together; the title shows the text as it came.
  const StageInfo stage = progress_stage(progress.stage, progress.fraction);
  job_display_->stage = stage.stage;
  job_display_->window_index = stage.window_index;
  job_display_->window_count = stage.window_count;
  job_display_->title = progress.stage;
  job_display_->progress = progress.fraction;
  job_display_->elapsed_seconds = elapsed;
}

// The steps every result that replaces the project ends with.
void AppState::install_fresh_project(const std::string& path) {
  // Callers run begin_new_project and set the audio, stems and mixer first, because the score is
  // sent from the installed session. on_project_opened makes the same three calls itself, since it
  // has to set source_ref_ and project_path_ after the forgetting.
  forget_previous_project();
  remember_recent_file(path);
  send_score_to_playback();
}

// Replaces the project with one holding the decoded audio and a single stem, but no score yet.
// Unlike the MIDI and open handlers it does not call finish_job: the job goes on, and the display
// is moved to its next stage at the end.
void AppState::on_audio_decoded(WorkerEvent::AudioDecoded& event) {
  engine::infra::audio::decode::DecodedAudio& decoded = event.audio;
  // Copied, because the metadata that owns it is moved into the session below while the path is
  // needed until the last step.
  const std::string path = decoded.metadata.path;
  const bool stem = event.input_kind == InputKind::drum_stem;

  engine::domain::SessionState session = engine::domain::project_defaults::new_project();
  // The analysis options carry over from the current project; the fields not set here start from
  // the project defaults.
  session.analysisOptions = session_.analysisOptions;
  session.sourcePath = path;
  session.sourceName = after_last_separator(path);
  session.audioMetadata = std::move(decoded.metadata);
  session.waveform = std::move(decoded.waveform);
  session.waveformLevels = std::move(decoded.waveform_levels);
  session.inputKind = stem ? InputKind::drum_stem : InputKind::audio_mix;
  session.auditionMode = AuditionMode::blend;
  begin_new_project(std::move(session));

  // The stem takes the audio before decoded_ does, since the move into decoded_ empties
  // decoded.audio. The id follows the input: "drums" lets apply_stem_defaults act once a score
  // arrives, "full_mix" does not.
  stems_.push_back(PlaybackStem::create(stem ? "drums" : "full_mix", stem ? "drums" : "full_mix",
                                        stem ? "Drums" : "Full mix", std::nullopt, decoded.audio));
  session_.mixerState.stems = strips_for(stems_);
  session_.mixerState.masterVolume = 1.0F;
  decoded_ = std::move(decoded.audio);
  // Read from session_ because the local session has been moved away.
  display_name_ = *session_.sourceName;
  install_fresh_project(path);
  if (job_display_) {
    job_display_->file_name = session_.sourceName;
    // With separation to come the display goes to stage 1, otherwise straight to stage 3.
    job_display_->stage = job_display_->separation ? 1 : 3;
  }
}

void AppState::on_midi_imported(WorkerEvent::MidiImported& event) {
  finish_job();
  // The fallback covers a path with no file name and a name that is not valid UTF-8.
  const std::string name = text_file_name(event.path).value_or("Imported MIDI");
  engine::domain::SessionState session = engine::domain::project_defaults::new_project();
  session.analysisOptions = session_.analysisOptions;
  // The session gets a text form of the path with invalid bytes replaced, while the recent files
  // list is given the path as it arrived.
  session.sourcePath = base_core::text::lossy_utf8(event.path);
  session.sourceName = name;
  session.score = std::move(event.score);
  session.inputKind = InputKind::midi;
  // An import brings a score and no recording, so the synth is what there is to hear.
  session.auditionMode = AuditionMode::synth;
  begin_new_project(std::move(session));
  display_name_ = name;
  install_fresh_project(event.path);
  push_toast("Drum MIDI imported cleanly", arvel_kit::Tone::Success);
}

// Updates the open project in place instead of replacing it: the score, model status and perhaps
// the stems change, while the source, waveform and project path stay.
void AppState::on_transcription_ready(WorkerEvent::TranscriptionReady& event) {
  finish_job();
  stop_playback();
  // A save still under way with the earlier number will then no longer match in on_project_saved,
  // so it leaves the path and the dirty flag alone.
  ++generation_;
  // The old score goes into the history, so the transcription can be undone. A first transcription
  // has nothing to record.
  if (session_.score) engine::domain::edit::record(history_, std::move(*session_.score));
  session_.score = std::move(event.result.score);
  session_.modelStatus = std::move(event.result.model_status);
  if (event.result.stems) {
    // The new score must be in session_ by now, because apply_stem_defaults does nothing without
    // one. The strips come after it, since they copy the mute and solo flags it sets.
    apply_stem_defaults(*event.result.stems, session_);
    session_.mixerState.stems = strips_for(*event.result.stems);
    stems_ = std::move(*event.result.stems);
  } else if (!stems_.empty()) {
    // No new stems came, so those already loaded get the same defaults for the new score.
    apply_stem_defaults(stems_, session_);
    session_.mixerState.stems = strips_for(stems_);
  }
  next_serial();
  // The selection was made on the score just replaced.
  committed_.selection.clear();
  reset_view_caches();
  dirty_ = true;
  send_score_to_playback();
  push_toast("Drum transcription ready", arvel_kit::Tone::Success);
}

void AppState::on_project_saved(const FileJob& job, WorkerEvent::ProjectSaved& event) {
  const std::string& path = event.saved.path;
  const std::string name = text_file_name(path).value_or("Project.tmbx");
  // The file holds the project as it was at submission; a project replaced
  // since then keeps its own path and flags.
  if (job.generation == generation_) {
    project_path_ = path;
    display_name_ = name;
    // Assigned only when the manifest names a source, so saving a bundle without one does not drop
    // the known reference.
    if (auto source = bundled_source(path, event.saved.manifest)) source_ref_ = std::move(source);
    // Edits made while the file was being written keep the project dirty: if the speed was 1.0 at
    // submission and is 0.9 now, the comparison fails. A job without its given document cannot be
    // compared and counts as dirty too.
    dirty_ = !(job.given && unchanged_since_save(*job.given, session_));
  }
  // The file exists whichever project is open now, so these two steps stand outside the generation
  // check.
  remember_recent_file(path);
  push_toast(text::fill("Saved {}", name), arvel_kit::Tone::Success);
}

void AppState::on_exported(const WorkerEvent::Exported& event) {
  const std::string name = text_file_name(event.path).value_or(std::string(event.format));
  push_toast(text::fill("Exported {}: {}", event.format, name), arvel_kit::Tone::Success);
}

void AppState::on_project_opened(WorkerEvent::ProjectOpened& event) {
  finish_job();
  engine::worker::RestoredProject& opened = *event.project;
  engine::domain::TamborixProjectDocument& document = opened.project.document;
  // A file from elsewhere is held to the score's rules before anything sees it.
  engine::repair_project_document(document);
  engine::domain::TamborixProjectSession& saved = document.project.session;
  // The counter moves on for each id tried: with "hit-1" and "hit-2" in the file and the counter
  // at 0, the first repeat becomes "hit-3".
  if (saved.score) make_hit_ids_unique(*saved.score, [&] { return text::fill("hit-{}", ++hit_id_counter_); });

  engine::domain::SessionState session = engine::domain::project_defaults::new_project();
  session.analysisOptions = std::move(document.project.analysisOptions);
  session.inputKind = saved.inputKind;
  session.sourcePath = std::move(saved.sourcePath);
  session.sourceName = std::move(saved.sourceName);
  session.audioMetadata = std::move(saved.audioMetadata);
  session.waveform = std::move(saved.waveform);
  session.waveformLevels = std::move(saved.waveformLevels);
  session.score = std::move(saved.score);
  session.mixerState = std::move(saved.mixerState);

  SharedAudio restored_audio;
  std::vector<PlaybackStem> restored_stems;
  if (opened.restore) {
    engine::infra::audio::restore::RestoreOutcome& restore = *opened.restore;
    // A legacy project found its source again, maybe beside the project rather than where it was.
    if (restore.source_path) session.sourcePath = std::move(restore.source_path);
    restored_audio = std::move(restore.decoded.audio);
    restored_stems = std::move(restore.stems);
    // Strips stored in the file win. Without them the mixer kept by the restore is used, and
    // failing that, fresh strips are built from the stems.
    if (session.mixerState.stems.empty()) {
      if (restore.kept_mixer) session.mixerState = std::move(*restore.kept_mixer);
      else session.mixerState.stems = strips_for(restored_stems);
    }
    // Either mode here is provisional; stored practice settings replace it below.
    session.auditionMode = AuditionMode::blend;
  } else {
    session.auditionMode = AuditionMode::synth;
  }

  // Still whole at this point, since the moves above took only the analysis options and parts of
  // the session.
  const engine::domain::TamborixProjectWorkspace& workspace = document.project.workspace;
  const std::uint64_t score_ms = session.score ? session.score->durationMs : 0;
  const std::uint64_t audio_ms = session.audioMetadata ? session.audioMetadata->durationMs : 0;
  // The longer of score and audio, with 0 for a missing one: a score of 180000 ms and audio of
  // 182500 ms give 182500. It bounds both the loop and the seek.
  const std::uint64_t length = std::max(score_ms, audio_ms);
  if (const auto& practice = workspace.practice) {
    // The values come from a file, so numbers are forced into range, and a non-finite one leaves
    // the project default in place.
    session.synthVolume = clamped_volume(practice->synthVolume, session.synthVolume);
    session.metronomeVolume = clamped_volume(practice->metronomeVolume, session.metronomeVolume);
    session.speed = num::is_finite(practice->speed) ? std::clamp(practice->speed, 0.5, 1.5) : session.speed;
    session.synthMuted = practice->synthMuted;
    session.synthSolo = practice->synthSolo;
    session.metronomeEnabled = practice->metronomeEnabled;
    session.auditionMode = practice->auditionMode;
    session.loopRegion.reset();
    if (const auto& loop = practice->loopRegion) {
      // Ends are cut to the length and then put in order. With a length of 10000, a stored loop
      // from 12000 to 4000 becomes 10000 and 4000, then 4000 to 10000.
      const std::uint64_t limit = std::max<std::uint64_t>(length, 1);
      const std::uint64_t a = std::min(loop->startMs, limit);
      const std::uint64_t b = std::min(loop->endMs, limit);
      const std::uint64_t start = std::min(a, b);
      const std::uint64_t end = std::max(a, b);
      // A loop of 50 ms or less is dropped, as is one that lies wholly past the end, because both
      // its ends are cut to the same limit.
      if (end - start > 50) session.loopRegion = engine::domain::LoopRegion{start, end, loop->enabled};
    }
  }
  // This is an application setting, so opening a project changes it beyond that project.
  settings_.autoScroll = workspace.autoScroll;

  // The session goes in first and its audio and stems after it, the same order as for decoded
  // audio.
  begin_new_project(std::move(session));
  decoded_ = std::move(restored_audio);
  stems_ = std::move(restored_stems);
  // The session records the position and playing state that playback answers with, not the number
  // from the file.
  const auto [position, playing] = playback_->seek(workspace.playbackPositionMs, length);
  session_.playbackPositionMs = position;
  session_.playing = playing;

  forget_previous_project();
  // A manifest without a source clears the reference.
  if (opened.project.manifest) source_ref_ = bundled_source(opened.path, *opened.project.manifest);
  project_path_ = opened.path;
  display_name_ = text_file_name(opened.path).value_or("Project.tmbx");
  remember_recent_file(opened.path);
  send_score_to_playback();
  // Only the first warning is shown, and it takes the place of the success message.
  if (!opened.warnings.empty()) {
    error_ = opened.warnings.front();
  } else {
    push_toast(text::fill("Opened {}", display_name_), arvel_kit::Tone::Success);
  }
}

}  // namespace app::state
