// Program entry: the informational options and the headless acceptance
// render run on the console; everything else opens the window.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "command_line.hpp"
#include "program.hpp"
#include "engine/service/export/render.hpp"
#include "engine/version.hpp"

namespace {

// Writes the console text and flushes it: output that cannot be written (a
// full disk, a closed pipe) is an error, not a success.
int print(std::string_view text) {
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (written && std::fflush(stdout) == 0) return 0;
  const int error = errno;
  std::fprintf(stderr, "Tamborix could not write its output: %s\n",
               error != 0 ? std::strerror(error) : "standard output is not writable");
  return 1;
}

int acceptance_smoke(const std::string& dir) {
  auto report = engine::service::exporting::render::acceptance_smoke(dir);
  if (!report) {
    std::fprintf(stderr, "Tamborix acceptance smoke failed: %s\n", report.error().c_str());
    return 1;
  }
  return print(*report + "\n");
}

int run(std::span<const char* const> args) {
  const app::entry::Invocation invocation = app::entry::read_command_line(args);
  switch (invocation.mode) {
    case app::entry::Mode::help: return print(app::entry::kHelpText);
    case app::entry::Mode::version: return print("tamborix " + std::string(engine::kAppVersion) + "\n");
    case app::entry::Mode::acceptance_usage: std::fputs(app::entry::kAcceptanceUsage, stderr); return 2;
    case app::entry::Mode::acceptance_smoke: return acceptance_smoke(invocation.output_dir);
    case app::entry::Mode::window: break;
  }
  return app::entry::run_window(invocation.start_file);
}

}  // namespace

int main(int argc, char** argv) {
  return run(std::span<const char* const>(argv, static_cast<std::size_t>(argc)).subspan(argc > 0 ? 1 : 0));
}
