/*
 * Writes a drum score as a PDF sheet or a MIDI file. Both exports produce the complete bytes
 * first, then settle the extension and publish the file, so a score that cannot be rendered leaves
 * the target untouched. On success they return the path actually written, which can differ from
 * the one asked for.
 */
#include "engine/service/export/exports.hpp"

#include "base_core/paths.hpp"
#include "base_core/text.hpp"
#include "engine/infra/bundle/publish.hpp"
#include "engrave_core/percussion/score/engrave.hpp"
#include "midi_core/export.hpp"

namespace engine::service::exporting {

namespace paths = base_core::paths;

std::string with_extension(std::string_view path, std::string_view extension) {
  // A path that already has the extension is returned as given.
  if (paths::has_extension(path, extension)) return std::string(path);
  return paths::replace_extension(path, extension);
}

std::expected<void, std::string> write_export(std::string_view path, std::span<const std::uint8_t> bytes) {
  const auto name = paths::file_name(path);
  // Refuses a path without a last component, or one whose name is not valid UTF-8, before anything
  // is published.
  if (!name || !base_core::text::is_valid_utf8(*name))
    return std::unexpected(std::string("export output must name a file"));
  return infra::bundle::publish_file_atomically(path, *name, bytes);
}

std::expected<std::string, std::string> export_pdf(const drum_score::DrumScore& score, std::string_view target) {
  auto bytes = engrave_core::percussion::score::engrave_drum_sheet(score);
  if (!bytes) return std::unexpected(base_core::text::fill("drum score export failed: {}", bytes.error()));
  std::string path = with_extension(target, "pdf");
  if (auto written = write_export(path, *bytes); !written) return std::unexpected(written.error());
  // The caller needs this path, not its own target, to find the file.
  return path;
}

std::expected<std::string, std::string> export_midi(const drum_score::DrumScore& score, std::string_view target) {
  auto bytes = midi_core::exporting::write_drum_smf(score);
  if (!bytes) return std::unexpected(bytes.error().to_string());
  std::string path = with_extension(target, "mid");
  if (auto written = write_export(path, *bytes); !written) return std::unexpected(written.error());
  return path;
}

}  // namespace engine::service::exporting
