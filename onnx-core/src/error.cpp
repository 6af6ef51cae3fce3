/*
 * Turns a model runtime error into one line of text by visiting its variant; an alternative
 * without a matching overload fails to compile.
 */
#include "onnx_core/error.hpp"

#include "base_core/text.hpp"

namespace onnx_core {

std::string ModelRuntimeError::fmt() const {
  using base_core::text::fill;
  struct Visitor {
    std::string operator()(const Io& e) const {
      return fill("model runtime io error: {}", e.code.message());
    }
    std::string operator()(const Unavailable& e) const {
      return fill("model runtime unavailable: {}", e.text);
    }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace onnx_core
