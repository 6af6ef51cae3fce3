/*
 * Shows a file dialog on a Linux desktop by trying the portal, then zenity, then kdialog, and
 * turns the outcome into a DialogResult. An empty optional means that a chooser could not do its
 * work and the next one is tried; any actual answer, a cancellation included, ends the search. The
 * two command-line choosers share one runner, which starts the program, reads the path from its
 * standard output and judges its exit status. The call blocks until the user has answered.
 */
#include "app_state/native_dialogs.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base_core/unique_fd.hpp"

extern char** environ;

namespace app::state::files {
namespace native {
namespace {

// Plain ASCII mapping, independent of the locale; other bytes, such as parts of a UTF-8 sequence,
// pass unchanged.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// A name the program would read as an option is made a plain relative path.
std::string not_an_option(std::string_view name) {
  if (name.starts_with('-')) return "./" + std::string(name);
  return std::string(name);
}

// Zenity's exit statuses, which kdialog shares for these two.
constexpr int kExitChosen = 0;
constexpr int kExitCancelled = 1;

// Reads everything the child writes; EINTR is retried.
std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return out;
    }
  }
}

// Reaps the child and returns its raw wait status, to be read with the W macros, or -1 if waiting
// failed.
int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

// Gives each extension in lower and upper case, since the patterns may be matched
// case-sensitively: "mid" becomes "*.mid" and "*.MID". An extension without letters yields a
// single pattern.
std::vector<std::string> glob_patterns(const FileFilter& filter) {
  std::vector<std::string> out;
  for (const std::string& extension : filter.extensions) {
    std::string lower = "*.";
    std::string upper = "*.";
    for (char c : extension) {
      lower += ascii_lower(c);
      upper += ascii_upper(c);
    }
    out.push_back(lower);
    if (upper != lower) out.push_back(upper);
  }
  return out;
}

std::vector<std::string> zenity_arguments(const DialogRequest& request) {
  // The "--option=value" form: a value that begins with "-" stays a value.
  std::vector<std::string> args{"zenity", "--file-selection", "--title=" + request.title};
  if (request.kind == DialogKind::save) {
    args.emplace_back("--save");
    args.emplace_back("--confirm-overwrite");
    if (request.proposed_name) args.push_back("--filename=" + *request.proposed_name);
  }
  if (!request.filter.extensions.empty()) {
    // For the MIDI import this reads "--file-filter=MIDI | *.mid *.MID *.midi *.MIDI".
    args.push_back("--file-filter=" + request.filter.name + " | " + joined(glob_patterns(request.filter)));
  }
  return args;
}

std::vector<std::string> kdialog_arguments(const DialogRequest& request) {
  std::vector<std::string> args{"kdialog", "--title=" + request.title};
  if (request.kind == DialogKind::save) {
    // kdialog's save dialog confirms an overwrite itself.
    args.emplace_back("--getsavefilename");
    // The name is a positional argument here, hence the option check. A missing name is still
    // passed as an empty argument, so that the filter keeps its place after it.
    args.push_back(not_an_option(request.proposed_name.value_or("")));
  } else {
    args.emplace_back("--getopenfilename");
    args.emplace_back("");  // no starting folder
  }
  if (!request.filter.extensions.empty()) {
    args.push_back(request.filter.name + " (" + joined(glob_patterns(request.filter)) + ")");
  }
  return args;
}

// Returns nullopt when the program could not be run or failed, and Cancelled when the user
// declined; show() moves on to the next chooser only for the former.
std::optional<DialogResult> run_chooser(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::nullopt;
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child, apart from the copy that dup2 places on
  // standard output.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  base_core::UniqueFd read_end(fds[0]);
  base_core::UniqueFd write_end(fds[1]);

  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  // The chosen path comes on standard output; the toolkit's chatter on
  // standard error is not the user's business.
  ::posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  std::vector<std::string> owned = arguments;
  std::vector<char*> argv;
  // argv points into these strings, so owned must not change or go away before the spawn.
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go before reading, or the pipe would never report
  // end of file.
  write_end.close();
  if (error != 0) return std::nullopt;

  // Read before waiting: a child blocked on a full pipe would never exit.
  std::string out = read_all(read_end.get());
  const int status = wait_for(pid);
  if (status < 0 || !WIFEXITED(status)) return std::nullopt;
  if (WEXITSTATUS(status) == kExitCancelled) return DialogResult{DialogResult::Cancelled{}};
  if (WEXITSTATUS(status) != kExitChosen) return std::nullopt;
  // Removes just the one newline the program adds, as a file name may itself end in one.
  if (out.ends_with('\n')) out.pop_back();
  if (out.empty()) return DialogResult{DialogResult::Cancelled{}};
  return DialogResult{DialogResult::Chosen{std::move(out)}};
}

std::optional<std::string> path_from_file_uri(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (uri.size() < scheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (ascii_lower(uri[i]) != scheme[i]) return std::nullopt;
  }
  std::string_view rest = uri.substr(scheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  rest = rest.substr(slash);

  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    const char l = ascii_lower(c);
    if (l >= 'a' && l <= 'f') return l - 'a' + 10;
    return -1;
  };
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // Both hex digits must exist: in "/a%4" the sign is at index 2 and 2 + 2 reaches the size 4,
    // so it is refused.
    if (i + 2 >= rest.size()) return std::nullopt;
    const int hi = hex(rest[i + 1]);
    const int lo = hex(rest[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "%2F" this is 2 * 16 + 15 = 47, a slash.
    const int byte = hi * 16 + lo;
    if (byte == 0) return std::nullopt;  // no path holds a NUL
    path += static_cast<char>(byte);
    i += 2;
  }
  return path;
}

DialogResult show(const DialogRequest& request) {
  if (auto answer = show_portal(request)) return std::move(*answer);
  if (auto answer = run_chooser(zenity_arguments(request))) return std::move(*answer);
  if (auto answer = run_chooser(kdialog_arguments(request))) return std::move(*answer);
  return unavailable_dialogs()(request);
}

}  // namespace native

DialogBackend native_dialogs() { return native::show; }

}  // namespace app::state::files
