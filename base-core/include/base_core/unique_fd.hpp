#pragma once
// A POSIX file descriptor owned by one object and closed with it.

namespace base_core {

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { close(); }

  int get() const { return fd_; }
  // Closes now, for callers that check the result (0 when already closed).
  int close();

 private:
  int fd_;
};

}  // namespace base_core
