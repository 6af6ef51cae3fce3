/*
 * Maps a stem name to its kind, ignoring ASCII case: "Piano" and "keyboard" both become Keys,
 * while a name outside the list is kept in its original spelling.
 */
#include "demix_core/stems.hpp"

#include "base_core/text.hpp"

namespace demix_core {

StemKind StemKind::from_name(std::string_view name) {
  const std::string lower = base_core::text::ascii_lower(name);
  if (lower == "vocals") return {Known::Vocals};
  if (lower == "drums") return {Known::Drums};
  if (lower == "bass") return {Known::Bass};
  if (lower == "other") return {Known::Other};
  if (lower == "guitar") return {Known::Guitar};
  if (lower == "keys" || lower == "piano" || lower == "keyboard") return {Known::Keys};
  return {std::string(name)};
}

}  // namespace demix_core
