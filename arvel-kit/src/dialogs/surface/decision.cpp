/*
 * Carries a dialog's decision across a layout pass that the context is about to discard. The
 * report functions share one rule: on a pass to be discarded the value is parked in the context's
 * memory under the caller's key, and on the next kept pass it is taken out and returned. Callers
 * must therefore report on every pass, with `none` when nothing was chosen.
 */
#include "arvel_kit/dialogs/surface/decision.hpp"

#include "arvel_kit/primitives/state.hpp"

namespace arvel_kit {
namespace {

// Distinct record types, so a prompt's pending choice and a sheet's choice
// code never read each other's record.
struct PendingRecord {
  std::uint8_t value = 0;
};
struct ChoiceRecord {
  std::uint8_t value = 0;
};

// `none` marks no decision and is never stored. With none = 0, a 2 reported on a discarded pass
// returns 0 now, and the next kept pass returns 2 even if it reports 0. The record is taken even
// when a fresh value wins, so an older decision can't surface later.
template <class T, class Store, class Take>
T latch(gui_core::Context& ctx, gui_core::Id key, T none, T value, Store store, Take take) {
  if (ctx.will_discard()) {
    if (value != none) store(ctx, key, value);
    return none;
  }
  const std::optional<T> stored = take(ctx, key);
  if (value != none) return value;
  return stored.value_or(none);
}

template <class Record>
std::optional<std::uint8_t> take_record(gui_core::Context& ctx, gui_core::Id key) {
  const auto r = ctx.memory().take<Record>(key);
  if (!r) return std::nullopt;
  return r->value;
}

}  // namespace

namespace decision {

void store_pending(gui_core::Context& ctx, gui_core::Id key, std::uint8_t value) {
  ctx.memory().write<PendingRecord>(key, {value});
}
std::optional<std::uint8_t> take_pending(gui_core::Context& ctx, gui_core::Id key) {
  return take_record<PendingRecord>(ctx, key);
}
std::uint8_t report_pending(gui_core::Context& ctx, gui_core::Id key, std::uint8_t none, std::uint8_t value) {
  return latch(ctx, key, none, value, store_pending, take_pending);
}

void store_choice(gui_core::Context& ctx, gui_core::Id key, std::uint8_t value) {
  ctx.memory().write<ChoiceRecord>(key, {value});
}
std::optional<std::uint8_t> take_choice(gui_core::Context& ctx, gui_core::Id key) {
  return take_record<ChoiceRecord>(ctx, key);
}
std::uint8_t report_choice(gui_core::Context& ctx, gui_core::Id key, std::uint8_t none, std::uint8_t value) {
  return latch(ctx, key, none, value, store_choice, take_choice);
}

}  // namespace decision

namespace dialogs {
bool report_flag(gui_core::Context& ctx, gui_core::Id key, bool none, bool value) {
  return latch(ctx, key, none, value, kit::store_flag, kit::take_flag);
}
}  // namespace dialogs

}  // namespace arvel_kit
