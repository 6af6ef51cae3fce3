/*
 * Turns session and job state into the short texts of the status bar, and a worker's free-form
 * progress text into a numbered stage. The stage is found by searching the lowercased text for key
 * words, with window counts parsed out of it when present. The status line puts a running job's
 * text first, then the ready message when there is no score, then a summary of the score. Its
 * detail part is built separately and shows in all three cases.
 */
#include "app_state/status.hpp"

#include "project_rules.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base_core/num.hpp"
#include "base_core/text.hpp"
#include "drum_score/quantize.hpp"

namespace app::state {
namespace {

namespace num = base_core::num;
namespace text = base_core::text;

constexpr std::string_view kReadyChinese = "就绪 · 打开音频文件或 .tmbx 工程 — 全程本地离线";
constexpr std::string_view kReadyEnglish = "Ready · Open audio file or .tmbx project — 100% offline";


bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// An unsigned 32-bit number with an optional leading "+", nothing else.
std::optional<std::uint32_t> parse_count(std::string_view text) {
  // std::from_chars takes no leading plus, so it is removed first: "+12" gives 12, while "+" alone
  // leaves nothing and fails below.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// "… window 3 of 12 …" gives (3, 12); anything unreadable (0, 0).
std::pair<std::uint32_t, std::uint32_t> window_numbers(std::string_view text) {
  const std::size_t at = text.find("window ");
  // The caller has already found "window " in the text, so the search succeeds; 7 is its length.
  std::string_view rest = text.substr(at + 7);
  const std::size_t of = rest.find(" of ");
  if (of == std::string_view::npos) return {0, 0};
  const auto index = parse_count(base_core::text::trim(rest.substr(0, of)));
  std::string_view after = rest.substr(of + 4);
  std::size_t end = 0;
  while (end < after.size() && !is_space(after[end])) ++end;
  // The count runs to the next white space and must be all digits: "12 done" gives 12, but "12,
  // done" fails and both numbers become 0.
  const auto count = parse_count(after.substr(0, end));
  if (!index || !count) return {0, 0};
  return {*index, *count};
}

std::string format_fixed(double value, int decimals) {
  char buffer[64];
  // printf rounds an exact half to the even neighbour: 120.5 gives 120.
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

}  // namespace

// The first match wins, so the order of the tests matters: "Separating window 3 of 12" must reach
// the window test before "separat" to give stage 2 with 3 and 12.
StageInfo progress_stage(std::string_view text, float fraction) {
  const std::string lower = ascii_lower(text);
  if (contains(lower, "decoding")) return {0};
  if (contains(lower, "verifying") || contains(lower, "loading htdemucs") || contains(lower, "preparing audio"))
    return {1};
  if (contains(lower, "window ")) {
    const auto [index, count] = window_numbers(lower);
    return {2, index, count};
  }
  if (contains(lower, "separat")) return {2};
  if (contains(lower, "detecting") || contains(lower, "classifying")) return {3};
  if (contains(lower, "spelling")) return {4};
  // With no key word matched, the fraction decides: from 0.82 up it is stage 4, below that 5.
  return {fraction >= 0.82F || contains(lower, "engraving") ? 4U : 5U};
}

StatusLine status_line(const engine::domain::SessionState& session, std::optional<std::string_view> job_status,
                       Locale locale, std::size_t selected_hits, std::uint16_t score_zoom) {
  const std::string_view grid = drum_score::QuantizeGrid::from_label(session.analysisOptions.quantization).label();
  // The zoom is in thousandths, held to 55–240 %: 1000 gives 100, and 300 is raised to 55.
  const double zoom = static_cast<double>(std::clamp<std::uint16_t>(score_zoom, 550, 2400)) / 1000.0 * 100.0;
  const auto percent = num::round_to<std::uint32_t>(zoom);

  StatusLine line;
  if (job_status) {
    line.text = std::string(*job_status);
  } else if (!session.score) {
    const bool chinese = locale == Locale::zh_hans || locale == Locale::zh_hant;
    line.text = std::string(chinese ? kReadyChinese : kReadyEnglish);
  } else {
    const drum_score::DrumScore& score = *session.score;
    // Both floors of 1 ms keep the division sound for an empty score. At 2000 ms a bar, 4500 ms is
    // 2.25 bars and counts as 3.
    const double bar = std::max(drum_score::bar_duration(score).second, 1.0);
    const double length = static_cast<double>(std::max<std::uint64_t>(score.durationMs, 1));
    const auto bars = std::max<std::uint64_t>(1, num::saturating_cast<std::uint64_t>(std::ceil(length / bar)));
    line.text = text::fill("{} · {} hits · {} bars · {} BPM", session.display_title(), score.events.size(), bars,
                     format_fixed(static_cast<double>(score.tempoBpm), 0));
  }
  // A selection takes the place of the speed in the detail; grid and zoom stay.
  if (selected_hits > 0) {
    line.detail = text::fill("Grid {} · {} sel · {}%", grid, selected_hits, percent);
  } else {
    line.detail = text::fill("Grid {} · {}× · {}%", grid, format_fixed(session.speed, 2), percent);
  }
  return line;
}

}  // namespace app::state
