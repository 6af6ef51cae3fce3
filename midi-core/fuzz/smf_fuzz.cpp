// Any bytes must give an import or an error text: no crash, hang or huge allocation.
#include <cstddef>
#include <cstdint>
#include <span>

#include "midi_core/import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto result = midi_core::parse::import_smf(std::span<const std::uint8_t>(data, size));
  if (result) {
    // Every note the import hands on is well-formed.
    for (const auto& track : result->tracks) {
      for (const auto& note : track.notes) {
        if (!(note.duration_seconds >= 0.0) || note.key > 127 || note.velocity == 0 || note.velocity > 127)
          __builtin_trap();
      }
    }
    if (result->bars.size() > midi_core::grid::kMaxBars) __builtin_trap();
  }
  return 0;
}
