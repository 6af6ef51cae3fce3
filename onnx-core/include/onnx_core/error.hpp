#pragma once
// The error of runtime binding and model loading.

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace onnx_core {

class ModelRuntimeError {
 public:
  // An operating-system I/O failure.
  struct Io {
    std::error_code code;
    bool operator==(const Io&) const = default;
  };
  struct Unavailable {
    std::string text;
    bool operator==(const Unavailable&) const = default;
  };

  // Same order as the alternatives of `value`.
  enum class Kind : std::uint8_t { Io, Unavailable };

  using Value = std::variant<Io, Unavailable>;

  explicit ModelRuntimeError(Value v) : value(std::move(v)) {}

  static ModelRuntimeError io(std::error_code code) { return ModelRuntimeError(Io{code}); }
  static ModelRuntimeError unavailable(std::string text) {
    return ModelRuntimeError(Unavailable{std::move(text)});
  }

  Kind kind() const { return static_cast<Kind>(value.index()); }
  // Shown text, e.g. "model runtime unavailable: ONNX Runtime binary was not found. ...".
  std::string fmt() const;
  bool operator==(const ModelRuntimeError&) const = default;

  Value value;
};

}  // namespace onnx_core
