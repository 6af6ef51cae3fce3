/*
 * Engraves whole drum scores to PDF bytes and checks the result at three depths: the object
 * structure through parse_pdf, the page streams against engrave_page called directly, and the
 * finished file through qpdf and pdftotext where they are installed. Object numbers are fixed in
 * the expectations, so adding or reordering objects in the sheet writer breaks several tests at
 * once. The remaining tests cover the length and measure limits, repeatable output and the
 * untouched input.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "drum_score/score.hpp"
#include "engrave_core/pdf/writer.hpp"
#include "engrave_core/percussion/score/engrave.hpp"
#include "pdf_support.hpp"
#include "score_support.hpp"

namespace score = engrave_core::percussion::score;
using drum_score::DrumArticulation;
using drum_score::DrumKitPiece;
using drum_score::DrumScore;
using engrave_test::as_text;
using engrave_test::expect_qpdf_accepts;
using engrave_test::Hit;
using engrave_test::make_score;
using engrave_test::parse_pdf;

namespace {

// Every piece with every articulation, in sixteenths, then eighths and quarters.
DrumScore every_glyph_score() {
  std::vector<Hit> hits;
  std::uint64_t t = 0;
  for (const DrumKitPiece piece : drum_score::kAllPieces) {
    for (std::size_t a = 0; a < drum_score::kArticulationCount; ++a) {
      hits.push_back({t, piece, static_cast<DrumArticulation>(a)});
      t += 125;
    }
  }
  for (int i = 0; i < 8; ++i, t += 250) hits.push_back({t, DrumKitPiece::closed_hat});
  for (int i = 0; i < 4; ++i, t += 500) hits.push_back({t, DrumKitPiece::kick});
  hits.push_back({t + 4000, DrumKitPiece::crash});  // after a silent measure
  DrumScore s = make_score(hits, 106, 4, 4, 0);
  // The unmatched parenthesis and the backslash make the title pass through both kinds of string
  // escaping.
  s.title = "Every (glyph \\ kind";
  return s;
}

// Reports a failure with EXPECT and returns an empty vector, because ASSERT cannot be used in a
// function that returns a value. The caller carries on with those empty bytes.
std::vector<std::uint8_t> engrave(const DrumScore& s) {
  auto bytes = score::engrave_drum_sheet(s);
  EXPECT_TRUE(bytes.has_value()) << bytes.error();
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

TEST(EngraveSheet, OnePageSheetStructure) {
  const auto bytes = engrave(make_score({}, 120, 4, 4, 0));
  const auto parsed = parse_pdf(bytes);
  // Seven objects are shared and each page adds two, its content stream and its page dictionary: 7
  // + 2 gives 9 here, and three pages give 13 in the next test. Page content starts at object 5
  // and page dictionaries at 6.
  ASSERT_EQ(parsed.order.size(), 9U);
  EXPECT_EQ(parsed.body.at(1), "<< /Type /Pages /Kids [6 0 R] /Count 1 >>");
  EXPECT_NE(parsed.body.at(5).find("(Page 1 of 1) Tj"), std::string::npos);
  EXPECT_TRUE(as_text(bytes).ends_with("%%EOF"));
}

TEST(EngraveSheet, StreamsAreThePagesOfTheWorkingScore) {
  // 50 measures: 13 systems on 3 pages.
  const DrumScore s = make_score({{3000, DrumKitPiece::snare}, {0, DrumKitPiece::kick}}, 120, 4, 4, 100000);
  const auto bytes = engrave(s);
  const auto parsed = parse_pdf(bytes);
  ASSERT_EQ(parsed.order.size(), 13U);
  EXPECT_EQ(parsed.body.at(1), "<< /Type /Pages /Kids [6 0 R 8 0 R 10 0 R] /Count 3 >>");
  // The hits are listed out of time order, so the expected pages must be built from a normalised
  // copy, as the engraver does internally.
  DrumScore working = s;
  drum_score::normalize(working);
  const score::SheetLayout layout = score::sheet_layout(working);
  for (std::uint64_t p = 0; p < 3; ++p) {
    const std::string content = engrave_test::stream_text(score::engrave_page(working, layout, p));
    EXPECT_EQ(parsed.body.at(static_cast<std::uint32_t>(5 + 2 * p)),
              "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
}

TEST(EngraveSheet, CallersScoreIsLeftAlone) {
  // Tempo, time signature and hit order are all wrong on purpose, so normalising the caller's
  // score in place would show up in the comparison with the copy.
  DrumScore s = make_score({{900, DrumKitPiece::snare}, {0, DrumKitPiece::kick}}, 1000, 0, 3, 0);
  s.events[0].durationMs = 0;
  s.events[1].velocity = 0;
  const DrumScore before = s;
  const auto bytes = engrave(s);
  EXPECT_EQ(s, before);
  // Engraved from the normalised copy: 320 BPM and 4/4.
  const auto parsed = parse_pdf(bytes);
  EXPECT_NE(parsed.body.at(5).find("(Tempo: quarter = 320 BPM) Tj"), std::string::npos);
  EXPECT_NE(parsed.body.at(5).find("(4) Tj"), std::string::npos);
}

// Equal bytes from two runs rule out a clock time or a random id in the output.
TEST(EngraveSheet, SameScoreSameBytes) {
  const DrumScore s = every_glyph_score();
  EXPECT_EQ(engrave(s), engrave(s));
}

TEST(EngraveSheet, RefusesScoresPastSixHours) {
  const std::string message = "drum score is longer than the 6-hour engraving limit";
  DrumScore long_score = make_score({}, 120, 4, 4, drum_score::kMaxScoreMs + 1);
  auto r = score::engrave_drum_sheet(long_score);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), message);

  // A hit that rings past the bound lengthens the working score past it.
  DrumScore late_hit = make_score({{drum_score::kMaxScoreMs - 10, DrumKitPiece::crash}}, 120, 4, 4, 0);
  r = score::engrave_drum_sheet(late_hit);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), message);

  // Adding a ring time to the largest timestamp would wrap round to a small number and slip under
  // the limit, so this hit must be refused without relying on that sum.
  DrumScore far_hit = make_score({{std::numeric_limits<std::uint64_t>::max(), DrumKitPiece::kick}}, 120, 4, 4, 0);
  EXPECT_FALSE(score::engrave_drum_sheet(far_hit).has_value());
}

// The first score lasts 100 minutes, well inside six hours, so only the measure count can refuse
// it: 6,000,000 ms of 5.86 ms bars is 1,024,000 measures.
TEST(EngraveSheet, RefusesMoreMeasuresThanTheBound) {
  // 1/128 at 320 BPM: 5.86 ms bars, far more than the bound within six hours.
  auto r = score::engrave_drum_sheet(make_score({}, 320, 1, 128, 6'000'000));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "drum score has more than 115200 measures, the engraving limit");
  EXPECT_TRUE(score::engrave_drum_sheet(make_score({}, 320, 1, 128, 60'000)).has_value());  // 10,240 measures
}

TEST(EngraveSheet, SixHoursExactlyIsEngraved) {
  // 10,800 measures of 2 s: 2,700 systems on 540 pages.
  const auto bytes = engrave(make_score({}, 120, 4, 4, drum_score::kMaxScoreMs));
  const auto parsed = parse_pdf(bytes);
  EXPECT_TRUE(parsed.body.at(1).ends_with("/Count 540 >>"));
  // There are 7 + 2 * 540 objects, and the last 1 is for entry 0, which belongs to no object. The
  // final entry describes the cross-reference stream itself, so its offset equals startxref.
  ASSERT_EQ(parsed.xref.size(), 7U + 2 * 540 + 1);
  EXPECT_EQ(parsed.xref.back().field2, parsed.startxref);
}

TEST(EngraveSheet, QpdfAcceptsEngravedSheets) {
  if (!engrave_test::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  expect_qpdf_accepts(engrave(make_score({}, 120, 4, 4, 0)), "sheet-one");
  expect_qpdf_accepts(engrave(make_score({{0, DrumKitPiece::kick}}, 120, 4, 4, 100000)), "sheet-three");
  expect_qpdf_accepts(engrave(every_glyph_score()), "sheet-glyphs");
}

TEST(EngraveSheet, TextIsReadableBack) {
  if (!engrave_test::have_program("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  DrumScore s = make_score({{0, DrumKitPiece::snare, DrumArticulation::ghost}}, 106.5F, 4, 4, 0);
  s.title = "Vurivo Zadov";
  // A named variable keeps the temporary file alive until pdftotext has read it.
  const engrave_test::TempFile file("sheet-text", engrave(s));
  const auto r = engrave_test::run("pdftotext '" + file.path().string() + "' -");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Vurivo Zadov"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Page 1 of 1"), std::string::npos) << r.output;
  // The tempo of 106.5 has to print as 106, not 107 or 106.5.
  EXPECT_NE(r.output.find("Tempo: quarter = 106 BPM"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Tamborix - Drum score"), std::string::npos) << r.output;
}

}  // namespace
