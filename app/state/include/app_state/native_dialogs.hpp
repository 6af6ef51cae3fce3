#pragma once
// The desktop's own open and save dialogs: the file chooser of the desktop
// portal on the session bus first, then the zenity and kdialog programs. Each
// call blocks until the user has answered. UI thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace app::state::files::native {

enum class Kind : std::uint8_t { open, save };

struct Filter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct Request {
  Kind kind = Kind::open;
  std::string title;
  std::optional<std::string> proposed_name;  // save dialogs only
  Filter filter;
};

struct Chosen {
  std::string path;
  bool operator==(const Chosen&) const = default;
};
struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};
// No dialog could be shown, or its answer was unusable; the text is for the user.
struct Unavailable {
  std::string reason;
  bool operator==(const Unavailable&) const = default;
};
using Result = std::variant<Cancelled, Chosen, Unavailable>;

// The portal, then zenity, then kdialog; the first that can be shown answers.
Result show(const Request& request);

// --- the steps, for tests

// Absent when there is no session bus, no portal on it, or the portal failed
// before the dialog was up. The service gets a bounded time to answer the
// request; the user gets as long as they like.
std::optional<Result> show_portal(const Request& request);

// The argument vectors of the two programs; no shell ever reads them.
std::vector<std::string> zenity_arguments(const Request& request);
std::vector<std::string> kdialog_arguments(const Request& request);

// Runs a chooser program found on PATH and reads the chosen path from its
// standard output. Absent when the program cannot be started or failed
// without answering (an exit status other than chosen or cancelled).
std::optional<Result> run_chooser(const std::vector<std::string>& arguments);

// "*.mp3 *.MP3 *.wav *.WAV": each extension in lower and upper case.
std::vector<std::string> glob_patterns(const Filter& filter);

// The local path of a "file://" URI, percent escapes decoded; absent for any
// other scheme, a remote host or a malformed escape.
std::optional<std::string> path_from_file_uri(std::string_view uri);

// What the user is told when no dialog could be shown.
extern const std::string_view kNoDialogReason;

}  // namespace app::state::files::native
