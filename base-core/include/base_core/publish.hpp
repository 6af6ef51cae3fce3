#pragma once
// Atomic publication of a finished file: it is written to a temporary file in
// the target's folder, flushed and renamed over the target, so a reader sees
// the old file or the new one and a failure leaves the old one intact.

#include <expected>
#include <string>
#include <string_view>

#include "base_core/text.hpp"
#include "base_core/unique_fd.hpp"

namespace base_core::publish {

// The system's text for an errno value (base_core::text's).
using text::system_text;

struct TemporaryFile {
  std::string path;
  int fd = -1;  // the caller closes it
};

// Exclusively creates prefix + six random characters + suffix in the folder,
// owner-only and close-on-exec.
std::expected<TemporaryFile, std::string> create_temporary_file(const std::string& folder, std::string_view prefix,
                                                                std::string_view suffix);

struct CommitError {
  bool at_rename = false;  // the flush succeeded and the rename failed
  std::string text;        // the system's error text
};

// Flushes and closes the temporary file and renames it over the target. The
// temporary file is gone afterwards unless it became the target.
std::expected<void, CommitError> commit_temporary_file(TemporaryFile temp, const std::string& target);

// A temporary file that its own guard closes and removes, on every way out of
// its owner (exceptions included), unless it was committed into place.
class ScopedTemporaryFile {
 public:
  static std::expected<ScopedTemporaryFile, std::string> create(const std::string& folder, std::string_view prefix,
                                                                std::string_view suffix);
  ScopedTemporaryFile(ScopedTemporaryFile&& other) noexcept;
  ScopedTemporaryFile& operator=(ScopedTemporaryFile&&) = delete;
  ScopedTemporaryFile(const ScopedTemporaryFile&) = delete;
  ScopedTemporaryFile& operator=(const ScopedTemporaryFile&) = delete;
  ~ScopedTemporaryFile();

  const std::string& path() const { return path_; }
  int fd() const { return fd_.get(); }
  // As commit_temporary_file; the file is gone afterwards unless it became the target.
  std::expected<void, CommitError> commit(const std::string& target) &&;

 private:
  ScopedTemporaryFile(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  std::string path_;  // empty once committed or moved from
  UniqueFd fd_;
};

// Flushes the folder that holds the target, so that a rename into it is durable.
std::expected<void, std::string> sync_parent_folder(const std::string& target);

}  // namespace base_core::publish
