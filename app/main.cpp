// Program entry: informational options are served on the console; the window
// run comes later.

#include <cstdio>
#include <span>
#include <string_view>

namespace {

constexpr std::string_view kVersion = "0.1.13";

int run(std::span<char*> args) {
  if (args.size() == 1) {
    const std::string_view first = args[0];
    if (first == "--help") {
      std::fputs("Tamborix\n\nUsage: tamborix [FILE | --acceptance-smoke --output-dir <directory> | --version | --help]\n",
                 stdout);
      return 0;
    }
    if (first == "--version") {
      std::printf("tamborix %.*s\n", static_cast<int>(kVersion.size()), kVersion.data());
      return 0;
    }
  }
  std::fputs("Tamborix could not start: the program window is not built yet\n", stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  return run(std::span<char*>(argv, static_cast<std::size_t>(argc)).subspan(argc > 0 ? 1 : 0));
}
