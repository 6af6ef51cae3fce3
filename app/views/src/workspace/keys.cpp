// The keyboard layer: three tables of keys, tried in order. Matching is
// logical: an entry that does not name Shift matches with Shift or Alt held
// too, so each Shift entry comes before the plain one of its key. A matched
// key is consumed even when its condition fails.

#include "app_views/workspace/keys.hpp"

#include <algorithm>
#include <functional>

#include "app_state/editing.hpp"
#include "update_kit/ui/dialog.hpp"

namespace app::views::workspace {
namespace {

using drum_score::DrumArticulation;
using gui_core::Key;
using state::Command;

// The two flags are not symmetric: `command` must equal the event's state, whereas `shift` is
// checked only when it is true.
struct Keys {
  Key key = Key::Unknown;
  bool command = false;
  bool shift = false;
};

bool matches(const gui_core::KeyEvent& e, Keys k) {
  // Ctrl counts as the command modifier. Since the state must be equal, plain Q does not fire on
  // Ctrl+Q, and the two can have separate entries.
  const bool command = e.modifiers.command || e.modifiers.ctrl;
  return e.pressed && e.key == k.key && command == k.command && (!k.shift || e.modifiers.shift);
}

// Removes the presses of `k`; whether there were any.
bool take(std::vector<gui_core::Event>& events, Keys k) {
  // All matching presses in the batch go at once, so three presses of an arrow key delivered
  // together make one nudge, not three. Releases do not match and stay in the list.
  return std::erase_if(events, [k](const gui_core::Event& e) {
           const auto* key = std::get_if<gui_core::KeyEvent>(&e);
           return key != nullptr && matches(*key, k);
         }) > 0;
}

Keys command(Key k) { return {k, true, false}; }
Keys command_shift(Key k) { return {k, true, true}; }
Keys plain(Key k) { return {k, false, false}; }
Keys shift(Key k) { return {k, false, true}; }

// The pointer refers into the model's event list and is valid only while that list is unchanged.
// It is null without a score or for an id that no event has.
const drum_score::DrumScoreEvent* hit_of(const state::ViewModel& model, const std::string& id) {
  if (!model.project.score) return nullptr;
  const auto& events = model.project.score->events;
  const auto it = std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.id == id; });
  return it == events.end() ? nullptr : &*it;
}

// Whether every selected id names a hit of that articulation (not so without a score).
bool all_are(const state::ViewModel& model, const state::Selection& selection, DrumArticulation articulation) {
  // An empty selection gives true, even without a score, so callers check for a selection first.
  return std::all_of(selection.begin(), selection.end(), [&](const std::string& id) {
    const auto* e = hit_of(model, id);
    return e != nullptr && e->articulation == articulation;
  });
}

// The selection must not be empty, as its first element is read unchecked. That one hit decides
// for the whole selection, and the code after the last articulation wraps to 0. If the id names no
// hit, the result is ghost.
DrumArticulation next_articulation(const state::ViewModel& model, const state::Selection& selection) {
  const auto* e = hit_of(model, *selection.begin());
  if (e == nullptr) return DrumArticulation::ghost;
  const auto code = (static_cast<std::size_t>(e->articulation) + 1) % drum_score::kArticulationCount;
  return static_cast<DrumArticulation>(code);
}

// Either audio or a score is enough, so the transport keys also work on a project that has just
// one of them.
bool content_present(const state::ViewModel& model) {
  return model.project.audioMetadata.has_value() || model.project.score.has_value();
}

// The entry's command when its condition holds; each entry is tried in turn.
struct Entry {
  Keys keys;
  // Evaluated while the table is being built, before any key is looked at, for all entries alike.
  bool condition;
  // Called only after the key and the condition have matched, so work such as finding the next
  // articulation is not done for other keys. The functions may capture locals by reference because
  // a table lives no longer than its first_match call.
  std::function<Command()> command;
};

// At most one command is pushed per call. When a condition fails the search goes on with the next
// entry, and keys of entries after a match stay in the list.
bool first_match(std::vector<gui_core::Event>& events, state::CommandList& out, std::initializer_list<Entry> entries) {
  for (const Entry& entry : entries) {
    // take must stand first: with the condition in front, a key whose condition fails would not be
    // consumed.
    if (take(events, entry.keys) && entry.condition) {
      state::push_command(out, entry.command());
      return true;
    }
  }
  return false;
}

}  // namespace

std::uint64_t nudge_step_ms(const state::ViewModel& model) { return state::grid_step_ms(model.project, 10, 120); }

// Ids without a hit are left out of both sum and count. The division drops the fraction, so 90 and
// 95 give 92. With no hit found the result is 100, which also avoids dividing by zero.
std::uint8_t selection_mean_velocity(const state::ViewModel& model, const state::Selection& selection) {
  std::uint64_t sum = 0;
  std::uint64_t count = 0;
  for (const std::string& id : selection) {
    if (const auto* e = hit_of(model, id)) {
      sum += e->velocity;
      ++count;
    }
  }
  return count == 0 ? std::uint8_t{100} : static_cast<std::uint8_t>(sum / count);
}

// True means the search for this batch is over, and the caller then skips the plain keys. False
// can still mean that keys were consumed, namely those whose condition failed.
bool command_shortcuts(std::vector<gui_core::Event>& events, const state::ViewModel& model, state::UiState& view,
                       state::CommandList& out) {
  using C = Command;
  const bool score = model.project.score.has_value();
  const bool selected = !view.selection.empty();
  // Without a score, Ctrl+Shift+S is removed by the SaveProjectAs entry, so the SaveProject entry
  // after it no longer finds the press.
  if (first_match(events, out,
                  {{command(Key::O), true, [] { return C{C::OpenAudio{false}}; }},
                   {command_shift(Key::S), score, [] { return C{C::SaveProjectAs{}}; }},
                   {command(Key::S), score, [] { return C{C::SaveProject{}}; }},
                   {command(Key::E), score, [] { return C{C::ExportPdf{}}; }},
                   {command(Key::N), true, [] { return C{C::NewBlank{}}; }},
                   {command(Key::Q), true, [] { return C{C::Quit{}}; }},
                   {command(Key::Comma), true, [] { return C{C::OpenSettings{}}; }}})) {
    return true;
  }
  // Undo and redo end the search at their key, whether or not there was a step to take.
  const bool redo_key = take(events, command_shift(Key::Z));
  // The redo press was already taken into a variable above, so both forms are consumed even if
  // they arrive together, and they push one Redo.
  if (take(events, command(Key::Y)) || redo_key) {
    if (model.can_redo) state::push_command(out, C{C::Redo{}});
    return true;
  }
  if (take(events, command(Key::Z))) {
    if (model.can_undo) state::push_command(out, C{C::Undo{}});
    return true;
  }
  return first_match(
      events, out,
      {{command(Key::A), score, [] { return C{C::SelectAll{}}; }},
       {command(Key::C), selected, [&] { return C{C::CopyHits{state::selection_ids(view.selection)}}; }},
       {command(Key::V), score && model.clipboard_not_empty, [] { return C{C::PasteHits{}}; }},
       {command(Key::D), selected, [&] { return C{C::DuplicateHits{state::selection_ids(view.selection)}}; }}});
}

bool transport_keys(std::vector<gui_core::Event>& events, const state::ViewModel& model, state::UiState&,
                    state::CommandList& out) {
  using C = Command;
  const bool content = content_present(model);
  const auto& loop = model.project.loopRegion;
  // Home goes to the start of the loop while the loop is enabled: a loop from 4000 ms seeks to
  // 4000. With the loop disabled or absent it seeks to 0.
  const std::uint64_t home = loop && loop->enabled ? loop->startMs : 0;
  return first_match(events, out,
                     {{plain(Key::Space), content, [] { return C{C::TogglePlay{}}; }},
                      {plain(Key::Home), content, [&] { return C{C::Seek{home}}; }},
                      {plain(Key::L), content, [] { return C{C::ToggleLoop{}}; }},
                      {plain(Key::OpenBracket), content, [] { return C{C::SetLoopStart{}}; }},
                      {plain(Key::CloseBracket), content, [] { return C{C::SetLoopEnd{}}; }},
                      {plain(Key::M), true, [] { return C{C::ToggleMetronome{}}; }},
                      {plain(Key::F), true, [] { return C{C::ToggleFollowPlayhead{}}; }},
                      {plain(Key::Q), model.project.score.has_value(), [] { return C{C::QuantizeScore{}}; }}});
}

// G and Escape act with or without a selection and so stand outside the table. The table runs only
// with a selection; otherwise its keys, such as the arrows, stay in the event list unconsumed.
bool hit_editing_keys(std::vector<gui_core::Event>& events, const state::ViewModel& model, state::UiState& view,
                      state::CommandList& out) {
  using C = Command;
  const state::HitIds ids = state::selection_ids(view.selection);
  const bool selected = !ids.empty();
  if (take(events, plain(Key::G))) {
    if (selected) {
      // A selection that is ghost throughout returns to normal; a mixed one becomes ghost first,
      // so a second press, once the first is applied, makes it normal.
      const auto a = all_are(model, view.selection, DrumArticulation::ghost) ? DrumArticulation::normal
                                                                             : DrumArticulation::ghost;
      state::push_command(out, C{C::SetHitArticulation{ids, a}});
    } else {
      // With nothing selected the key sets the pencil instead, directly and without a command. Any
      // articulation other than ghost, accent included, turns into ghost.
      auto& pencil = view.pencil.articulation;
      pencil = pencil == DrumArticulation::ghost ? DrumArticulation::normal : DrumArticulation::ghost;
    }
    return true;
  }
  bool matched = false;
  if (selected) {
    // Made signed here so that -step in the left arrow entry is a negative offset; negating the
    // unsigned value would wrap around.
    const std::int64_t step = static_cast<std::int64_t>(nudge_step_ms(model));
    // Shift with up or down sets all selected hits to one velocity based on this mean: 60 and 100
    // have the mean 80 and both become 90. Held as int, it can pass the limits before being
    // clamped, so 120 goes up to 127 and 5 goes down to 1.
    const int mean = selection_mean_velocity(model, view.selection);
    const auto velocity = [&](int v) { return C{C::SetHitVelocity{ids, static_cast<std::uint8_t>(v)}}; };
    matched = first_match(
        events, out,
        {{plain(Key::A), true,
          [&] {
            // Same rule as for G: only a selection accented throughout goes back to normal.
            return C{C::SetHitArticulation{ids, all_are(model, view.selection, DrumArticulation::accent)
                                                    ? DrumArticulation::normal
                                                    : DrumArticulation::accent}};
          }},
         {plain(Key::X), true, [&] { return C{C::SetHitArticulation{ids, next_articulation(model, view.selection)}}; }},
         {plain(Key::Delete), true, [&] { return C{C::DeleteHits{ids}}; }},
         {plain(Key::Backspace), true, [&] { return C{C::DeleteHits{ids}}; }},
         {shift(Key::ArrowLeft), true, [&] { return C{C::NudgeHits{ids, -10}}; }},
         {shift(Key::ArrowRight), true, [&] { return C{C::NudgeHits{ids, 10}}; }},
         {plain(Key::ArrowLeft), true, [&] { return C{C::NudgeHits{ids, -step}}; }},
         {plain(Key::ArrowRight), true, [&] { return C{C::NudgeHits{ids, step}}; }},
         {shift(Key::ArrowUp), true, [&] { return velocity(std::min(mean + 10, 127)); }},
         {shift(Key::ArrowDown), true, [&] { return velocity(std::max(mean - 10, 1)); }},
         {plain(Key::ArrowUp), true, [&] { return C{C::StepHitPiece{ids, 1}}; }},
         {plain(Key::ArrowDown), true, [&] { return C{C::StepHitPiece{ids, -1}}; }}});
  }
  // Runs after the table whether or not an entry matched, so an edit and Escape in one batch both
  // take effect.
  if (take(events, plain(Key::Escape))) {
    // Escape undoes one layer at a time: a context target is dropped first and the selection
    // survives until the next press. The key counts as matched even when there was nothing to
    // clear.
    if (view.context_target) {
      view.context_target.reset();
    } else {
      state::clear_selection(view.selection);
    }
    matched = true;
  }
  return matched;
}

namespace ui_glue {

void consume_editing_keys(gui_core::Context& ctx, const state::ViewModel& model, state::UiState& view,
                          state::CommandList& out) {
  const bool popup = ctx.any_popup_open();
  ctx.edit_events([&](std::vector<gui_core::Event>& events) {
    // An open popup blocks the plain keys but not the command shortcuts, which are tried before
    // the popup is considered.
    if (command_shortcuts(events, model, view, out) || popup) return;
    // Hit editing is reached only if no transport key matched, so a batch holding both Space and
    // Delete toggles playback and leaves Delete in the list. The two groups share no key, so their
    // order does not decide what a single key does.
    if (!transport_keys(events, model, view, out)) hit_editing_keys(events, model, view, out);
  });
}

}  // namespace ui_glue

void handle_editing_keys(gui_core::Ui& ui, const state::ViewModel& model, state::UiState& view,
                         state::CommandList& out) {
  gui_core::Context& ctx = ui.ctx();
  // The updater's dialog lies above the views without a modal of their own.
  if (view.start_screen || view.modal != state::ModalKind::None || model.job_running || ctx.text_input_focused() ||
      update_kit::ui::dialog::is_shown(ctx)) {
    return;
  }
  ui_glue::consume_editing_keys(ctx, model, view, out);
}

}  // namespace app::views::workspace
