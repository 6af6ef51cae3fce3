// The application object's life and its frame loop: creation, the per-frame
// logic, the passes and their view state, the view model.

#include <cstdio>

#include "app_state/app_state.hpp"
#include "arvel_kit/fonts.hpp"
#include "arvel_kit/i18n/window.hpp"
#include "arvel_kit/theme.hpp"
#include "base_core/text.hpp"
#include "engine/domain/project.hpp"
#include "engine/resources.hpp"
#include "engine/version.hpp"
#include "update_kit/ui/dialog.hpp"

namespace app::state {
namespace {

namespace text = base_core::text;
using engine::infra::playback::MeterLevels;

// Neither font failure stops the start: each goes to stderr, and the theme is installed all the
// same. The fonts follow the catalogue language of the locale, not the locale itself.
void install_kit_look(gui_core::Context& ctx, arvel_kit::ThemeRequest request, Locale locale) {
  if (auto fonts = arvel_kit::fonts::install(ctx, arvel_kit::language_index(catalog_language(locale))); !fonts)
    std::fprintf(stderr, "Tamborix: interface fonts: %s\n", fonts.error().message().c_str());
  if (auto music = arvel_kit::fonts::register_music_font(ctx); !music)
    std::fprintf(stderr, "Tamborix: music font: %s\n", music.error().message().c_str());
  arvel_kit::theme::install(arvel_kit::theme::resolve(request, ctx), ctx);
}

}  // namespace

AppState::AppState(gui_core::Context& ctx, std::function<void()> repaint,
                   std::optional<std::filesystem::path> start_file, AppServices services)
    : services_(std::move(services)), repaint_(std::move(repaint)) {
  // An empty callback becomes one that does nothing, since repaint_ is later called without a
  // check and handed to the worker and the playback engine.
  if (!repaint_) repaint_ = [] {};
  // Nothing of an earlier run's widgets survives.
  ctx.memory().clear();
  std::optional<std::string> settings_message;
  // The load has three outcomes: an error keeps the default settings and leaves a message, a value
  // replaces them, and success without a value means nothing was stored, so the locale is taken
  // from the detected language.
  if (auto loaded = settings::load(); !loaded) {
    settings_message = text::fill("Settings unreadable ({}); started with studio defaults.", loaded.error());
  } else if (*loaded) {
    settings_ = std::move(**loaded);
  } else {
    arvel_kit::i18n::detect_language(ctx);
    settings_.locale = locale_of(arvel_kit::i18n::active_language(ctx));
  }
  theme_request_ = theme_request(settings_);

  // A worker that fails to start leaves worker_ empty, and construction goes on without it.
  if (auto worker = engine::worker::BackgroundWorker::start(repaint_)) worker_.emplace(std::move(*worker));

  session_ = engine::domain::project_defaults::new_project();
  session_.modelStatus = engine::resources::probe_model_status();

  update_status();
  // The message waited in a local until update_status() had run; only now does it reach error_.
  if (settings_message) error_ = std::move(settings_message);
  install_kit_look(ctx, theme_request_, settings_.locale);
  const arvel_kit::CatalogLanguage wanted = catalog_language(settings_.locale);
  arvel_kit::CatalogLanguage active = arvel_kit::i18n::active_language(ctx);
  // None counts as English here, so an English locale with no language stored causes neither a
  // store nor an extra repaint.
  if (active == arvel_kit::CatalogLanguage::None) active = arvel_kit::CatalogLanguage::En;
  if (active != wanted) {
    arvel_kit::i18n::store_language(ctx, wanted);
    repaint_();
  }

  playback_ = services_.audio_output
                  ? std::make_unique<engine::infra::playback::PlaybackEngine>(std::move(*services_.audio_output))
                  : std::make_unique<engine::infra::playback::PlaybackEngine>();
  // A moved-from optional still holds a value, so it is emptied by hand; the output now belongs to
  // the playback engine.
  services_.audio_output.reset();
  playback_->start(repaint_);

  // Opening comes last, when the worker, the session and the playback engine are all in place.
  if (start_file) {
    committed_.start_screen = false;
    open_path(start_file->string());
  }
}

AppState::~AppState() {
  // The playback thread first, then the worker: members are released in
  // reverse order, but say it where it matters.
  playback_.reset();
  worker_.reset();
}

// Worker events and the playback position come in before update_status(), so the status line shows
// this frame's state. The title comes last because a dropped file handled above it can change the
// project it names.
void AppState::logic(gui_core::Context& ctx) {
  drain_worker_events();
  const auto now = Clock::now();
  std::erase_if(committed_.toasts, [&](const Toast& t) { return now - t.created >= kToastLifetime; });
  poll_playback();
  update_status();
  // Unsaved changes keep the window until the leave dialog decides.
  if (ctx.close_requested() && dirty_ && !quit_confirmed_) {
    ctx.cancel_close();
    committed_.pending = PendingAction{PendingAction::Quit{}};
    open_modal(ModalKind::Leave);
  }
  handle_dropped_files(ctx);
  if (theme_changed_) {
    theme_changed_ = false;
    arvel_kit::theme::install(arvel_kit::theme::resolve(theme_request_, ctx), ctx);
  }
  if (std::string title = compute_window_title(); title != last_title_) {
    ctx.set_window_title(title);
    last_title_ = std::move(title);
  }
}

void AppState::handle_dropped_files(const gui_core::Context& ctx) {
  const std::vector<std::string> dropped = ctx.dropped_files();
  // Only the first of several dropped files counts. A drop whose first path is empty is ignored
  // before the start screen is touched.
  if (dropped.empty() || dropped.front().empty()) return;
  committed_.start_screen = false;
  if (dirty_) {
    committed_.pending = PendingAction{PendingAction::OpenPath{dropped.front()}};
    open_modal(ModalKind::Leave);
  } else {
    open_path(dropped.front());
  }
}

std::string AppState::compute_window_title() const {
  if (display_name_.empty()) return "Tamborix";
  // A project named "Groove" gives "Tamborix · Groove", and "Tamborix · Groove •" while it has
  // unsaved changes.
  return text::fill(dirty_ ? "{} · {} •" : "{} · {}", "Tamborix", display_name_);
}

// Starts a frame's passes: the committed view moves into pass_view_, and committed_ holds defaults
// until install_ui_state() puts the view back. The queue starts empty.
void take_ui_state(AppState& app) {
  app.pass_view_ = std::move(app.committed_);
  app.committed_ = UiState{};
  app.queue_ = CommandList{};
  app.pass_active_ = true;
}

std::pair<UiState, CommandList> take_ui_state_and_queue(AppState& app) {
  UiState view = app.pass_view_ ? std::move(*app.pass_view_) : UiState{};
  // Moving out of the optional leaves it engaged, so it is reset; a second take then yields a
  // default view rather than a moved-from one.
  app.pass_view_.reset();
  return {std::move(view), std::exchange(app.queue_, CommandList{})};
}

void restore_ui_state(AppState& app, UiState view, CommandList queue) {
  app.pass_view_ = std::move(view);
  app.queue_ = std::move(queue);
}

// Ends what take_ui_state() began. With pass_active_ false, a further pass of the same frame
// returns early from ui() and cannot commit twice.
CommandList install_ui_state(AppState& app) {
  auto [view, queue] = take_ui_state_and_queue(app);
  app.pass_active_ = false;
  app.committed_ = std::move(view);
  return queue;
}

// One frame may take several passes. Pass 0 takes the committed view, each pass works on the same
// view and queue, and the first pass that is not discarded commits them.
void AppState::ui(gui_core::Ui& ui) {
  gui_core::Context& ctx = ui.ctx();
  arvel_kit::theme::apply_each_frame(theme_request_, ui);
  if (ctx.pass_index() == 0) take_ui_state(*this);
  if (!pass_active_) return;

  auto [view, queue] = take_ui_state_and_queue(*this);
  MeterLevels meters;
  if (playback_->playing() || session_.playing)
    meters = engine::infra::playback::meter::estimate_levels(session_, meter_phase_);
  if (services_.root_view) {
    const ViewModel model = ViewModel::build(*this, meters);
    // Commands raised while drawing are only queued, so the session does not change under the
    // model; they run in commit_pass().
    CommandList raised = services_.root_view(ui, model, view);
    for (Command& c : raised.commands) queue.commands.push_back(std::move(c));
    queue.repaint = queue.repaint || raised.repaint;
  }
  restore_ui_state(*this, std::move(view), std::move(queue));
  // The updater's dialog lies above the views. It is drawn in every pass the
  // views are, so that a pass it asks to size is repeated with the workspace
  // beneath it rather than as a frame of the dialog alone.
  update_kit::ui::dialog::show(ctx, "tamborix", engine::kAppVersion);
  // A sizing pass: its view state and commands carry over to the repeat.
  if (ctx.will_discard()) return;
  commit_pass(ctx);
}

void AppState::commit_pass(gui_core::Context& ctx) {
  // The view goes back into committed_ before the commands run, so that what they change there is
  // not overwritten by it.
  CommandList queue = install_ui_state(*this);
  // Worked out before the commands are moved away, as the queue can't be relied on to show them
  // afterwards.
  const bool repaint = queue.repaint || !queue.commands.empty();
  run_commands(std::move(queue.commands));
  // Seen by the next frame's logic, which lets it stand.
  if (quit_confirmed_) ctx.request_close();
  if (repaint) repaint_();
  // A toast must go when its time is up, even while nothing else moves.
  if (!committed_.toasts.empty()) {
    // The front toast sets the wake-up. Time already past gives a negative rest, which is raised
    // to 0 for a repaint at once.
    const auto left = committed_.toasts.front().created + kToastLifetime - Clock::now();
    ctx.request_repaint_after(std::max(std::chrono::duration<double>(left).count(), 0.0));
  }
}

void AppState::on_exit() {
  const auto [position, playing] = playback_->stop();
  session_.playbackPositionMs = position;
  session_.playing = playing;
}

std::array<float, 4> AppState::clear_colour() const {
  constexpr float alpha = 180.0F / 255.0F;
  // The grey is premultiplied by alpha: 12/255 × 180/255 is about 0.033.
  constexpr float grey = 12.0F / 255.0F * alpha;
  return {grey, grey, grey, alpha};
}

// Gathers what the views read for one pass. Without a job or an error the matching fields keep
// their defaults.
ViewModel ViewModel::build(const AppState& app, const MeterLevels& meters) {
  ViewModel vm{.project = app.session_, .recent_files = app.settings_.recentFiles};
  if (app.job_) {
    vm.job_running = app.job_->running;
    vm.job_progress = app.job_->progress;
    vm.job_status = app.job_->status;
  }
  vm.display_name = app.display_name_;
  vm.status_text = app.status_.text;
  vm.status_detail = app.status_.detail;
  vm.job_display = app.job_display_;
  if (app.error_) vm.error = *app.error_;
  vm.theme_request = app.theme_request_;
  const std::uint32_t rate = app.playback_->sample_rate();
  // A rate of 0 from the engine is shown as 44100, so views never get a zero rate.
  vm.device_sample_rate = rate == 0 ? 44100 : rate;
  vm.meters = meters;
  vm.paper_style = app.settings_.paperStyle;
  vm.follow_playhead = app.settings_.autoScroll;
  vm.show_confidence = app.settings_.showConfidence;
  vm.theme = app.settings_.theme;
  vm.accent = app.settings_.accent;
  vm.locale = app.settings_.locale;
  vm.language = catalog_language(app.settings_.locale);
  vm.dirty = app.dirty_;
  vm.can_undo = !app.history_.undo.empty();
  vm.can_redo = !app.history_.redo.empty();
  vm.clipboard_not_empty = !app.clipboard_.empty();
  vm.audio_loaded = app.decoded_ != nullptr;
  return vm;
}

}  // namespace app::state
