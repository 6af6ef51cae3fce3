#pragma once
// Exporting the score as a PDF drum sheet or a General MIDI file. The engraver
// and the MIDI writer each work on their own normalised copy; both exports publish atomically, so a failed export leaves an
// existing file untouched.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "drum_score/score.hpp"

namespace engine::service::exporting {

// The path with the wanted extension: kept when it already has it (ignoring
// ASCII case), otherwise replacing the last extension or appended.
std::string with_extension(std::string_view path, std::string_view extension);

// Publishes the bytes at the path, which must name a file.
std::expected<void, std::string> write_export(std::string_view path, std::span<const std::uint8_t> bytes);

// Each returns the path actually written, or a message for the user.
std::expected<std::string, std::string> export_pdf(const drum_score::DrumScore& score, std::string_view target);
std::expected<std::string, std::string> export_midi(const drum_score::DrumScore& score, std::string_view target);

}  // namespace engine::service::exporting
