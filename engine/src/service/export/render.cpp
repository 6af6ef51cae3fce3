#include "engine/service/export/render.hpp"

#include <sys/stat.h>

#include <cmath>

#include "drum_score/json.hpp"
#include "drum_score/num.hpp"
#include "drum_score/text.hpp"
#include "engine/domain/demo.hpp"
#include "engine/infra/paths.hpp"
#include "engine/service/export/exports.hpp"
#include "engine/version.hpp"

namespace engine::service::exporting::render {
namespace {

namespace json = drum_score::json;
namespace num = drum_score::num;

std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

std::uint64_t measure_count(const drum_score::DrumScore& score) {
  const double bar_ms = std::max(drum_score::bar_duration(score).second, 1.0);
  const double duration = static_cast<double>(std::max<std::uint64_t>(score.durationMs, 1));
  return std::max<std::uint64_t>(num::saturating_cast<std::uint64_t>(std::ceil(duration / bar_ms)), 1);
}

std::string written_name(std::string_view path, std::string_view fallback) {
  const auto name = infra::paths::file_name(path);
  if (name && drum_score::text::is_valid_utf8(*name)) return std::string(*name);
  return std::string(fallback);
}

}  // namespace

std::expected<std::string, std::string> acceptance_smoke(std::string_view output_dir) {
  const std::string folder(output_dir);
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected(drum_score::text::fill("Output directory does not exist: {}", folder));

  const drum_score::DrumScore score = domain::demo::demo_groove();
  auto pdf = export_pdf(score, join(folder, "groove.pdf"));
  if (!pdf) return std::unexpected(pdf.error());
  auto midi = export_midi(score, join(folder, "groove.mid"));
  if (!midi) return std::unexpected(midi.error());

  json::Object report;
  report.set("events", json::Value(score.events.size()));
  report.set("measures", json::Value(measure_count(score)));
  report.set("midi", json::Value(written_name(*midi, "groove.mid")));
  report.set("pdf", json::Value(written_name(*pdf, "groove.pdf")));
  report.set("product", json::Value("tamborix"));
  report.set("schema", json::Value("tamborix.acceptance-smoke.v1"));
  report.set("version", json::Value(kAppVersion));
  std::string text;
  json::write_value_pretty(json::Value(std::move(report)), text, "  ");

  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (auto written = write_export(join(folder, "report.json"), bytes); !written)
    return std::unexpected(written.error());
  return text;
}

}  // namespace engine::service::exporting::render
