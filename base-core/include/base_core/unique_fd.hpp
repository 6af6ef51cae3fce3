#pragma once
// A POSIX file descriptor owned by one object and closed with it, and the
// one way the program opens a file it reads.

#include <expected>

namespace base_core {

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = other.release();
    }
    return *this;
  }
  ~UniqueFd() { close(); }

  int get() const { return fd_; }
  // Gives up ownership without closing.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now, for callers that check the result (0 when already closed).
  int close();

 private:
  int fd_;
};

struct OpenError {
  // The system's errno (EISDIR for a folder); 0 when the path names a pipe,
  // a device or anything else that is not a regular file.
  int error = 0;
  bool not_regular() const { return error == 0; }
};

// Opens a regular file for reading (with any further open flags, such as
// O_NOFOLLOW). The open itself never waits, so a named pipe or a device
// cannot stall the caller, and anything but a regular file is refused.
// Folders are refused with EISDIR, whatever the flags.
std::expected<UniqueFd, OpenError> open_regular_file(const char* path, int extra_flags = 0);

}  // namespace base_core
