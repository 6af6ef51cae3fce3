// The overlay host: which one dialog is on screen, the leave and shortcuts
// dialogs, the tempo dialog's frame, and the toasts above everything.

#include "app_views/shell/overlays.hpp"
#include "common.hpp"

#include <algorithm>

#include "app_state/catalog.hpp"
#include "app_views/shell/dialogs.hpp"
#include "arvel_kit/components/modal/widget.hpp"
#include "engine/version.hpp"

namespace app::views::shell {
namespace {

namespace kit = arvel_kit;
using detail::unless_empty;
using gui_core::Id;
using state::Command;
using state::ModalKind;

// Only Close and Shortcuts change the modal; the other choices leave the dialog open. Shortcuts
// replaces this dialog, and show_overlays() presents it from the next pass on.
void about(gui_core::Context& ctx, const state::ViewModel& model, const kit::i18n::Catalog& catalog,
           state::UiState& view) {
  switch (modals::about_sheet(modals::about_options(catalog), ctx, catalog, model)) {
    case modals::AboutChoice::Close: view.modal = ModalKind::None; break;
    case modals::AboutChoice::Shortcuts: view.modal = ModalKind::Shortcuts; break;
    default: break;
  }
}

void shortcuts(gui_core::Context& ctx, state::UiState& view) {
  kit::ShortcutsDialogOptions o;
  o.id = Id::from_str("tbx-shortcuts-modal");
  o.groups = modals::shortcut_groups();
  o.width = 620.0F;
  if (kit::shortcuts::present(o, ctx)) view.modal = ModalKind::None;
}

// The body edits the draft in view.tempo_edit, and the project is touched only by the command sent
// on apply. Cancelling closes the dialog without resetting the draft here.
void tempo(gui_core::Context& ctx, const kit::i18n::Catalog& catalog, state::UiState& view, state::CommandList& out) {
  kit::ModalOptions o;
  o.id = Id::from_str("tbx-tempo-modal");
  o.title = std::string(catalog.text("tempo.title"));
  o.subtitle = std::string(catalog.text("tempo.subtitle"));
  o.close_label = std::string(catalog.text("common.cancel"));
  o.width = 440.0F;
  o.icon = 124;
  o.tone = kit::Tone::Info;
  bool apply = false;
  bool cancel = false;
  const kit::ModalResponse r = kit::modal::show(
      ctx, o, [&](gui_core::Ui& body) { modals::tempo_body(body, catalog, view.tempo_edit); },
      [&](gui_core::Ui& footer) { tempo_footer(footer, catalog, apply, cancel); });
  // Apply is tested first, so it wins if the dialog reports a dismissal in the same pass.
  if (apply) {
    const state::TempoEdit& e = view.tempo_edit;
    // The tempo is held between 40 and 260: a draft of 300 is sent as 260 and one of 12 as 40.
    // With the arguments in this order, a value that is not a number becomes 40 too.
    state::push_command(out, Command{Command::SetTempoAndMeter{std::min(260.0F, std::max(40.0F, e.bpm)),
                                                              e.numerator, e.denominator}});
    view.modal = ModalKind::None;
  } else if (cancel || r.dismissed) {
    view.modal = ModalKind::None;
  }
}

// Saving is not offered here, so a save decision cannot come; it would count
// as none.
void leave(gui_core::Context& ctx, const state::ViewModel& model, state::UiState& view, state::CommandList& out) {
  // Both answers close the dialog and settle the pending action, one by running it and the other
  // by dropping it. A new answer has to do one of the two as well, or the action would stay
  // pending with no dialog to answer it.
  switch (kit::unsaved::present(ctx, modals::leave_prompt(model))) {
    case kit::UnsavedChoice::Discard:
      view.modal = ModalKind::None;
      state::push_command(out, Command{Command::RunPendingAction{}});
      break;
    case kit::UnsavedChoice::KeepEditing:
      view.modal = ModalKind::None;
      state::push_command(out, Command{Command::DropPendingAction{}});
      break;
    default: break;
  }
}

// The view state is const here: a dismissed toast is not erased but named in a command, so the
// list keeps its order while the events are matched against it.
void toasts(gui_core::Context& ctx, const state::UiState& view, state::CommandList& out) {
  if (view.toasts.empty()) return;
  const std::vector<kit::ToastItem> items = toast_items(view.toasts, state::Clock::now());
  kit::ToastStackOptions o;
  o.dismiss_label = "Dismiss";
  o.id = Id::from_str("tbx-toasts");
  o.max_width = 328.0F;
  o.anchor = kit::kToastBottomRight;
  for (const kit::ToastEvent& e : kit::toast_stack::show(ctx, o, items)) {
    // The event's index refers to items, which toast_items() builds one for one from view.toasts,
    // so it is valid for both. The bounds check comes before the lookup below.
    if (e.kind != kit::ToastEventKind::Dismiss || e.index >= view.toasts.size()) continue;
    state::push_command(out, Command{Command::DismissToast{view.toasts[e.index].id}});
  }
}

}  // namespace

// Gives one item for each toast in the same order, which toasts() relies on to find a toast by
// index. The time is passed in, so all items are measured against the same moment.
std::vector<kit::ToastItem> toast_items(const std::vector<state::Toast>& toasts, state::Clock::time_point now) {
  std::vector<kit::ToastItem> items;
  items.reserve(toasts.size());
  for (const state::Toast& t : toasts) {
    kit::ToastItem item;
    item.message = t.message;
    // The id follows the toast and not its place in the list, so a toast keeps its identity when
    // an earlier one goes away.
    item.id = Id::from_str("tbx-toast").with_u64(t.id);
    item.tone = t.tone;
    item.dismissible = true;
    const std::chrono::duration<double> left = t.created + state::kToastLifetime - now;
    // The seconds left: a toast halfway through its lifetime reports half of it, and one past its
    // end reports 0 instead of a negative number.
    item.expires_in = std::max(left.count(), 0.0);
    items.push_back(std::move(item));
  }
  return items;
}

namespace modals {

// Presents at most one dialog or the processing overlay in a pass, then the toasts, which come
// last so that they lie above it. The dialogs change view.modal themselves.
void show_overlays(gui_core::Context& ctx, const state::ViewModel& model, state::UiState& view,
                   state::CommandList& out) {
  const kit::i18n::Catalog catalog = state::app_catalog(model.language);
  prepare_processing_texts(ctx, model.language);
  // A transcription covers every dialog; the modal it hides comes back after.
  if (model.job_display) {
    processing_overlay(ctx, *model.job_display, model, out);
  } else {
    // The modal is read once, so a dialog that switches to another one does not have both
    // presented in the same pass.
    switch (view.modal) {
      case ModalKind::Settings: settings::show_settings(ctx, model, view, out); break;
      case ModalKind::About: about(ctx, model, catalog, view); break;
      case ModalKind::Shortcuts: shortcuts(ctx, view); break;
      case ModalKind::Tempo: tempo(ctx, catalog, view, out); break;
      case ModalKind::Leave: leave(ctx, model, view, out); break;
      case ModalKind::None: break;
    }
  }
  toasts(ctx, view, out);
}

kit::UnsavedChangesPrompt leave_prompt(const state::ViewModel& model) {
  const kit::i18n::Catalog catalog = state::app_catalog(model.language);
  kit::UnsavedChangesPrompt p;
  p.reason = kit::unsaved_reason::Custom{std::string(catalog.text("leave.title")),
                                         std::string(catalog.text("leave.body"))};
  p.id = Id::from_str("tbx-confirm-leave");
  // The display name goes first and the project's own title stands in when it is empty. If both
  // are empty, unless_empty() leaves the document name out of the prompt altogether.
  const std::string name = model.display_name.empty() ? model.project.display_title() : std::string(model.display_name);
  p.document_name = unless_empty(name);
  p.discard_label = unless_empty(catalog.text("leave.discard"));
  p.keep_label = unless_empty(catalog.text("common.cancel"));
  // With saving switched off, leave() has to handle only discarding and keeping; offering it would
  // need a case of its own there.
  p.save_offered = false;
  p.save_as = false;
  p.busy = false;
  return p;
}

// These rows are display text only. Changing one does not rebind a key, so the list has to be kept
// in step with the real bindings by hand. The number after each group's rows is its icon.
std::vector<kit::ShortcutGroup> shortcut_groups() {
  return {
      {"Playback & Transport",
       {{"Space", "Play / Pause transport"},
        {"L / [ / ]", "Toggle A/B loop \u00b7 Set Loop A / B"},
        {"M / F / Q", "Metronome \u00b7 Follow Playhead \u00b7 Quantize"},
        {"Cmd+Wheel", "Zoom score notation smoothly"}},
       104},
      {"Score & Groove Editing",
       {{"Double-Click", "Add drum hit on staff or groove grid"},
        {"Drag / Alt+Drag", "Move hit across bars & kit pieces (Alt = free timing)"},
        {"G / A / X", "Ghost Note \u00b7 Accent \u00b7 Cycle Articulation"},
        {"\u2190 / \u2192", "Nudge hit \u00b11 grid step (Shift: \u00b110 ms fine)"},
        {"\u2191 / \u2193", "Move hit across kit pieces (Shift: Velocity \u00b110)"},
        {"Del / Esc / Cmd+Z", "Delete \u00b7 Close Hit Bar \u00b7 Undo / Redo"}},
       82},
  };
}

kit::AboutInfo about_options(const kit::i18n::Catalog& catalog) {
  kit::AboutInfo info;
  info.edition = "Native C++";
  info.description = std::string(catalog.text("start.subtitle"));
  info.product_id = "tamborix";
  info.product_name = "Tamborix";
  info.version = std::string(engine::kAppVersion);
  info.facts = {{"Engine", "C++23 engine \u00b7 immediate-mode UI \u00b7 Bravura (SMuFL) notation", true}};
  // about_sheet() uses this id for the sheet and derives the id of its decision from it, so it
  // must stay the same from pass to pass.
  info.id = Id::from_str("tbx-about-modal");
  // The notices link is switched off, which is why about() has no case for that choice.
  info.show_notices = false;
  info.show_shortcuts = true;
  return info;
}

}  // namespace modals
}  // namespace app::views::shell
