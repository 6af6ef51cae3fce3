#include "demix_core/stems.hpp"

namespace demix_core {

StemKind StemKind::from_name(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "vocals") return {Known::Vocals};
  if (lower == "drums") return {Known::Drums};
  if (lower == "bass") return {Known::Bass};
  if (lower == "other") return {Known::Other};
  if (lower == "guitar") return {Known::Guitar};
  if (lower == "keys" || lower == "piano" || lower == "keyboard") return {Known::Keys};
  return {std::string(name)};
}

}  // namespace demix_core
