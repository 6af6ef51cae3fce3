#pragma once
// The headless acceptance render: the demo groove as PDF and MIDI plus a
// JSON report, for checking a build without a window.

#include <expected>
#include <string>
#include <string_view>

namespace engine::service::exporting::render {

// Writes groove.pdf, groove.mid and report.json into an existing folder and
// returns the report text.
std::expected<std::string, std::string> acceptance_smoke(std::string_view output_dir);

}  // namespace engine::service::exporting::render
