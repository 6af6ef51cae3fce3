#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace gui_core {

enum class ErrorKind : std::uint8_t { Io, BackendUnavailable, InvalidInput };

struct Error {
  ErrorKind kind = ErrorKind::Io;
  std::string detail;
  // "io error: {}", "backend unavailable: {}", "invalid input: {}".
  std::string message() const;
};

}  // namespace gui_core
