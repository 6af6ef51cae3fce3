#pragma once
// Wall time of a command-line tool, for setting this program's in-process
// work beside it. The command's time includes starting its process (and the
// shell), which work done in process never pays; the same command on a file
// of a frame or two measures that start-up, which is then subtracted.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Median wall time in seconds over `runs` runs; none when a run fails.
inline std::optional<double> median_command_seconds(const std::string& command, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return std::nullopt;
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

struct CommandTime {
  double whole = 0.0;    // on the real file
  double startup = 0.0;  // on the tiny file
  // What is left for the work itself (never below a microsecond, so ratios stay finite).
  double work() const { return std::max(whole - startup, 1e-6); }
};

// `command` with "{}" replaced by each file in turn.
inline std::optional<CommandTime> command_time(const std::string& command, const std::string& file,
                                               const std::string& tiny_file, int runs) {
  const auto with = [&](const std::string& path) {
    std::string c = command;
    c.replace(c.find("{}"), 2, path);
    return c;
  };
  const auto whole = median_command_seconds(with(file), runs);
  const auto startup = median_command_seconds(with(tiny_file), runs);
  if (!whole || !startup) return std::nullopt;
  return CommandTime{*whole, *startup};
}

// This benchmark program run again as a command with the given arguments,
// so that its own work is timed as a whole process beside another tool's.
inline std::string self_command(const std::string& arguments) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return "'" + self.string() + "' " + arguments;
}

}  // namespace bench
