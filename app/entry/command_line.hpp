#pragma once
// What the command line asks for. Only the first argument after the program
// name decides; the acceptance render also reads the two after it.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace app::entry {

enum class Mode : unsigned char { help, version, acceptance_smoke, acceptance_usage, window };

struct Invocation {
  Mode mode = Mode::window;
  std::string output_dir;                           // acceptance_smoke
  std::optional<std::filesystem::path> start_file;  // window: an existing regular file
};

// `args` excludes the program name. Looks at the disk only for the start file.
Invocation read_command_line(std::span<const char* const> args);

inline constexpr const char* kHelpText =
    "Tamborix\n\nUsage: tamborix [FILE | --acceptance-smoke --output-dir <directory> | --version | --help]\n";
inline constexpr const char* kAcceptanceUsage =
    "Usage: tamborix --acceptance-smoke --output-dir <existing-directory>\n";

}  // namespace app::entry
