#pragma once
// Decision latches: a dialog's one-shot result reported exactly once, also
// when the pass in which the user acted is thrown away. In a pass that will
// be discarded a decision is stored and "no decision" is told; the next kept
// pass takes (removes) the stored value. A fresh decision wins over a stored one.
//
//   choice = decision::report_choice(ctx, id.with("decision"), 0, choice_seen_now);

#include <cstdint>
#include <optional>

#include "gui_core/context.hpp"

namespace arvel_kit {

namespace decision {
// The unsaved-changes prompt's choice; 0 is "pending".
std::uint8_t report_pending(gui_core::Context& ctx, gui_core::Id key, std::uint8_t none, std::uint8_t value);
void store_pending(gui_core::Context& ctx, gui_core::Id key, std::uint8_t value);
std::optional<std::uint8_t> take_pending(gui_core::Context& ctx, gui_core::Id key);

// A caller's choice code; `none` is the caller's "no choice".
std::uint8_t report_choice(gui_core::Context& ctx, gui_core::Id key, std::uint8_t none, std::uint8_t value);
void store_choice(gui_core::Context& ctx, gui_core::Id key, std::uint8_t value);
std::optional<std::uint8_t> take_choice(gui_core::Context& ctx, gui_core::Id key);
}  // namespace decision

namespace dialogs {
// A flag latch over kit::store_flag / kit::take_flag.
bool report_flag(gui_core::Context& ctx, gui_core::Id key, bool none, bool value);
}  // namespace dialogs

}  // namespace arvel_kit
