/*
 * Shows a delivered file in the desktop's file manager or opens it, through external programs
 * started without a shell. reveal_file() is the entry: an Open request goes to start_opener(),
 * which waits until its worker reports whether the program could be started, while a Reveal
 * request runs in a detached thread and returns at once. The reveal thread asks the file manager
 * over D-Bus and falls back to xdg-open on the folder. Worker and starter share an
 * OpenerReply::Slot, guarded by its mutex, which either carries a result or is marked closed.
 */
#include "update_kit/desktop/delivery.hpp"

#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "base_core/paths.hpp"
#include "base_core/text.hpp"

extern char** environ;

namespace update_kit::desktop {
namespace {

namespace fs = std::filesystem;

// Linux thread names hold 16 bytes with the terminating zero, so 15 are usable; a longer name
// would be rejected when it is set.
static_assert(kRevealThreadName.size() <= 15 && kOpenerThreadName.size() <= 15);

void name_this_thread(std::string_view name) {
  const std::string text(name.substr(0, 15));
  ::pthread_setname_np(::pthread_self(), text.c_str());
}

// Spawns the program (searched on PATH) with the standard streams inherited;
// no shell is involved, so the arguments reach it exactly as given.
std::expected<pid_t, IoError> spawn(const Command& command) {
  // argv holds raw pointers into the local copies program and args, so both must stay unchanged
  // until the spawn call returns. The closing null marks the end of the list.
  std::vector<char*> argv;
  std::string program = command.program;
  std::vector<std::string> args = command.args;
  argv.push_back(program.data());
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  // posix_spawnp returns its error code directly, so errno is not consulted.
  if (error != 0) return std::unexpected(IoError::from_errno(error));
  return pid;
}

// Waits for the child so that it is not left unreaped; its status is returned.
int wait_for(pid_t pid) {
  // Returns the raw wait status, to be read with WIFEXITED and its relatives, or -1 when waiting
  // itself failed. A wait interrupted by a signal is repeated.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

std::string_view action_word(DeliveryAction action) { return action == DeliveryAction::Reveal ? "reveal" : "open"; }

IoError IoError::from_errno(int error) {
  return IoError{std::error_code(error, std::system_category()), std::system_category().message(error)};
}
IoError IoError::invalid_input(std::string message) {
  return IoError{std::make_error_code(std::errc::invalid_argument), std::move(message)};
}
IoError IoError::other(std::string message) {
  return IoError{std::make_error_code(std::errc::io_error), std::move(message)};
}

// Picks the wording by the alternative held in kind. A failed command also names its action, as in
// "could not reveal desktop delivery /a/b: " followed by the system's text.
std::string DeliveryError::fmt() const {
  using base_core::paths::display;
  using base_core::text::fill;
  struct Visitor {
    std::string operator()(const PathMissing& e) const {
      return fill("desktop delivery path does not exist: {}", display(e.path));
    }
    std::string operator()(const NotAFile& e) const {
      return fill("desktop delivery path is not a file: {}", display(e.path));
    }
    std::string operator()(const ResolveFailed& e) const {
      return fill("could not resolve desktop delivery path {}: {}", display(e.path), e.error.message);
    }
    std::string operator()(const CommandFailed& e) const {
      return fill("could not {} desktop delivery {}: {}", action_word(e.action), display(e.path), e.error.message);
    }
  };
  return std::visit(Visitor{}, kind);
}

std::string file_uri(const fs::path& path) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char c : path.native()) {
    // Where char is signed, a byte such as 0xC3 is negative and would index outside kHex after the
    // shift. As unsigned it gives 12 and 3, so "%C3".
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                       b == '.' || b == '/' || b == '_' || b == '~';
    if (plain) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15U]);
    }
  }
  return out;
}

std::expected<fs::path, IoError> parent_dir(const DeliveryRequest& request) {
  auto parent = base_core::paths::parent(request.path);
  if (!parent || parent->empty()) return std::unexpected(IoError::invalid_input("file has no parent directory"));
  return *parent;
}

namespace {

// Only absolute paths reach the desktop's commands: a relative one could
// begin with "-" and be read as an option.
std::expected<void, IoError> check_absolute(const DeliveryRequest& request) {
  if (!request.path.is_absolute()) return std::unexpected(IoError::invalid_input("desktop delivery path is not absolute"));
  return {};
}

}  // namespace

// xdg-open has no way to select a file within a folder, so a Reveal opens the parent folder, while
// an Open passes the file itself.
std::expected<Command, IoError> open_with_xdg_open(const DeliveryRequest& request) {
  if (auto absolute = check_absolute(request); !absolute) return std::unexpected(std::move(absolute.error()));
  if (request.action == DeliveryAction::Reveal) {
    auto parent = parent_dir(request);
    if (!parent) return std::unexpected(std::move(parent.error()));
    return Command{"xdg-open", {parent->native()}};
  }
  return Command{"xdg-open", {request.path.native()}};
}

// The first result sent stays in message. closed means that the sender is gone, so a waiter must
// not expect anything further.
struct OpenerReply::Slot {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::expected<void, IoError>> message;
  bool closed = false;
};

OpenerReply::OpenerReply(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
// Moving empties the other reply, so its destructor returns early. Otherwise handing the reply to
// the thread would close the slot before the worker had spoken.
OpenerReply::OpenerReply(OpenerReply&& other) noexcept : slot_(std::move(other.slot_)) {}
// Closing on destruction wakes a waiter even if the worker left without sending, for instance
// through an exception.
OpenerReply::~OpenerReply() {
  if (!slot_) return;
  const std::lock_guard lock(slot_->mutex);
  slot_->closed = true;
  slot_->changed.notify_all();
}
void OpenerReply::send(std::expected<void, IoError> result) {
  if (!slot_) return;
  const std::lock_guard lock(slot_->mutex);
  if (!slot_->message && !slot_->closed) slot_->message = std::move(result);
  slot_->changed.notify_all();
}

void opener_thread(Command command, OpenerReply reply) {
  name_this_thread(kOpenerThreadName);
  try {
    auto pid = spawn(command);
    if (!pid) {
      reply.send(std::unexpected(std::move(pid.error())));
      return;
    }
    // The answer goes out as soon as the program has started, so the caller does not wait for it
    // to finish. This thread stays to reap the child, and a later exit status is not reported.
    reply.send({});
    wait_for(*pid);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tamborix: desktop opener failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "tamborix: desktop opener failed\n");
  }
}

std::expected<void, IoError> start_opener(Command command) {
  auto slot = std::make_shared<OpenerReply::Slot>();
  try {
    // The detached worker can outlive this call; its reply shares ownership of the slot, which
    // therefore remains valid for both sides.
    std::thread(opener_thread, std::move(command), OpenerReply(slot)).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(IoError{e.code(), e.code().message()});
  }
  std::unique_lock lock(slot->mutex);
  // The predicate is tested before sleeping, so an answer sent before the wait began is not
  // missed, and a spurious wakeup just waits again.
  slot->changed.wait(lock, [&] { return slot->message.has_value() || slot->closed; });
  if (slot->message) return std::move(*slot->message);
  return std::unexpected(IoError::other("path opener worker exited"));
}

void reveal_thread(DeliveryRequest request) {
  name_this_thread(kRevealThreadName);
  try {
    const Command show{"gdbus",
                       {"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                        "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                        "['" + file_uri(request.path) + "']", ""}};
    if (auto pid = spawn(show)) {
      const int status = wait_for(*pid);
      // Counts as shown only if gdbus exited normally with 0. A failed wait, a signal or another
      // exit code leads to the fallback.
      if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    }
    // No file manager answered: open the folder instead; best effort.
    if (auto fallback = open_with_xdg_open(request)) (void)start_opener(std::move(*fallback));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tamborix: desktop reveal failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "tamborix: desktop reveal failed\n");
  }
}

std::expected<void, IoError> reveal_file(DeliveryRequest request) {
  if (auto absolute = check_absolute(request); !absolute) return std::unexpected(std::move(absolute.error()));
  if (request.action == DeliveryAction::Open) {
    auto command = open_with_xdg_open(request);
    if (!command) return std::unexpected(std::move(command.error()));
    return start_opener(std::move(*command));
  }
  // The fallback needs a parent folder, so its absence is reported here, while the caller can
  // still receive an error. After the thread starts, failures no longer reach the caller.
  if (auto parent = parent_dir(request); !parent) return std::unexpected(std::move(parent.error()));
  try {
    std::thread(reveal_thread, std::move(request)).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(IoError{e.code(), e.code().message()});
  }
  return {};
}

}  // namespace update_kit::desktop
