// Program entry: the informational options and the headless acceptance
// render run on the console; everything else would open the window.

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "engine/service/export/render.hpp"
#include "engine/version.hpp"

namespace {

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
  std::fwrite(report->data(), 1, report->size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

int run(std::span<char*> args) {
  if (!args.empty()) {
    const std::string_view first = args[0];
    if (first == "--help" && args.size() == 1) {
      std::fputs("Tamborix\n\nUsage: tamborix [FILE | --acceptance-smoke --output-dir <directory> | --version | --help]\n",
                 stdout);
      return 0;
    }
    if (first == "--version" && args.size() == 1) {
      const std::string line = "tamborix " + std::string(engine::kAppVersion) + "\n";
      std::fputs(line.c_str(), stdout);
      return 0;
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
