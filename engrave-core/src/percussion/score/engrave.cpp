/*
 * Turns a drum score into PDF bytes. The score is copied and normalized, its length is divided
 * into measures, systems and pages, and each page is then drawn from the top system down. Within a
 * measure, hits are looked up by time, placed, grouped under beams and drawn. The working score
 * and its layout are shared by these steps and stay unchanged while pages are drawn, and the time
 * lookup relies on events sorted by start. Scores that are too long or have too many measures are
 * refused before a page is drawn.
 */
#include "engrave_core/percussion/score/engrave.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "base_core/num.hpp"
#include "base_core/text.hpp"
#include "drum_score/notation.hpp"
#include "engrave_core/glyphs/glyphs.hpp"
#include "engrave_core/pdf/document.hpp"

namespace engrave_core::percussion::score {
namespace {

using drum_score::DrumKitPiece;
using drum_score::DrumScore;
using drum_score::DrumScoreEvent;
namespace num = base_core::num;

constexpr float kLeftMargin = 42.0F;
constexpr float kStaffRight = 559.0F;
constexpr float kMeasureAreaLeft = 88.0F;
constexpr float kMeasureAreaWidth = 471.0F;
constexpr float kFirstSystemY = 686.0F;
constexpr float kSystemDistance = 126.0F;
constexpr float kStaffLineSpacing = 8.0F;
constexpr float kStaffHeight = 32.0F;

// Never wraps, unlike (a + b - 1) / b.
constexpr std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// Nearest whole number, an exact half to the even neighbour.
std::int64_t round_half_even(double v) {
  const double low = std::floor(v);
  const double diff = v - low;
  double r = low;
  // 2.5 has an even floor and stays at 2, while 3.5 has an odd floor and goes up to 4. Testing for
  // a nonzero remainder also works below zero, where fmod gives -1 for odd numbers.
  if (diff > 0.5 || (diff == 0.5 && std::fmod(low, 2.0) != 0.0)) r = low + 1.0;
  return num::saturating_cast<std::int64_t>(r);
}

void barline(glyphs::PageContent& page, float x, float b, float width) {
  glyphs::begin_marked_content(page, "MeasureBar");
  glyphs::stroke_line(page, x, b, x, b + kStaffHeight, 0.0F, width);
  glyphs::end_marked_content(page);
}

// A tempo of 120 gives 500 ms. Beams and note values are both measured against this length, so
// they must use the same one.
double quarter_ms_of(const DrumScore& working) { return 60000.0 / drum_score::timing_tempo(working.tempoBpm); }

// engrave_page appending to a given PageContent, so one buffer serves every page.
void append_page(glyphs::PageContent& page, const DrumScore& working, const SheetLayout& layout,
                 std::uint64_t page_index);

}  // namespace

float staff_offset(DrumKitPiece piece) {
  return kStaffLineSpacing / 2.0F * static_cast<float>(drum_score::notation::staff_step(piece));
}

// The caller's score is only read; all changes are made to the working copy. Failures come back as
// a message instead of bytes.
std::expected<std::vector<std::uint8_t>, std::string> engrave_drum_sheet(const DrumScore& score) {
  DrumScore working;
  working.title = score.title;
  working.tempoBpm = score.tempoBpm;
  working.timeSignature = score.timeSignature;
  working.durationMs = score.durationMs;
  working.events = drum_score::clone_events(score.events);
  // Must come before the layout and any lookup of hits, which read the normalized duration and
  // event order.
  drum_score::normalize(working);
  // Past six hours a sheet runs to hundreds of thousands of pages.
  if (drum_score::exceeds_length_bound(working)) {
    return std::unexpected(std::string("drum score is longer than the 6-hour engraving limit"));
  }
  const SheetLayout layout = sheet_layout(working);
  // Very short bars are refused too, rather than filling a sheet without end.
  if (layout.measure_count > drum_score::kMaxMeasures) {
    return std::unexpected(base_core::text::fill("drum score has more than {} measures, the engraving limit",
                                                 drum_score::kMaxMeasures));
  }
  // The callback refers to this function's working score and layout, so it may run only while this
  // call lasts.
  auto bytes = pdf::build_pdf_document(
      layout.page_count, [&](std::uint64_t p, glyphs::PageContent& page) { append_page(page, working, layout, p); },
      working.title);
  if (!bytes) return std::unexpected(std::move(bytes.error().message));
  return std::move(*bytes);
}

// Counts are rounded up at each level: 17000 ms in bars of 2000 ms is 8.5, so 9 measures, which at
// 4 per system fill 3 systems. An empty score still gets one measure, one system and one page.
SheetLayout sheet_layout(const DrumScore& working) {
  SheetLayout layout;
  // A bar counts as at least 1 ms, which keeps the division below away from zero.
  layout.bar_ms = num::max_ignore_nan(drum_score::bar_duration(working).second, 1.0);
  const double length = static_cast<double>(std::max<std::uint64_t>(working.durationMs, 1));
  layout.measure_count =
      std::max<std::uint64_t>(num::saturating_cast<std::uint64_t>(std::ceil(length / layout.bar_ms)), 1);
  layout.system_count = ceil_div(layout.measure_count, kMeasuresPerSystem);
  layout.page_count = ceil_div(layout.system_count, kSystemsPerPage);
  return layout;
}

namespace {

void append_page(glyphs::PageContent& page, const DrumScore& working, const SheetLayout& layout,
                 std::uint64_t page_index) {
  const std::uint64_t first_system = num::saturating_mul(page_index, kSystemsPerPage);
  // The last page stops at the final system instead of running to a full page.
  const std::uint64_t end_system = std::min(num::saturating_add(first_system, kSystemsPerPage), layout.system_count);

  // Room for the page's operations up front: a few dozen per hit and per measure.
  {
    const double start = static_cast<double>(num::saturating_mul(first_system, kMeasuresPerSystem)) * layout.bar_ms;
    const double end = static_cast<double>(num::saturating_mul(end_system, kMeasuresPerSystem)) * layout.bar_ms;
    // The lookup takes any time range, so here it counts the hits of the whole page. The count
    // only sizes the buffer and does not affect what is drawn.
    const std::size_t hits = notes_in_measure(working, start, end).size();
    page.operations.reserve(page.operations.size() + 64 + 80 * kSystemsPerPage +
                            40 * kSystemsPerPage * kMeasuresPerSystem + 40 * hits);
  }
  const std::string title = pdf::pdf_safe_text(working.title, pdf::kUntitledTitle);
  // The title is repeated on later pages in a smaller size.
  glyphs::show_text(page, title, "F2", kLeftMargin, 796.0F, page_index == 0 ? 21.0F : 12.0F);

  if (page_index == 0) {
    const std::string tempo =
        base_core::text::fill("Tempo: quarter = {} BPM", round_half_even(drum_score::timing_tempo(working.tempoBpm)));
    glyphs::begin_marked_content(page, "Tempo");
    glyphs::show_text(page, tempo, "F1", kLeftMargin, 774.0F, 10.0F);
    glyphs::end_marked_content(page);
  }

  for (std::uint64_t s = first_system; s < end_system; ++s) {
    // Counting from the page's first system puts the top staff at 686 on every page, the next at
    // 560. Subtracting as integers first also keeps the float exact for high system numbers.
    const float b = kFirstSystemY - kSystemDistance * static_cast<float>(s - first_system);
    for (int i = 0; i < 5; ++i) {
      const float y = b + kStaffLineSpacing * static_cast<float>(i);
      glyphs::begin_marked_content(page, "StaffLine");
      glyphs::stroke_line(page, kLeftMargin, y, kStaffRight, y, 0.0F, 0.7F);
      glyphs::end_marked_content(page);
    }
    glyphs::draw_percussion_clef(page, b);
    if (s == 0) {
      glyphs::draw_time_signature(page, working.timeSignature.numerator, working.timeSignature.denominator, b);
    }
    // The system's opening barline is drawn here; the measures below add only their right-hand
    // one, so shared edges are not drawn twice.
    barline(page, kMeasureAreaLeft, b, 0.9F);

    const std::uint64_t first_measure = num::saturating_mul(s, kMeasuresPerSystem);
    // A short last system has fewer measures, and they stretch to fill the line: four are 117.75
    // pt wide each, a single one takes all 471.
    const std::uint64_t n = std::min(num::saturating_sub(layout.measure_count, first_measure), kMeasuresPerSystem);
    // Keeps the width below from dividing by zero.
    if (n == 0) break;
    const float w = kMeasureAreaWidth / static_cast<float>(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint64_t m = first_measure + i;
      const float x_left = kMeasureAreaLeft + static_cast<float>(i) * w;
      const float x_right = x_left + w;
      glyphs::draw_measure_number(page, m + 1, x_left, b);
      engrave_measure(page, working, layout, m, x_left, x_right, b);
      // The barline that closes the score is heavier than the others.
      barline(page, x_right, b, m + 1 == layout.measure_count ? 1.4F : 0.9F);
    }
  }

  const std::string page_text = base_core::text::fill("Page {} of {}", page_index + 1, layout.page_count);
  glyphs::begin_marked_content(page, "Footer");
  glyphs::show_text(page, "Tamborix - Drum score", "F1", kLeftMargin, 24.0F, 8.0F);
  // Subtracting the estimated width aligns the text to the right staff edge: "Page 1 of 1" is
  // about 45.76 pt wide and so starts at 513.24.
  glyphs::show_text(page, page_text, "F1",
                    static_cast<float>(kStaffRight - glyphs::text_width_estimate(page_text, 8.0F)), 24.0F, 8.0F);
  glyphs::end_marked_content(page);
}

}  // namespace

glyphs::PageContent engrave_page(const DrumScore& working, const SheetLayout& layout, std::uint64_t page_index) {
  glyphs::PageContent page;
  append_page(page, working, layout, page_index);
  return page;
}

// The range includes its start and excludes its end, so a hit exactly on a barline belongs to the
// later measure alone. The returned span points into the working score's events and is valid only
// while they stay in place.
std::span<const DrumScoreEvent> notes_in_measure(const DrumScore& working, double measure_start, double measure_end) {
  // The working score is sorted by start, so the measure's hits are one run.
  const auto& events = working.events;
  const auto first = std::partition_point(events.begin(), events.end(), [&](const DrumScoreEvent& e) {
    return static_cast<double>(e.timestampMs) < measure_start;
  });
  const auto last = std::partition_point(
      first, events.end(), [&](const DrumScoreEvent& e) { return static_cast<double>(e.timestampMs) < measure_end; });
  return {first, last};
}

std::vector<PlacedNote> place_notes(std::span<const DrumScoreEvent> hits, double measure_start,
                                    const SheetLayout& layout, float content_left, float content_width, float b) {
  std::vector<PlacedNote> notes;
  notes.reserve(hits.size());
  for (const DrumScoreEvent& hit : hits) {
    // A hit 250 ms into a 2000 ms bar lies at 0.125 of the content width. The upper limit keeps a
    // hit from landing on the right edge itself.
    const double fraction =
        std::clamp((static_cast<double>(hit.timestampMs) - measure_start) / layout.bar_ms, 0.0, 0.999999);
    const float x = content_left + static_cast<float>(fraction) * content_width;
    const float y = b + staff_offset(hit.piece);
    const bool down = is_lower_voice(hit.piece);
    // These are the stem ends of unbeamed notes. Grouping may later move an upper-voice end to the
    // beam, but it leaves the lower voice alone.
    notes.push_back(PlacedNote{hit, x, y, down ? y - 27.0F : y + 29.0F, down, false});
  }
  return notes;
}

void engrave_measure(glyphs::PageContent& page, const DrumScore& working, const SheetLayout& layout,
                     std::uint64_t measure_index, float x_left, float x_right, float b) {
  const double measure_start = static_cast<double>(measure_index) * layout.bar_ms;
  const double measure_end = measure_start + layout.bar_ms;
  const std::span<const DrumScoreEvent> hits = notes_in_measure(working, measure_start, measure_end);
  // An empty measure gets one centred rest in place of a rest for each beat.
  if (hits.empty()) {
    glyphs::draw_measure_rest(page, (x_left + x_right) / 2.0F, b);
    return;
  }

  // A zero numerator counts as one beat, since the beat length divides by it.
  const unsigned beats = working.timeSignature.numerator == 0 ? 1U : working.timeSignature.numerator;
  const double beat_ms = layout.bar_ms / beats;
  for (unsigned beat = 0; beat < beats; ++beat) {
    const double beat_start = measure_start + beat * beat_ms;
    const double beat_end = beat_start + beat_ms;
    // Either voice fills a beat, so a kick alone is enough to suppress its rest.
    const bool heard = std::any_of(hits.begin(), hits.end(), [&](const DrumScoreEvent& e) {
      const auto t = static_cast<double>(e.timestampMs);
      return beat_start <= t && t < beat_end;
    });
    if (!heard) {
      // The rest sits in the middle of its beat: the first of four is one eighth of the way
      // across.
      const float x = x_left + (static_cast<float>(beat) + 0.5F) / static_cast<float>(beats) * (x_right - x_left);
      glyphs::draw_beat_rest(page, x, b);
    }
  }

  // An inset of 8 pt on each side keeps noteheads off the barlines. The first measure of a
  // four-measure system then has content from 96, 101.75 pt wide.
  const float content_left = x_left + 8.0F;
  const float content_width = std::max((x_right - x_left) - 16.0F, 8.0F);
  std::vector<PlacedNote> notes = place_notes(hits, measure_start, layout, content_left, content_width, b);
  const double quarter_ms = quarter_ms_of(working);
  // Has to run before the notes are drawn, because it changes their stem ends and turns off their
  // flags.
  const std::vector<beams::BeamSpan> spans = beams::group_beams(notes, measure_start, quarter_ms);

  // Value gaps: the next later start of the same voice, found walking backwards.
  std::vector<std::optional<std::uint64_t>> next_start(notes.size());
  // Slot 0 is the upper voice and slot 1 the lower. The first array holds the earliest start met
  // so far, the second the start that follows it.
  std::optional<std::uint64_t> current[2];
  std::optional<std::uint64_t> after_current[2];
  for (std::size_t i = notes.size(); i-- > 0;) {
    const std::uint64_t t = notes[i].hit.get().timestampMs;
    const int voice = notes[i].stem_down ? 1 : 0;
    // Only a strictly earlier start shifts the pair. With starts 0, 0 and 250 in one voice, both
    // notes at 0 get 250 as their next start, so chord members share a value.
    if (!current[voice] || t < *current[voice]) {
      after_current[voice] = current[voice];
      current[voice] = t;
    }
    next_start[i] = after_current[voice];
  }
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const std::uint64_t t = notes[i].hit.get().timestampMs;
    // The last start of a voice lasts until the barline: 1750 in a measure ending at 2000 has a
    // gap of 250. The next measure's hits are not consulted.
    const std::uint64_t gap = next_start[i]
                                  ? *next_start[i] - t
                                  : num::round_to<std::uint64_t>(std::max(measure_end - static_cast<double>(t), 0.0));
    glyphs::draw_note(page, notes[i], gap, quarter_ms);
  }
  for (const beams::BeamSpan& span : spans) glyphs::draw_beam(page, span);
}

}  // namespace engrave_core::percussion::score
