// Any bytes must give a project document or the reader's message; a document
// read must write a text that reads back to the same document and the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base_core/json.hpp"
#include "engine/domain/project.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using engine::domain::TamborixProjectDocument;
  auto value = base_core::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  auto document = TamborixProjectDocument::from_json_value(std::move(*value));
  if (!document) return 0;
  const std::string text = document->serialize();
  auto again = base_core::json::parse(text);
  if (!again) __builtin_trap();
  auto reread = TamborixProjectDocument::from_json_value(std::move(*again));
  if (!reread || reread->serialize() != text) __builtin_trap();
  return 0;
}
