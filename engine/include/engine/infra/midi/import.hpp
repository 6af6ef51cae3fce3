#pragma once
// A Standard MIDI File's drum notes as an editable drum score.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "drum_score/score.hpp"
#include "midi_core/export.hpp"

namespace engine::infra::midi {

// Channel-10 notes when the file has any, else every channel's; keys that are
// no kit piece are skipped. Hit ids "midi-{record}-{note}" stay stable for the
// same file.
std::expected<drum_score::DrumScore, midi_core::MidiDrumError> midi_to_score(std::span<const std::uint8_t> bytes,
                                                                            std::string title);

// Reads and converts the file; the error is a sentence for the user.
std::expected<drum_score::DrumScore, std::string> import_midi_file(const std::filesystem::path& path);

}  // namespace engine::infra::midi
