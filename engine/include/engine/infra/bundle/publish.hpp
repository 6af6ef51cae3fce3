#pragma once
// Atomic publication of a finished file: a reader sees the old file or the
// new one, never a half-written one, and a failure leaves the old one intact.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base_core/publish.hpp"

namespace engine::infra::bundle {

inline constexpr std::string_view kTemporaryPrefix = ".tamborix-project-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";
// A stem's temporary WAV file is ".{base}.{uuid}.{stem id}.wav.tmp".
inline constexpr std::string_view kStemTemporarySuffix = ".wav.tmp";

// Closed and removed with the object unless it was published.
using TemporaryFile = base_core::publish::ScopedTemporaryFile;

// Exclusively creates ".tamborix-project-XXXXXX.tmp", owner-only, in the
// folder, and holds it (below) until it is published or removed.
std::expected<TemporaryFile, std::string> create_temporary_file(const std::string& folder);

// Takes an exclusive lock on a temporary file just created at `path`, held
// while the descriptor or a copy of it is open: a later save's sweep leaves
// it alone. Fails when the file is no longer the one at the path.
std::expected<void, std::string> hold_temporary_file(int fd, const std::string& path);

// Removes what saves and exports that died left in the folder: regular files
// of this user, named as the writer names its temporary bundles and stems,
// that no running save holds. Failures are ignored; the next save tries again.
void remove_stale_temporaries(const std::string& folder);

// Flushes and closes the temporary file, renames it over the target and
// flushes the folder. The temporary file is gone afterwards unless it became the target.
std::expected<void, std::string> publish_temporary_file(TemporaryFile temp, const std::string& target,
                                                        std::string_view display_name);

// Writes the bytes to a new owner-only temporary file beside the target,
// flushes it, renames it over the target and flushes the folder.
std::expected<void, std::string> publish_file_atomically(std::string_view target, std::string_view display_name,
                                                         std::span<const std::uint8_t> bytes);

}  // namespace engine::infra::bundle
