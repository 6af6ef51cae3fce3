#pragma once
// The update controller and its dialog. The controller owns the updater's
// shared state (one per GUI context), runs the daily automatic check, shows
// the dialog while it is open and turns the dialog's requests into work on
// short-lived detached threads, whose results it merges back into the state.
// The dialog only reads a copy of the phase and returns what the user asked.
//
// The application calls `show` once per pass after its own views, and
// `menu_item` while it builds the Help menu.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "arvel_kit/menu/row.hpp"
#include "gui_core/repaint.hpp"
#include "gui_core/ui.hpp"
#include "update_kit/release/record.hpp"
#include "update_kit/state.hpp"
#include "update_kit/ui/texts.hpp"

namespace update_kit::ui::dialog {

inline constexpr std::string_view kWindowId = "kestrune.website.update";

namespace action {
struct SetAutomatic {
  bool on = false;
};
struct CheckNow {};
struct StartDownload {
  release::Download download;
};
struct StartInstall {
  release::Download download;
  std::filesystem::path staged;
};
struct RevealInstaller {
  std::filesystem::path staged;
};
}  // namespace action

using UpdateAction = std::variant<action::SetAutomatic, action::CheckNow, action::StartDownload,
                                  action::StartInstall, action::RevealInstaller>;

struct WindowResult {
  std::vector<UpdateAction> actions;  // in the order they were asked for
  bool closed = false;
};

// What a worker brings back: a new phase or an error text.
using Outcome = std::expected<UpdatePhase, std::string>;

// --- the controller (UI thread)

// Creates the state on its first call in a context, then runs the automatic
// schedule, the dialog while it is open and the dialog's actions.
void show(gui_core::Context& ctx, std::string_view product, std::string_view version);
// The Help menu's row; none and false before the state exists. True when
// activated, which opens the dialog.
bool menu_item(gui_core::Ui& ui);
// The row itself: the title, marked with the download icon while a release
// waits (available or downloaded).
arvel_kit::MenuRow menu_row(const UpdatePhase& phase, const UpdateTexts& texts);
// The context's state, once `show` has created it.
std::shared_ptr<UpdaterState> find_state(const gui_core::Context& ctx);
// Whether the dialog is up: the keys of the views beneath it are not theirs then.
bool is_shown(const gui_core::Context& ctx);

// Sets the phase to Checking, records the check's time and starts a check thread.
void start_check(const std::shared_ptr<UpdaterState>& state, gui_core::Context& ctx, bool automatic);

// --- the workers (their own threads)

namespace detail {
struct Environment;
}  // namespace detail

// What a worker takes with it. `turn` is the state's turn of the phase the
// worker was started from; its result applies only while that turn lasts.
struct Job {
  std::shared_ptr<UpdaterState> state;
  gui_core::RepaintHandle repaint;
  std::uint64_t turn = 0;
  bool automatic = false;
  // Where the worker goes; null: the build's addresses and the system clock.
  std::shared_ptr<const detail::Environment> environment;
};

void check_worker(const Job& job);
void download_worker(const Job& job, const release::Download& record);
void install_worker(const Job& job, const release::Download& record, const std::filesystem::path& staged);

// Merges a worker's outcome into the state and asks for a repaint. A result
// from a turn that has passed (the phase changed since the worker started)
// changes nothing but the settings snapshot.
void apply_result(UpdaterState& state, const gui_core::RepaintHandle& repaint, Outcome outcome, bool automatic,
                  std::uint64_t turn);

// --- the dialog

// The kit modal with the phase's section, the automatic row and the footer.
WindowResult window(gui_core::Context& ctx, gui_core::Id id, std::string_view version, bool automatic,
                    const UpdatePhase& phase, const UpdateTexts& texts);
// The phase's section (none in Idle), then the automatic row.
void body(gui_core::Ui& ui, std::string_view version, bool automatic, const UpdatePhase& phase,
          const UpdateTexts& texts, std::vector<UpdateAction>& actions);

// "84.0 MB": bytes / 1,000,000 with one decimal.
std::string megabytes(std::uint64_t bytes);
// The Downloading bar's fill: received / total, at most 1; 0 without a total.
float download_fraction(std::uint64_t received, std::uint64_t total);

}  // namespace update_kit::ui::dialog
