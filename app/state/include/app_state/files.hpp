#pragma once
// The six file dialogs the program asks the desktop for, through one
// replaceable backend, and the small rules of saving and exporting.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/domain/session.hpp"

namespace app::state::files {

enum class DialogKind : std::uint8_t { open, save };

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
  bool operator==(const FileFilter&) const = default;
};

struct DialogRequest {
  DialogKind kind = DialogKind::open;
  std::string title;
  std::optional<std::string> proposed_name;  // save dialogs only
  FileFilter filter;
  bool operator==(const DialogRequest&) const = default;
};

struct DialogResult {
  struct Chosen {
    std::string path;
  };
  struct Cancelled {};
  // No dialog could be shown; the sentence tells the user what to install.
  struct Unavailable {
    std::string reason;
  };
  std::variant<Cancelled, Chosen, Unavailable> value;
};

// Shows the dialog and blocks until the user answers. Runs on the UI thread.
using DialogBackend = std::function<DialogResult(const DialogRequest&)>;

// A backend that can show nothing, for builds and runs without a desktop's dialogs.
DialogBackend unavailable_dialogs();

DialogResult pick_audio_file(const DialogBackend& backend, std::string_view title);
DialogResult pick_midi_file(const DialogBackend& backend);
DialogResult pick_project_file(const DialogBackend& backend);
DialogResult save_project_dialog(const DialogBackend& backend, std::string_view proposed_name);
DialogResult save_pdf_dialog(const DialogBackend& backend, std::string_view proposed_name);
DialogResult save_midi_dialog(const DialogBackend& backend, std::string_view proposed_name);

// The display title with every space replaced by "_", then "." and the extension.
std::string proposed_name(const engine::domain::SessionState& session, std::string_view extension);

// Only the separated stems travel into a saved project.
bool is_saved_stem_name(std::string_view id);

}  // namespace app::state::files
