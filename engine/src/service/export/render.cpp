/*
 * Exports the built-in demo groove as PDF and MIDI into a folder that must already exist, then
 * writes a JSON report about both and returns that report's text. The steps run in a fixed order
 * and the first failure ends the run with its own message. So report.json is written only once
 * both exports have succeeded, while a PDF or MIDI file finished before a later failure stays in
 * the folder.
 */
#include "engine/service/export/render.hpp"

#include <sys/stat.h>


#include "base_core/json.hpp"
#include "base_core/paths.hpp"
#include "base_core/text.hpp"
#include "engine/domain/demo.hpp"
#include "engine/service/export/exports.hpp"
#include "engine/version.hpp"
#include "engrave_core/percussion/score/engrave.hpp"

namespace engine::service::exporting::render {
namespace {

namespace json = base_core::json;

std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// Takes the name from the path the export returned, not from the one requested. The fallback
// covers a path without a file name and a name that is not valid UTF-8, which JSON text cannot
// carry.
std::string written_name(std::string_view path, std::string_view fallback) {
  const auto name = base_core::paths::file_name(path);
  if (name && base_core::text::is_valid_utf8(*name)) return std::string(*name);
  return std::string(fallback);
}

}  // namespace

std::expected<std::string, std::string> acceptance_smoke(std::string_view output_dir) {
  const std::string folder(output_dir);
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected(base_core::text::fill("Output directory does not exist: {}", folder));

  const drum_score::DrumScore score = domain::demo::demo_groove();
  auto pdf = export_pdf(score, join(folder, "groove.pdf"));
  if (!pdf) return std::unexpected(pdf.error());
  auto midi = export_midi(score, join(folder, "groove.mid"));
  if (!midi) return std::unexpected(midi.error());

  json::Object report;
  report.set("events", json::Value(score.events.size()));
  // The demo groove is normalised, so the sheet's own measure count is the report's.
  report.set("measures", json::Value(engrave_core::percussion::score::sheet_layout(score).measure_count));
  report.set("midi", json::Value(written_name(*midi, "groove.mid")));
  report.set("pdf", json::Value(written_name(*pdf, "groove.pdf")));
  report.set("product", json::Value("tamborix"));
  report.set("schema", json::Value("tamborix.acceptance-smoke.v1"));
  report.set("version", json::Value(kAppVersion));
  std::string text;
  json::write_value_pretty(json::Value(std::move(report)), text, "  ");

  // Borrows the characters of text, so text must not change until write_export has returned.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (auto written = write_export(join(folder, "report.json"), bytes); !written)
    return std::unexpected(written.error());
  return text;
}

}  // namespace engine::service::exporting::render
