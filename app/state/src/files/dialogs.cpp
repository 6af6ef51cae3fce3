/*
 * Turns each file question of the app, what to open and where to save or export, into a
 * DialogRequest and hands it to the backend the caller supplies. The pick and save functions
 * differ in title, filter and proposed name, and share one helper that builds the request and
 * makes the call. The backend's answer goes back to the caller uninspected. Two naming rules, for
 * proposed file names and for saved stems, sit alongside.
 */
#include "app_state/files.hpp"

#include <algorithm>

namespace app::state::files {
namespace {

DialogResult show(const DialogBackend& backend, DialogKind kind, std::string_view title,
                  std::optional<std::string_view> proposed, std::string_view filter_name,
                  std::vector<std::string> extensions) {
  DialogRequest request;
  request.kind = kind;
  request.title = std::string(title);
  if (proposed) request.proposed_name = std::string(*proposed);
  request.filter = {std::string(filter_name), std::move(extensions)};
  // An empty backend cannot be called, so it gets the same Unavailable answer as a system without
  // a chooser.
  if (!backend) return unavailable_dialogs()(request);
  return backend(request);
}

}  // namespace

DialogBackend unavailable_dialogs() {
  return [](const DialogRequest&) {
    return DialogResult{DialogResult::Unavailable{
        "No file dialog could be shown: install the desktop portal (xdg-desktop-portal) or zenity."}};
  };
}

DialogResult pick_audio_file(const DialogBackend& backend, std::string_view title) {
  return show(backend, DialogKind::open, title, std::nullopt, "Audio",
              {"mp3", "wav", "flac", "ogg", "m4a", "aac", "aiff"});
}

DialogResult pick_midi_file(const DialogBackend& backend) {
  return show(backend, DialogKind::open, "Import Drum MIDI", std::nullopt, "MIDI", {"mid", "midi"});
}

DialogResult pick_project_file(const DialogBackend& backend) {
  return show(backend, DialogKind::open, "Open Tamborix Project", std::nullopt, "Tamborix Project", {"tmbx", "json"});
}

DialogResult save_project_dialog(const DialogBackend& backend, std::string_view proposed_name) {
  return show(backend, DialogKind::save, "Save Tamborix Project", proposed_name, "Tamborix Project", {"tmbx"});
}

DialogResult save_pdf_dialog(const DialogBackend& backend, std::string_view proposed_name) {
  return show(backend, DialogKind::save, "Export Vector Drum Sheet PDF", proposed_name, "PDF Document", {"pdf"});
}

DialogResult save_midi_dialog(const DialogBackend& backend, std::string_view proposed_name) {
  return show(backend, DialogKind::save, "Export General MIDI Drums", proposed_name, "MIDI File", {"mid"});
}

// The extension is passed without its dot: a display title "New Groove" with "tmbx" gives
// "New_Groove.tmbx".
std::string proposed_name(const engine::domain::SessionState& session, std::string_view extension) {
  std::string name = session.display_title();
  std::replace(name.begin(), name.end(), ' ', '_');
  name += '.';
  name += extension;
  return name;
}

// save_project() filters stems_ through this test, so a stem with another id stays out of the
// saved project.
bool is_saved_stem_name(std::string_view id) { return id == "drums" || id == "other"; }

}  // namespace app::state::files
