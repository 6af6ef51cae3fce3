// The update controller: the state of one GUI context, the daily schedule,
// the dialog's actions and the three kinds of worker thread. Workers are
// detached; each holds the state by shared ownership and wakes the window
// through a repaint handle that does nothing once the window is gone.

#include <exception>
#include <functional>
#include <system_error>
#include <thread>

#include "arvel_kit/menu/row.hpp"
#include "environment.hpp"
#include "update_kit/appimage.hpp"
#include "update_kit/prefs.hpp"
#include "update_kit/release/download.hpp"
#include "update_kit/release/feed.hpp"
#include "update_kit/ui/dialog.hpp"

namespace update_kit::ui::dialog {
namespace {

using StatePtr = std::shared_ptr<UpdaterState>;
using detail::Environment;

// The state's record in the context's memory ("Website updates").
const gui_core::Id kStateRecord = gui_core::Id::from_str("kestrune.website.update.state");

// A phase set by the controller starts a new turn. The caller holds the lock.
void set_phase(UpdaterState& s, UpdatePhase phase) {
  // The new turn number makes the result of a worker started earlier stale; apply_result()
  // compares the two. Download progress replaces the phase directly and so keeps its turn.
  s.phase = std::move(phase);
  ++s.turn;
}

// The caller holds the lock.
void take_snapshot(UpdaterState& s, const prefs::Prefs& p) {
  // Copies what the settings hold into the state; phase and turn stay as they are.
  s.pending = p.pending;
  s.last_check = p.last_check;
  s.automatic = p.automatic;
}

// A scheduled check may start from these resting phases alone, so it does not replace an offer, a
// transfer or an installation.
bool shows_check_schedule(const UpdatePhase& phase) {
  return std::holds_alternative<phase::Idle>(phase) || std::holds_alternative<phase::UpToDate>(phase) ||
         std::holds_alternative<phase::Failed>(phase);
}

// What the workers read of the state, copied under the lock.
struct Request {
  // Workers use these copies without the lock while the window goes on changing the state.
  std::optional<std::filesystem::path> settings_path;
  std::string product;
  std::string version;
  std::uint8_t platform_row = release::kThisPlatform;
  std::optional<appimage::AppImageSnapshot> appimage;
};

// Takes the lock itself, so the caller must not be holding it.
Request request_of(UpdaterState& s) {
  const std::lock_guard lock(s.mutex);
  return {s.settings_path, s.product, s.version, s.platform_row, s.appimage};
}

// An index beyond the table falls back to the row of this platform.
const release::PlatformRow& row_of(std::uint8_t index) {
  return release::kPlatformRows[index < release::kPlatformRows.size() ? index : release::kThisPlatform];
}

// Runs a worker's body, turning anything it throws into its error.
template <class F>
Outcome guarded(F&& work) {
  // An exception that left a thread's function would end the whole process; here it becomes an
  // ordinary failed outcome.
  try {
    return work();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("the updater's worker stopped unexpectedly"));
  }
}

// Starts a detached worker; when no thread can be made the turn ends in Failed.
template <class F>
void spawn(const Job& job, F&& body) {
  // On failure apply_result() runs on the calling thread and takes the lock, so a caller must have
  // let go of it.
  try {
    std::thread(std::forward<F>(body)).detach();
  } catch (const std::system_error& e) {
    apply_result(*job.state, job.repaint, std::unexpected(e.code().message()), false, job.turn);
  }
}

// Builds the state for a context from the stored settings and puts it into the context's memory,
// where find_state() finds it.
StatePtr create(gui_core::Context& ctx, std::string_view product, std::string_view version, const Environment& env) {
  auto state = std::make_shared<UpdaterState>();
  state->product = std::string(product);
  state->version = std::string(version);
  state->platform_row = release::kThisPlatform;
  if (auto loaded = prefs::load_for_dialog(product, version); !loaded) {
    // With unreadable settings the schedule is off and nothing is pending; the load error becomes
    // the phase shown.
    state->automatic = false;
    state->last_check = 0;
    state->pending.reset();
    state->phase = phase::Failed{std::move(loaded.error())};
  } else {
    take_snapshot(*state, loaded->prefs);
    // Loading may have cleared a version that was pending; its installer is then removed from the
    // cache.
    if (loaded->cleared) release::download::remove_staged(product, *loaded->cleared, row_of(release::kThisPlatform));
    // A version still pending after loading opens the dialog at once in the Incomplete phase;
    // otherwise it starts Idle.
    state->dialog_open = state->pending.has_value();
    state->phase = state->pending ? UpdatePhase{phase::Incomplete{}} : UpdatePhase{phase::Idle{}};
  }
  state->appimage = env.appimage ? *env.appimage : appimage::locate();
  ctx.memory().write(kStateRecord, state);
  return state;
}

// Sets the phase a worker starts from and starts it on that turn.
void start_worker(const StatePtr& state, gui_core::Context& ctx, UpdatePhase phase, bool automatic,
                  const std::function<void(const Job&)>& body) {
  // The turn is a placeholder until set_phase() has advanced it under the lock below.
  Job job{state, ctx.repaint_handle(), 0, automatic, detail::environment(ctx)};
  {
    const std::lock_guard lock(state->mutex);
    set_phase(*state, std::move(phase));
    // A check records its time at once, so that the schedule does not fire again.
    if (std::holds_alternative<phase::Checking>(state->phase)) state->last_check = job.environment->now();
    // Read under the same lock that advanced it, so the job gets its own turn and not that of a
    // later change.
    job.turn = state->turn;
  }
  // The closure holds its own copy of the job and with it a share of the state, which a detached
  // thread needs.
  spawn(job, [job, body] { body(job); });
}

// The settings are written without the lock held. The state then takes what was stored, not simply
// the value asked for.
void set_automatic(UpdaterState& s, bool on) {
  const Request r = request_of(s);
  auto stored = prefs::set_automatic(r.settings_path, r.product, on);
  const std::lock_guard lock(s.mutex);
  if (stored) {
    take_snapshot(s, *stored);
  } else {
    // A failed write also starts a new turn, so a worker running at that moment has its result
    // dropped.
    set_phase(s, phase::Failed{std::move(stored.error())});
  }
}

void reveal(UpdaterState& s, const std::filesystem::path& staged) {
  auto shown = release::download::reveal_installer(staged, desktop::DeliveryAction::Reveal);
  if (shown) return;
  const std::lock_guard lock(s.mutex);
  // The phase may have changed during the call; the error is kept just where a finished download
  // is still shown. The turn stays the same.
  if (auto* d = std::get_if<phase::Downloaded>(&s.phase)) d->error = shown.error().fmt();
}

void closed(UpdaterState& s) {
  std::optional<std::string> pending;
  {
    const std::lock_guard lock(s.mutex);
    s.dialog_open = false;
    // In other phases closing just hides the dialog, and a running worker carries on.
    if (!std::holds_alternative<phase::Incomplete>(s.phase)) return;
    set_phase(s, phase::Idle{});
    // Taken out under the lock, so that the settings can be written after it is released. Should
    // that write fail, the state still has nothing pending.
    pending = std::exchange(s.pending, std::nullopt);
  }
  if (!pending) return;
  const Request r = request_of(s);
  if (auto cleared = prefs::clear_pending(r.settings_path, r.product, *pending)) {
    const std::lock_guard lock(s.mutex);
    take_snapshot(s, *cleared);
  }
}

// The reference points into the job's environment or to a static default, so it holds as long as
// the job does.
const Environment& environment_of(const Job& job) {
  static const Environment defaults;
  return job.environment ? *job.environment : defaults;
}

}  // namespace

namespace detail {

// An environment may bring its own clock; without one the time comes from prefs.
std::uint64_t Environment::now() const { return clock ? clock() : prefs::unix_now(); }

// An environment stored in the context's memory replaces the defaults, including the clock,
// origins and client options that workers use.
std::shared_ptr<const Environment> environment(const gui_core::Context& ctx) {
  static const auto defaults = std::make_shared<const Environment>();
  if (auto set = ctx.memory().read<std::shared_ptr<const Environment>>(gui_core::Id::from_str(kEnvironmentRecord)))
    return *set;
  return defaults;
}

}  // namespace detail

// Null until show() has created the state for this context.
std::shared_ptr<UpdaterState> find_state(const gui_core::Context& ctx) {
  return ctx.memory().read<StatePtr>(kStateRecord).value_or(nullptr);
}

bool is_shown(const gui_core::Context& ctx) {
  const StatePtr state = find_state(ctx);
  if (!state) return false;
  const std::lock_guard lock(state->mutex);
  return state->dialog_open;
}

// Draws the dialog when it is open and keeps the daily schedule even when it is not. Product and
// version count on the first call for a context; later calls use the stored state.
void show(gui_core::Context& ctx, std::string_view product, std::string_view version) {
  const auto env = detail::environment(ctx);
  StatePtr state = find_state(ctx);
  if (!state) state = create(ctx, product, version, *env);

  // Copied under one lock, so the window is drawn from a consistent set of values while workers
  // remain free to take the mutex.
  UpdatePhase phase;
  bool automatic = false;
  bool open = false;
  std::uint64_t last_check = 0;
  std::string running;
  {
    const std::lock_guard lock(state->mutex);
    phase = state->phase;
    automatic = state->automatic;
    open = state->dialog_open;
    last_check = state->last_check;
    running = state->version;
  }

  if (automatic && shows_check_schedule(phase)) {
    const std::uint64_t now = env->now();
    // A clock that stands before the last check counts as a full interval: now 100 and last_check
    // 500 make a check due at once.
    const std::uint64_t elapsed = now < last_check ? prefs::kCheckInterval : now - last_check;
    if (elapsed < prefs::kCheckInterval) {
      // No timer thread is kept; a repaint is requested for the moment the rest of the interval
      // has run out.
      ctx.request_repaint_after(static_cast<double>(prefs::kCheckInterval - elapsed));
    } else {
      start_check(state, ctx, true);
      // The local copy was taken before the check started; without this the window would draw the
      // old phase once more.
      phase = phase::Checking{};
    }
  }
  // Placed after the schedule, so a closed dialog still gets its automatic checks.
  if (!open) return;

  const WindowResult result = window(ctx, gui_core::Id::from_str(kWindowId), running, automatic, phase, texts(ctx));
  // The window reports what was chosen, and the actions run after it is drawn with no lock held,
  // since their handlers lock the state themselves.
  for (const UpdateAction& a : result.actions) {
    std::visit(
        [&](const auto& act) {
          using A = std::decay_t<decltype(act)>;
          if constexpr (std::is_same_v<A, action::SetAutomatic>) {
            set_automatic(*state, act.on);
          } else if constexpr (std::is_same_v<A, action::CheckNow>) {
            start_check(state, ctx, false);
          } else if constexpr (std::is_same_v<A, action::StartDownload>) {
            // The Downloading phase is set before the worker starts, because progress is published
            // over that phase alone. The record is copied into the closure, as the action is gone
            // when this call returns.
            start_worker(state, ctx, phase::Downloading{0, act.download.size}, false,
                         [record = act.download](const Job& job) { download_worker(job, record); });
          } else if constexpr (std::is_same_v<A, action::StartInstall>) {
            start_worker(state, ctx, phase::Installing{}, false,
                         [record = act.download, staged = act.staged](const Job& job) {
                           install_worker(job, record, staged);
                         });
          } else if constexpr (std::is_same_v<A, action::RevealInstaller>) {
            // Runs on the calling thread, unlike the check, the download and the installation.
            reveal(*state, act.staged);
          }
        },
        a);
  }
  // Comes after the actions and so sees the phase they set: a check started from Incomplete keeps
  // the pending version from being cleared here.
  if (result.closed) closed(*state);
}

arvel_kit::MenuRow menu_row(const UpdatePhase& phase, const UpdateTexts& texts) {
  arvel_kit::MenuRow row = arvel_kit::menu::row_label(texts.title);
  // An offer or a finished download waits for the user, and the row shows a different icon for it.
  const bool waiting = std::holds_alternative<phase::Available>(phase) || std::holds_alternative<phase::Downloaded>(phase);
  row.icon = waiting ? 61 : 93;
  return row;
}

// Draws the menu row and returns true when it was chosen. That sets the open flag, and show()
// draws the dialog; with no state yet there is no row.
bool menu_item(gui_core::Ui& ui) {
  const StatePtr state = find_state(ui.ctx());
  if (!state) return false;
  UpdatePhase phase;
  {
    const std::lock_guard lock(state->mutex);
    phase = state->phase;
  }
  // A chosen row closes the menu it lies in.
  if (!arvel_kit::menu::row(ui, menu_row(phase, texts(ui.ctx()))).clicked) return false;
  const std::lock_guard lock(state->mutex);
  state->dialog_open = true;
  return true;
}

// Both the schedule and the button come through here; the flag decides whether the check may find
// itself not due and whether an offer may open the dialog.
void start_check(const std::shared_ptr<UpdaterState>& state, gui_core::Context& ctx, bool automatic) {
  start_worker(state, ctx, phase::Checking{}, automatic, [](const Job& job) { check_worker(job); });
}

void check_worker(const Job& job) {
  const Environment& env = environment_of(job);
  UpdaterState& s = *job.state;
  Outcome outcome = guarded([&]() -> Outcome {
    const Request r = request_of(s);
    // The check is recorded in the settings before the server is asked, so a request that then
    // fails still counts as a check.
    auto checked = prefs::mark_checked(r.settings_path, r.product, job.automatic, env.now());
    if (!checked) return std::unexpected(std::move(checked.error()));
    {
      const std::lock_guard lock(s.mutex);
      take_snapshot(s, checked->prefs);
    }
    // Not due ends in Idle without a request.
    if (!checked->due) return phase::Idle{};
    auto found = release::feed::fetch_latest(r.product, r.version, row_of(r.platform_row), env.origins, env.client);
    if (!found) return std::unexpected(std::move(found.error()));
    // The outer value is success or error, the inner one an offer or none; an empty inner value
    // means up to date.
    if (!*found) return phase::UpToDate{};
    return phase::Available{std::move(**found)};
  });
  apply_result(s, job.repaint, std::move(outcome), job.automatic, job.turn);
}

void download_worker(const Job& job, const release::Download& record) {
  // Taken first, so the progress interval counts from the worker's start and includes the time
  // spent on preparation.
  const auto start = std::chrono::steady_clock::now();
  const Environment& env = environment_of(job);
  UpdaterState& s = *job.state;
  Outcome outcome = guarded([&]() -> Outcome {
    const Request r = request_of(s);
    // The state goes along so that progress can be written while the transfer runs; the final
    // phase is set by apply_result().
    auto staged = release::download::download(
        r.product, record, s, [repaint = job.repaint] { repaint.request(); }, start, env.client);
    if (!staged) return std::unexpected(std::move(staged.error()));
    // Record and path are kept together because installing needs both.
    return phase::Downloaded{record, std::move(*staged), std::nullopt};
  });
  apply_result(s, job.repaint, std::move(outcome), false, job.turn);
}

void install_worker(const Job& job, const release::Download& record, const std::filesystem::path& staged) {
  UpdaterState& s = *job.state;
  Outcome outcome = guarded([&]() -> Outcome {
    const Request r = request_of(s);
    std::expected<void, std::string> installed;
    // The version is stored as pending before the installation step. If the process ends in
    // between, the next start finds it in the settings. When it cannot be stored, the step is not
    // run.
    if (auto pending = prefs::set_pending(r.settings_path, r.product, record.version); !pending) {
      installed = std::unexpected(std::move(pending.error()));
    } else {
      {
        const std::lock_guard lock(s.mutex);
        take_snapshot(s, *pending);
      }
      installed = install_step(r.appimage, staged, record);
    }
    // On success the pending version stays in the settings, for the next start to deal with.
    if (installed) return phase::Ready{};
    if (auto cleared = prefs::clear_pending(r.settings_path, r.product, record.version)) {
      const std::lock_guard lock(s.mutex);
      take_snapshot(s, *cleared);
    }
    // A failed installation goes back to Downloaded with the error attached, so the staged file
    // remains on offer for another try.
    return phase::Downloaded{record, staged, std::move(installed.error())};
  });
  apply_result(s, job.repaint, std::move(outcome), false, job.turn);
}

// Ends a worker's turn. The settings are written between two short locks, so the mutex is not held
// during file access; the caller must not hold it either.
void apply_result(UpdaterState& s, const gui_core::RepaintHandle& repaint, Outcome outcome, bool automatic,
                  std::uint64_t turn) {
  std::optional<std::string> pending;
  Request r;
  // The phase may have moved on since the worker started (a later check, a
  // download, a failure shown meanwhile): then its result is history.
  bool current = false;
  {
    const std::lock_guard lock(s.mutex);
    current = s.turn == turn;
    pending = s.pending;
  }
  std::optional<prefs::Prefs> snapshot;
  // An up-to-date answer leaves nothing to finish, so a version still pending is cleared from the
  // settings.
  if (current && outcome && std::holds_alternative<phase::UpToDate>(*outcome) && pending) {
    r = request_of(s);
    if (auto cleared = prefs::clear_pending(r.settings_path, r.product, *pending)) snapshot = std::move(*cleared);
  }
  {
    const std::lock_guard lock(s.mutex);
    // Applied even when the turn has moved on, since it mirrors what the settings now hold.
    if (snapshot) take_snapshot(s, *snapshot);
    // Compared again because the state was unlocked meanwhile: a result from turn 5 is dropped
    // once a download has made it turn 6.
    if (s.turn == turn) {
      // An offer opens the dialog by itself just after an automatic check, and not if automatic
      // checks were switched off while it ran.
      if (automatic && s.automatic && outcome && std::holds_alternative<phase::Available>(*outcome))
        s.dialog_open = true;
      // This advances the turn as well, so a second result for the same turn would be ignored.
      set_phase(s, outcome ? std::move(*outcome) : UpdatePhase{phase::Failed{std::move(outcome.error())}});
    }
  }
  repaint.request();
}

}  // namespace update_kit::ui::dialog
