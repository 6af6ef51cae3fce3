#pragma once
// Hands a file to the user's desktop: reveal it selected in the file manager
// (over the session bus through `gdbus`, falling back to opening its folder
// with `xdg-open`) or open it with the default handler. Nothing here blocks the
// caller on the desktop: a reveal runs on a thread of its own, and an open
// waits only until the child process has been started.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace update_kit::desktop {

enum class DeliveryAction : std::uint8_t { Open = 0, Reveal = 1 };

// "open" or "reveal".
std::string_view action_word(DeliveryAction action);

struct DeliveryRequest {
  std::filesystem::path path;  // canonical
  DeliveryAction action = DeliveryAction::Open;
};

// An I/O failure with its display text.
struct IoError {
  std::error_code code;
  std::string message;

  static IoError from_errno(int error);
  static IoError invalid_input(std::string message);
  static IoError other(std::string message);
};

struct DeliveryError {
  struct PathMissing {
    std::filesystem::path path;
  };
  struct NotAFile {
    std::filesystem::path path;
  };
  struct ResolveFailed {
    std::filesystem::path path;
    IoError error;
  };
  struct CommandFailed {
    std::filesystem::path path;
    IoError error;
    DeliveryAction action;
  };
  std::variant<PathMissing, NotAFile, ResolveFailed, CommandFailed> kind;

  // The text shown to the user.
  std::string fmt() const;
};

// A program found on the search path and its arguments (raw bytes).
struct Command {
  std::string program;
  std::vector<std::string> args;
};

// Thread names (the kernel keeps at most 15 bytes).
inline constexpr std::string_view kRevealThreadName = "desktop-reveal";
inline constexpr std::string_view kOpenerThreadName = "desktop-opener";

// Starts the work for a request whose path has passed the checks.
std::expected<void, IoError> reveal_file(DeliveryRequest request);
std::expected<std::filesystem::path, IoError> parent_dir(const DeliveryRequest& request);
// `xdg-open` with the file (Open) or its folder (Reveal).
std::expected<Command, IoError> open_with_xdg_open(const DeliveryRequest& request);
// Runs the command from a thread of its own; returns once it has started or failed to.
std::expected<void, IoError> start_opener(Command command);
// "file://" and the path's bytes, all but [A-Za-z0-9-./_~] percent-encoded.
std::string file_uri(const std::filesystem::path& path);

// One-slot channel from an opener thread back to its caller.
class OpenerReply;
void reveal_thread(DeliveryRequest request);
void opener_thread(Command command, OpenerReply reply);

class OpenerReply {
 public:
  struct Slot;
  explicit OpenerReply(std::shared_ptr<Slot> slot);
  OpenerReply(OpenerReply&&) noexcept;
  OpenerReply& operator=(OpenerReply&&) = delete;
  OpenerReply(const OpenerReply&) = delete;
  ~OpenerReply();  // closes the channel
  void send(std::expected<void, IoError> result);

 private:
  std::shared_ptr<Slot> slot_;
};

}  // namespace update_kit::desktop
