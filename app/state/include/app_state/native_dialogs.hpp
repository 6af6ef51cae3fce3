#pragma once
// The desktop's own open and save dialogs: the file chooser of the desktop
// portal on the session bus first, then the zenity and kdialog programs. Each
// call blocks until the user has answered. UI thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_state/files.hpp"

namespace app::state::files {

// The portal, then zenity, then kdialog; the first that can be shown answers.
DialogBackend native_dialogs();

namespace native {

DialogResult show(const DialogRequest& request);

// --- the steps, for tests

// Absent when there is no session bus, no portal on it, or the portal failed
// before the dialog was up. The service gets a bounded time to answer the
// request; the user gets as long as they like.
std::optional<DialogResult> show_portal(const DialogRequest& request);

// The argument vectors of the two programs; no shell ever reads them.
std::vector<std::string> zenity_arguments(const DialogRequest& request);
std::vector<std::string> kdialog_arguments(const DialogRequest& request);

// Runs a chooser program found on PATH and reads the chosen path from its
// standard output. Absent when the program cannot be started or failed
// without answering (an exit status other than chosen or cancelled).
std::optional<DialogResult> run_chooser(const std::vector<std::string>& arguments);

// "*.mp3 *.MP3 *.wav *.WAV": each extension in lower and upper case.
std::vector<std::string> glob_patterns(const FileFilter& filter);

// The local path of a "file://" URI, percent escapes decoded; absent for any
// other scheme, a remote host or a malformed escape.
std::optional<std::string> path_from_file_uri(std::string_view uri);

}  // namespace native
}  // namespace app::state::files
