/*
 * Reduces the events of one pass to a single StartupChoice and carries it over a discarded pass.
 */
#include "arvel_kit/dialogs/startup.hpp"

namespace arvel_kit::startup {

// The order of the tests is the priority: a clicked action beats a clicked path, and a footer
// choice beats the sheet's own dismissal.
StartupChoice choose(const StartupPassEvents& e) {
  if (e.clicked_action) return StartupChoice::action(*e.clicked_action);
  if (e.clicked_path) return StartupChoice::open_recent(*e.clicked_path);
  if (e.clear_requested) return StartupChoice::clear_recent();
  if (e.footer && !e.footer->is_none()) return *e.footer;
  if (e.sheet_dismissed) return StartupChoice::dismissed();
  return StartupChoice::none();
}

void store_decision(gui_core::Context& ctx, const StartupChoice& choice, gui_core::Id key) {
  ctx.memory().write<StartupChoice>(key, choice);
}

std::optional<StartupChoice> take_decision(gui_core::Context& ctx, gui_core::Id key) {
  return ctx.memory().take<StartupChoice>(key);
}

// A pass about to be discarded stores its choice and reports none. The next kept pass takes it out
// of memory, so it is reported once, unless a fresh choice replaces it.
StartupChoice latch(gui_core::Context& ctx, gui_core::Id key, StartupChoice fresh) {
  if (ctx.will_discard()) {
    if (!fresh.is_none()) store_decision(ctx, fresh, key);
    return StartupChoice::none();
  }
  std::optional<StartupChoice> stored = take_decision(ctx, key);
  if (!fresh.is_none()) return fresh;
  return stored ? std::move(*stored) : StartupChoice::none();
}

}  // namespace arvel_kit::startup
