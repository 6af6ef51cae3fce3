#pragma once
// The application object: it owns the open project, the edit history, the
// settings, the job in flight and the handles of the background worker and
// the playback thread. The run loop calls `logic` once per frame and `ui`
// once per pass; the views it draws change only the view state and raise
// commands, which run after the pass is committed. UI thread only.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_state/command.hpp"
#include "app_state/files.hpp"
#include "app_state/settings.hpp"
#include "app_state/status.hpp"
#include "app_state/ui_state.hpp"
#include "device_core/output_worker.hpp"
#include "engine/domain/edit.hpp"
#include "engine/domain/session.hpp"
#include "engine/infra/bundle/write.hpp"
#include "engine/infra/playback/engine.hpp"
#include "engine/infra/playback/meter.hpp"
#include "engine/worker/worker.hpp"
#include "gui_core/app.hpp"
#include "gui_core/ui.hpp"
#include "pcm_core/audio_buffer.hpp"
#include "sync_core/cancellation.hpp"

namespace app::state {

using pcm_core::SharedAudio;
using Clock = std::chrono::steady_clock;

// The one job the application waits for.
struct RunningJob {
  std::uint64_t generation = 0;
  std::uint64_t job_id = 0;
  std::string status;  // the latest stage text while the job reports
  bool running = false;
  float progress = 0.0F;
  Clock::time_point started;
  std::optional<sync_core::CancellationToken> token;
};

// What the processing overlay shows of a running transcription.
struct JobDisplay {
  std::string title;
  std::optional<std::string> file_name;
  JobStage stage = 0;
  std::uint32_t window_index = 0;
  std::uint32_t window_count = 0;
  float progress = 0.0F;
  float elapsed_seconds = 0.0F;
  bool separation = false;   // the job will separate the drum stem
  bool cancellable = false;  // the job has a token
  bool operator==(const JobDisplay&) const = default;
};

class AppState;

// The read-only snapshot the views draw from, built for every pass.
struct ViewModel {
  bool job_running = false;
  float job_progress = 0.0F;
  const engine::domain::SessionState& project;
  const std::vector<std::string>& recent_files;
  std::string_view display_name{};
  std::string_view status_text{};
  std::string_view status_detail{};
  std::optional<std::string_view> job_status{};
  std::optional<JobDisplay> job_display{};
  std::optional<std::string_view> error{};
  arvel_kit::ThemeRequest theme_request = 0;
  std::uint32_t device_sample_rate = 44100;
  engine::infra::playback::MeterLevels meters{};
  PaperStyle paper_style = PaperStyle::match_theme;
  bool follow_playhead = true;
  bool show_confidence = true;
  ThemeSetting theme = ThemeSetting::dark;
  AccentSetting accent = AccentSetting::orange;
  Locale locale = Locale::en;
  arvel_kit::CatalogLanguage language = arvel_kit::CatalogLanguage::En;
  bool dirty = false;
  bool can_undo = false;
  bool can_redo = false;
  bool clipboard_not_empty = false;
  bool audio_loaded = false;

  static ViewModel build(const AppState& app, const engine::infra::playback::MeterLevels& meters);
};

// Draws the whole window for one pass and returns what it raised.
using RootView = std::function<CommandList(gui_core::Ui&, const ViewModel&, UiState&)>;

// What the program (or a test) plugs in.
struct AppServices {
  RootView root_view;
  // Absent: no dialog can be shown.
  files::DialogBackend dialogs;
  // Absent: the system's audio output.
  std::optional<device_core::OutputEnvironment> audio_output;
  // The monotonic clock the editing operations read (velocity edits join
  // within 600 ms of each other). Absent: the steady clock.
  std::function<Clock::time_point()> clock;
};

// A project bundle opened or saved earlier, whose source audio the next save takes over.
using SourceReference = engine::infra::bundle::BundledSource;

class AppState final : public gui_core::App {
 public:
  // Never fails: a part that cannot start is reported in the error callout
  // or by the job that needs it. `repaint` may be called from any thread.
  AppState(gui_core::Context& ctx, std::function<void()> repaint, std::optional<std::filesystem::path> start_file,
           AppServices services);
  AppState(gui_core::CreationContext& creation, std::optional<std::filesystem::path> start_file, AppServices services)
      : AppState(creation.ctx, creation.repaint, std::move(start_file), std::move(services)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
  // The playback thread is joined first, then the worker (its transcriptions cancelled).
  ~AppState() override;

  // Once per frame, after the frame's input and before the passes.
  void logic(gui_core::Context& ctx) override;
  // Once per pass.
  void ui(gui_core::Ui& ui) override;
  // Stops playback.
  void on_exit() override;
  // The project is saved only when the user says so: nothing on the shell's tick.
  void save() override {}
  // Premultiplied RGBA.
  std::array<float, 4> clear_colour() const override;

  // --- commands (Part of every pass; also what tests drive)
  void run_commands(std::vector<Command> commands);
  // The editing operations' hook: true when the command was a score edit and
  // has been handled.
  bool apply_edit(const Command& command);
  // The body of PasteHits: the clipboard at the playhead, selected.
  void paste();
  // The common tail of an accepted score change: a new serial, dirty, the
  // score posted, and playback restarted where it is so the change is heard.
  void after_score_edit();

  // --- jobs
  void guard_unsaved(PendingAction action);
  void perform_pending(PendingAction action);
  void open_path(const std::string& path);
  // The job's cancellation token (transcriptions) becomes the running job's.
  void submit_job(std::string status, engine::worker::WorkerJob job);
  void cancel_job();
  void finish_job();
  void open_demo();
  void new_blank();
  void save_project(bool save_as);
  engine::domain::TamborixProjectDocument project_document() const;
  void export_score(bool pdf);
  void retranscribe();

  // --- worker results
  void drain_worker_events();
  void handle_worker_event(engine::worker::WorkerEvent event);

  // --- accessors of the project
  void push_toast(std::string message, arvel_kit::Tone tone);
  std::string unique_hit_id(std::string_view prefix);
  void send_score_to_playback();
  void poll_playback();
  void reset_view_caches();
  void update_status();
  void save_settings();
  void remember_recent_file(const std::filesystem::path& path);
  // max(score length, audio length), 0 for an empty project.
  std::uint64_t project_length() const;

  // --- what the views and tests read
  const engine::domain::SessionState& session() const { return session_; }
  // Direct access for setting up a project in tests and tools.
  engine::domain::SessionState& session_mut() { return session_; }
  const AppSettings& settings() const { return settings_; }
  const UiState& ui_state() const { return committed_; }
  bool dirty() const { return dirty_; }
  const std::optional<std::string>& project_path() const { return project_path_; }
  const std::string& display_name() const { return display_name_; }
  const std::optional<std::string>& error_text() const { return error_; }
  const std::string& status_text() const { return status_.text; }
  const std::string& status_detail() const { return status_.detail; }
  const std::optional<RunningJob>& running_job() const { return job_; }
  const std::optional<JobDisplay>& job_display() const { return job_display_; }
  const engine::domain::edit::EditHistory& history() const { return history_; }
  const std::vector<engine::infra::playback::PlaybackStem>& playback_stems() const { return stems_; }
  const SharedAudio& decoded_audio() const { return decoded_; }
  const std::optional<SourceReference>& source_reference() const { return source_ref_; }
  const std::vector<drum_score::DrumScoreEvent>& clipboard() const { return clipboard_; }
  std::uint64_t generation() const { return generation_; }
  arvel_kit::ThemeRequest current_theme_request() const { return theme_request_; }
  // The title last sent to the window.
  const std::string& window_title() const { return last_title_; }
  bool quit_confirmed() const { return quit_confirmed_; }
  bool worker_available() const { return worker_.has_value(); }
  const engine::infra::playback::PlaybackEngine& playback() const { return *playback_; }

  friend struct ViewModel;
  friend void take_ui_state(AppState& app);
  friend std::pair<UiState, CommandList> take_ui_state_and_queue(AppState& app);
  friend void restore_ui_state(AppState& app, UiState view, CommandList queue);
  friend CommandList install_ui_state(AppState& app);

 private:
  // A save or export whose outcome is applied even after another job took
  // its place; a save keeps the document it was given.
  struct FileJob {
    std::uint64_t generation = 0;
    std::uint64_t job_id = 0;
    std::optional<engine::domain::TamborixProjectDocument> given;
  };

  // Frame loop.
  void commit_pass(gui_core::Context& ctx);
  std::string compute_window_title() const;
  void handle_dropped_files(const gui_core::Context& ctx);

  // Jobs.
  std::uint64_t next_job_id() { return ++last_job_id_; }
  void next_serial();
  void show_dialog_outcome(const files::DialogResult& result, const std::function<void(const std::string&)>& chosen);
  void submit_transcription(const std::string& path, bool stem, std::string status);
  // A new project in place of the open one: playback stopped, a new
  // generation and serial, the model status kept, no audio or stems.
  void begin_new_project(engine::domain::SessionState session);
  // Nothing of the previous project's file, history, selection or flags follows.
  void forget_previous_project();
  void install_fresh_project(const std::string& path);
  void stop_playback();

  // Worker results.
  bool belongs_to_running_job(std::uint64_t generation, std::uint64_t job_id) const;
  bool handle_file_job_event(engine::worker::WorkerEvent& event);
  void on_progress(const engine::worker::JobProgress& progress);
  void on_audio_decoded(engine::worker::WorkerEvent::AudioDecoded& event);
  void on_midi_imported(engine::worker::WorkerEvent::MidiImported& event);
  void on_transcription_ready(engine::worker::WorkerEvent::TranscriptionReady& event);
  void on_project_saved(const FileJob& job, engine::worker::WorkerEvent::ProjectSaved& event);
  void on_project_opened(engine::worker::WorkerEvent::ProjectOpened& event);
  void on_exported(const engine::worker::WorkerEvent::Exported& event);

  // Editing operations.
  struct VelocityEdit {
    HitIds ids;
    Clock::time_point at;
    // The serial the edit left; any other change of the score raises it.
    std::uint64_t serial = 0;
  };
  // The working-copy rule: `routine` edits a copy; when it reports a change
  // the previous score becomes an undo step and the copy is installed.
  bool edit_copy(const std::function<bool(drum_score::DrumScore&)>& routine);
  void add_hit(const Command::AddHit& c);
  void duplicate_hits(const HitIds& ids);
  void set_hit_velocity(const Command::SetHitVelocity& c);
  void set_tempo_and_meter(const Command::SetTempoAndMeter& c);
  void quantize();
  void step_history(bool redo);
  void post_audition(drum_score::DrumKitPiece piece, drum_score::DrumArticulation articulation,
                     std::uint8_t velocity);
  Clock::time_point now() const { return services_.clock ? services_.clock() : Clock::now(); }

  // Dispatcher.
  void run_command(Command& command);
  void after_session_change();
  void open_modal(ModalKind kind) { committed_.modal = kind; }

  AppServices services_;
  std::function<void()> repaint_;

  // View state and commands.
  std::optional<UiState> pass_view_;
  CommandList queue_;
  bool repaint_wanted_ = false;
  bool pass_active_ = false;
  UiState committed_;

  // Project.
  engine::domain::SessionState session_;
  SharedAudio decoded_;
  std::vector<engine::infra::playback::PlaybackStem> stems_;
  engine::domain::edit::EditHistory history_;
  std::vector<drum_score::DrumScoreEvent> clipboard_;
  std::optional<VelocityEdit> velocity_edit_;
  std::optional<std::string> project_path_;
  std::optional<SourceReference> source_ref_;
  std::string display_name_;
  bool dirty_ = false;

  // Jobs.
  std::optional<RunningJob> job_;
  std::optional<JobDisplay> job_display_;
  std::vector<FileJob> file_jobs_;
  std::optional<std::string> error_;

  // Counters.
  std::uint64_t generation_ = 1;
  std::uint64_t last_job_id_ = 0;
  std::uint64_t serial_source_ = 1;
  std::uint64_t hit_id_counter_ = 1;
  std::uint64_t toast_id_counter_ = 1;

  // Settings and look.
  AppSettings settings_;
  arvel_kit::ThemeRequest theme_request_ = 0;
  bool theme_changed_ = false;
  float meter_phase_ = 0.0F;

  // Status.
  StatusLine status_;
  std::string last_title_;
  bool quit_confirmed_ = false;

  // Handles, last: the playback thread is released before the worker.
  std::optional<engine::worker::BackgroundWorker> worker_;
  std::unique_ptr<engine::infra::playback::PlaybackEngine> playback_;
};

// The moves of the view state and the command queue between the passes of a
// frame. The first pass takes the committed state as its working copy; each
// pass takes the copy and the queue out and puts them back; the committed
// pass installs the copy and hands over the queue to run.
void take_ui_state(AppState& app);
std::pair<UiState, CommandList> take_ui_state_and_queue(AppState& app);
void restore_ui_state(AppState& app, UiState view, CommandList queue);
CommandList install_ui_state(AppState& app);

}  // namespace app::state
