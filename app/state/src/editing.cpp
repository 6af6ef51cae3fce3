// The score editing operations: undo snapshots, the selection that follows
// each edit, the clipboard and new hit ids. Every command is offered here
// first; an editing kind is reported as handled and the dispatcher does not
// see it.

#include "app_state/app_state.hpp"

namespace app::state {

// The editing operations are not built yet: nothing is taken, so every
// editing kind reaches the dispatcher, which leaves the score alone.
bool AppState::apply_edit(const Command&) { return false; }

}  // namespace app::state
