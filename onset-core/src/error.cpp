/*
 * Builds two kinds of onset error and renders them as text; the kind decides which fields are
 * meaningful, since either factory leaves the fields of the other empty or zero.
 */
#include "onset_core/error.hpp"

#include "base_core/text.hpp"

namespace onset_core {

OnsetError OnsetError::invalid_input(std::string text) { return OnsetError{Kind::InvalidInput, std::move(text), {}, 0}; }

OnsetError OnsetError::allocation_failed(std::string_view what, std::uint64_t bytes) {
  return OnsetError{Kind::AllocationFailed, {}, what, bytes};
}

std::string OnsetError::to_string() const {
  if (kind == Kind::AllocationFailed)
    return base_core::text::fill("audio allocation failed for {} ({} bytes requested)", what, bytes);
  return base_core::text::fill("invalid input: {}", text);
}

}  // namespace onset_core
