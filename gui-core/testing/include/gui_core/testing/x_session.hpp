#pragma once
// Window tests on an X server of their own: each test starts a fresh Xvfb on
// a free display (and openbox managing it when asked), so that no test meets
// another's windows, clipboard, drags or window manager, and tears both down
// again. Everything waits for conditions with a deadline, never for a fixed
// time. While a session lives, DISPLAY and XAUTHORITY point at its server,
// so the programs a test starts (the program under test, xdotool, xprop,
// import) reach it; a display that xvfb-run set is ignored meanwhile.
// Programs started here end when the test process does.

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace gui_core::testing {

namespace fs = std::filesystem;

// Seconds: the machine may be slow and shared.
inline constexpr double kWait = 20.0;

inline bool have(const char* tool) {
  const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// The first of `tools` that is not installed.
inline std::optional<std::string> missing(std::initializer_list<const char*> tools) {
  for (const char* t : tools) {
    if (!have(t)) return std::string(t);
  }
  return std::nullopt;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Polls until `ok` holds or `seconds` have passed; the last look decides.
inline bool eventually(const std::function<bool()>& ok, double seconds = kWait) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ok();
}

inline std::size_t count_in(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// Waits until `log` holds `needle` at least `times` times.
inline bool wait_for(const fs::path& log, const std::string& needle, double seconds = kWait, std::size_t times = 1) {
  return eventually([&] { return count_in(read_file(log), needle) >= times; }, seconds);
}

// Waits until `needle` appears `more` times beyond the times it appears now:
// with a program's line per frame, frames drawn after what the test just did.
inline bool wait_for_more(const fs::path& log, const std::string& needle, std::size_t more, double seconds = kWait) {
  return wait_for(log, needle, seconds, count_in(read_file(log), needle) + more);
}

// The standard output of a shell command.
inline std::string run(const std::string& cmd) {
  std::string out;
  FILE* f = ::popen(cmd.c_str(), "r");
  if (f == nullptr) return out;
  std::array<char, 256> buf{};
  while (std::fgets(buf.data(), static_cast<int>(buf.size()), f) != nullptr) out += buf.data();
  ::pclose(f);
  return out;
}

// A grey-level statistic ("mean", "standard_deviation") of a crop of a
// screenshot; -1 when ImageMagick gives nothing.
inline double measure(const fs::path& png, const std::string& crop, const char* what) {
  const std::string out =
      run("convert '" + png.string() + "' " + crop + " -colorspace Gray -format '%[fx:" + what + "]' info:");
  return out.empty() ? -1.0 : std::strtod(out.c_str(), nullptr);
}

// Starts `args` with standard output discarded and standard error in `log`
// (both in `log` when `log_output`); -1 when it could not start. The log is
// empty when this returns, so that a wait for a line never reads an earlier
// run's.
inline pid_t spawn(std::vector<std::string> args, const fs::path& log, bool log_output = false) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int out = log_output ? err : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Closed by a successful exec; an error number comes through it otherwise.
  std::array<int, 2> exec_status{-1, -1};
  const bool piped = ::pipe2(exec_status.data(), O_CLOEXEC) == 0;
  auto close_logs = [&] {
    if (out >= 0 && out != err) ::close(out);
    if (err >= 0) ::close(err);
  };
  if (err < 0 || out < 0 || !piped) {
    close_logs();
    if (piped) {
      ::close(exec_status[0]);
      ::close(exec_status[1]);
    }
    return -1;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child: only calls that are safe after fork.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execvp(argv[0], argv.data());
    const int e = errno;
    (void)!::write(exec_status[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(exec_status[1]);
  close_logs();
  int e = 0;
  const bool exec_failed = pid > 0 && ::read(exec_status[0], &e, sizeof e) == static_cast<ssize_t>(sizeof e);
  ::close(exec_status[0]);
  if (exec_failed) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return pid;
}

// The wait status of `pid` once it has ended, if it ends within `seconds`.
inline std::optional<int> wait_exit(pid_t pid, double seconds = kWait) {
  int status = 0;
  bool ended = false;
  eventually([&] { return ended = ended || ::waitpid(pid, &status, WNOHANG) == pid; }, seconds);
  return ended ? std::optional(status) : std::nullopt;
}

// Asks `pid` to end, kills it when it does not, and waits until it is gone.
inline void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  if (wait_exit(pid, 10.0)) return;
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// For tests that open windows in their own process: SDL unloads the GL
// driver when it quits, and what the driver still holds then looks leaked to
// LeakSanitizer. Keeps the loaded GL drivers in memory until the process ends;
// call it while a window is open.
inline void keep_gl_driver_loaded() {
  std::vector<std::string> drivers;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name.ends_with("_dri.so") || name.find("/libgallium") != std::string_view::npos) {
          static_cast<std::vector<std::string>*>(out)->emplace_back(name);
        }
        return 0;
      },
      &drivers);
  for (const auto& d : drivers) ::dlopen(d.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

class XSession {
 public:
  struct Options {
    bool window_manager = false;
    std::string screen = "1600x1000x24";
  };

  // The first missing tool of those a session needs and of `also`; a test
  // skips when there is one.
  static std::optional<std::string> missing_tools(bool window_manager, std::initializer_list<const char*> also = {}) {
    if (auto m = missing({"Xvfb", "xprop"})) return m;
    if (window_manager) {
      if (auto m = missing({"openbox"})) return m;
    }
    return missing(also);
  }

  XSession() : XSession(Options{}) {}
  explicit XSession(Options options) {
    char dir[] = "/tmp/gui-core-x-XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
      error_ = "no folder for the session";
      return;
    }
    dir_ = dir;
    if (!start_server(options.screen)) return;
    if (options.window_manager && !start_window_manager()) return;
    ready_ = true;
  }

  ~XSession() {
    stop(window_manager_);
    stop(server_);
    if (env_set_) {
      restore("DISPLAY", old_display_);
      restore("XAUTHORITY", old_authority_);
    }
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool ready() const { return ready_; }
  // Why the session is not ready, with the server's or window manager's log.
  const std::string& error() const { return error_; }
  const std::string& display() const { return display_; }
  const fs::path& folder() const { return dir_; }

 private:
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  static std::optional<std::string> get(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
  }

  // A cookie for any display number, for the server and its clients alike:
  // nobody else on the machine can connect to a test's server.
  bool write_authority(const fs::path& file) {
    std::random_device random;
    std::string cookie;
    for (int i = 0; i < 16; ++i) cookie.push_back(static_cast<char>(random() & 0xFF));
    auto field = [](std::string_view bytes) {
      std::string f;
      f.push_back(static_cast<char>((bytes.size() >> 8) & 0xFF));
      f.push_back(static_cast<char>(bytes.size() & 0xFF));
      f.append(bytes);
      return f;
    };
    // Family "wild" (0xFFFF) with an empty address and display number.
    const std::string entry =
        std::string("\xFF\xFF", 2) + field("") + field("") + field("MIT-MAGIC-COOKIE-1") + field(cookie);
    std::ofstream out(file, std::ios::binary);
    out << entry;
    out.close();
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    return static_cast<bool>(out);
  }

  bool start_server(const std::string& screen) {
    const fs::path authority = dir_ / "Xauthority";
    if (!write_authority(authority)) {
      error_ = "cannot write " + authority.string();
      return false;
    }
    // Xvfb picks a free display itself and writes its number on the pipe
    // once it listens.
    std::array<int, 2> pipe_fds{};
    if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) {
      error_ = "no pipe for the display number";
      return false;
    }
    const int inherited = ::dup(pipe_fds[1]);  // without close-on-exec, for the server
    ::close(pipe_fds[1]);
    const fs::path log = dir_ / "Xvfb.log";
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(inherited), "-screen", "0", screen, "-nolisten", "tcp",
                     "-noreset", "-auth", authority.string()},
                    log);
    ::close(inherited);
    const std::optional<std::string> number = read_line(pipe_fds[0]);
    ::close(pipe_fds[0]);
    if (server_ <= 0 || !number) {
      error_ = "Xvfb did not start:\n" + read_file(log);
      return false;
    }
    display_ = ":" + *number;
    old_display_ = get("DISPLAY");
    old_authority_ = get("XAUTHORITY");
    env_set_ = true;
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("XAUTHORITY", authority.c_str(), 1);
    if (!eventually([] { return std::system("xprop -root >/dev/null 2>&1") == 0; })) {
      error_ = "Xvfb on " + display_ + " accepts no connections:\n" + read_file(log);
      return false;
    }
    return true;
  }

  // The display number, up to its line break, unless the server ends first.
  std::optional<std::string> read_line(int fd) const {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWait);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(fd, &c, 1) != 1) return std::nullopt;  // the server ended
      if (c == '\n') return text.empty() ? std::nullopt : std::optional(text);
      text.push_back(c);
    }
    return std::nullopt;
  }

  // Managing the root: the window manager's check window is announced on it
  // and carries its name.
  static bool window_manager_runs() {
    const std::string check = run("xprop -root -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null");
    const auto at = check.find("window id # ");
    if (at == std::string::npos) return false;
    const std::string id = check.substr(at + 12, check.find_first_of(" \n", at + 12) - (at + 12));
    return run("xprop -id " + id + " -notype _NET_WM_NAME 2>/dev/null").find(" = \"") != std::string::npos;
  }

  bool start_window_manager() {
    // The packaged configuration, not the user's own (Alt+F4 closes, new
    // windows get the focus).
    std::vector<std::string> args{"openbox", "--sm-disable"};
    if (fs::exists("/etc/xdg/openbox/rc.xml")) args.insert(args.end(), {"--config-file", "/etc/xdg/openbox/rc.xml"});
    const fs::path log = dir_ / "openbox.log";
    window_manager_ = spawn(args, log, true);
    if (window_manager_ <= 0 || !eventually(window_manager_runs)) {
      error_ = "openbox did not start on " + display_ + ":\n" + read_file(log);
      return false;
    }
    return true;
  }

  fs::path dir_;
  std::string display_;
  std::optional<std::string> old_display_;
  std::optional<std::string> old_authority_;
  pid_t server_ = -1;
  pid_t window_manager_ = -1;
  bool env_set_ = false;
  bool ready_ = false;
  std::string error_;
};

}  // namespace gui_core::testing
