#include "command_line.hpp"

#include <string_view>

#include "base_core/paths.hpp"

namespace app::entry {

Invocation read_command_line(std::span<const char* const> args) {
  Invocation run;
  if (args.empty()) return run;
  const std::string_view first = args[0];
  // Followed by anything, the two options are ordinary arguments, and as
  // such begin with "-" and name no file.
  if (first == "--help" && args.size() == 1) return {Mode::help, {}, {}};
  if (first == "--version" && args.size() == 1) return {Mode::version, {}, {}};
  if (first == "--acceptance-smoke") {
    if (args.size() != 3 || std::string_view(args[1]) != "--output-dir") return {Mode::acceptance_usage, {}, {}};
    return {Mode::acceptance_smoke, args[2], {}};
  }
  // An invalid byte reads as U+FFFD, so only an argument whose first byte is
  // "-" begins with "-".
  if (first.empty() || first.starts_with('-')) return run;
  const std::filesystem::path path(first);
  if (base_core::paths::is_file(path)) run.start_file = path;
  return run;
}

}  // namespace app::entry
