// Program entry: the informational options and the headless acceptance
// render run on the console; everything else would open the window.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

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

int acceptance_smoke(std::span<char*> args) {
  if (args.size() != 3 || std::string_view(args[1]) != "--output-dir") {
    std::fputs("Usage: tamborix --acceptance-smoke --output-dir <existing-directory>\n", stderr);
    return 2;
  }
  auto report = engine::service::exporting::render::acceptance_smoke(args[2]);
  if (!report) {
    std::fprintf(stderr, "Tamborix acceptance smoke failed: %s\n", report.error().c_str());
    return 1;
  }
  return print(*report + "\n");
}

int run(std::span<char*> args) {
  if (!args.empty()) {
    const std::string_view first = args[0];
    if (first == "--help" && args.size() == 1) {
      return print("Tamborix\n\nUsage: tamborix [FILE | --acceptance-smoke --output-dir <directory> | --version | --help]\n");
    }
    if (first == "--version" && args.size() == 1) {
      return print("tamborix " + std::string(engine::kAppVersion) + "\n");
    }
    if (first == "--acceptance-smoke") return acceptance_smoke(args);
  }
  std::fputs("Tamborix could not start: the program window is not built yet\n", stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  return run(std::span<char*>(argv, static_cast<std::size_t>(argc)).subspan(argc > 0 ? 1 : 0));
}
