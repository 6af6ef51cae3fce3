/*
 * Checks the PDF writer from single tokens up to a whole file, mostly by comparing exact text. The
 * first tests call the formatters on their own; the later ones take a Document through reserve,
 * add, put and serialize. Failures come back as values whose messages are mostly compared word for
 * word, so rewording an error in the writer breaks tests here.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "engrave_core/pdf/writer.hpp"
#include "pdf_support.hpp"

namespace pdf = engrave_core::pdf;
using engrave_test::as_text;
using engrave_test::parse_pdf;

namespace {

TEST(EngravePdfWriter, RealsAreShortestPlainDecimals) {
  // The extremes show how digits and zeros combine: the largest float needs eight digits,
  // 34028235, and 31 zeros fill the remaining places, while the smallest denormal becomes a single
  // 1 in the 45th decimal place.
  const struct {
    float in;
    std::string_view out;
  } cases[] = {
      {0.7F, "0.7"},
      {686.0F, "686"},
      {121.4375F, "121.4375"},
      {1e-7F, "0.0000001"},
      {-0.0F, "0"},
      {0.0F, "0"},
      {-3.2F, "-3.2"},
      {0.5522848F, "0.5522848"},
      {513.24F, "513.24"},
      {100.0F, "100"},
      {1e10F, "10000000000"},
      {3e38F, "300000000000000000000000000000000000000"},
      {std::numeric_limits<float>::max(), "340282350000000000000000000000000000000"},
      {std::numeric_limits<float>::denorm_min(), "0.000000000000000000000000000000000000000000001"},
      {1.5e-5F, "0.000015"},
      {16777216.0F, "16777216"},
      {0.1F + 0.2F, "0.3"},  // 0.3 is the shortest text of this float
      {125.6375F, "125.6375"},
  };
  for (const auto& c : cases) {
    const auto text = pdf::format_real(c.in);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.out) << c.in;
  }
}

TEST(EngravePdfWriter, RealsReadBackAsTheSameFloat) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::uint32_t> bits;
  int checked = 0;
  while (checked < 20000) {
    const std::uint32_t b = bits(rng);
    float v = 0;
    // Random bits, rather than random values, spread the samples over the whole exponent range,
    // denormals included, and over both signs.
    std::memcpy(&v, &b, sizeof v);
    if (!std::isfinite(v)) continue;
    const auto text = pdf::format_real(v);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->find_first_of("eE"), std::string::npos) << *text;
    EXPECT_FALSE(text->ends_with(".0")) << *text;
    float back = 0;
    std::from_chars(text->data(), text->data() + text->size(), back);
    // Negative zero compares equal to zero, so reading back "-0" would pass unnoticed; comparing
    // the text catches the sign.
    if (v == 0.0F) {
      EXPECT_EQ(*text, "0");
    } else {
      EXPECT_EQ(back, v) << *text;
    }
    ++checked;
  }
}

TEST(EngravePdfWriter, NonFiniteRealsAreRefused) {
  for (const float v : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()}) {
    const auto text = pdf::format_real(v);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message, "a non-finite real number cannot be written in a PDF");
  }
}

// Balanced parentheses may stand unescaped in a PDF literal string, but pairing goes by order, not
// by count: in ")(" both are escaped, while in "(()" the first is escaped and the inner pair
// stays. A carriage return is escaped because a reader turns a raw one into a line feed.
TEST(EngravePdfWriter, LiteralStringsEscapeOnlyUnpairedParentheses) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"plain", "(plain)"}, {"(", "(\\()"},
      {")", "(\\))"},       {"(x)", "((x))"},
      {")(", "(\\)\\()"},   {"(()", "(\\(())"},
      {"())", "(()\\))"},   {"a\\b", "(a\\\\b)"},
      {"\\(", "(\\\\\\()"}, {"cr\rlf\n", "(cr\\rlf\n)"},
      {"", "()"},           {"((a)(b))", "(((a)(b)))"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf::format_literal_string(c.in), c.out) << c.in;
}

TEST(EngravePdfWriter, NamesEscapeDelimitersAndRefuseNul) {
  EXPECT_EQ(*pdf::format_name("BeamSixteenth"), "/BeamSixteenth");
  // The # must itself be escaped, as #23, or a reader would take the characters after it as hex
  // digits.
  EXPECT_EQ(*pdf::format_name("A B#(x)"), "/A#20B#23#28x#29");
  EXPECT_EQ(*pdf::format_name("\xC3\xA9"), "/#C3#A9");
  EXPECT_EQ(pdf::format_name("").error().message, "a PDF name cannot be empty");
  // The explicit length keeps the NUL in the view; without it the view would end after "a", which
  // is a valid name.
  EXPECT_EQ(pdf::format_name(std::string_view("a\0b", 3)).error().message, "a PDF name cannot hold a NUL byte");
}

TEST(EngravePdfWriter, ObjectsInPdfSyntax) {
  pdf::Dictionary inner;
  inner.set("F1", pdf::Reference{2, 0});
  pdf::Dictionary d;
  d.set("Type", pdf::Name{"Page"});
  d.set("MediaBox", pdf::Array{pdf::Integer{0}, pdf::Integer{0}, pdf::Integer{595}, pdf::Integer{842}});
  d.set("Font", inner);
  d.set("Scale", pdf::Real{0.25F});
  d.set("Title", pdf::LiteralString{"a (b"});
  d.set("Type", pdf::Name{"Pages"});  // replaced in place, order kept
  std::string out;
  ASSERT_TRUE(pdf::write_object(out, pdf::Object{d}).has_value());
  EXPECT_EQ(out, "<< /Type /Pages /MediaBox [0 0 595 842] /Font << /F1 2 0 R >> /Scale 0.25 /Title (a \\(b) >>");
  ASSERT_EQ(d.entries().size(), 5U);
  EXPECT_EQ(d.entries()[0].key, "Type");
}

TEST(EngravePdfWriter, OperationsOperandsThenOperatorOneLineEach) {
  const std::vector<pdf::Operation> ops = {
      {"q", {}},
      {"w", {pdf::Real{0.7F}}},
      {"m", {pdf::Real{42.0F}, pdf::Real{686.0F}}},
      {"Tf", {pdf::Name{"F2"}, pdf::Real{21.0F}}},
      {"Tj", {pdf::LiteralString{"("}}},
      {"Q", {}},
  };
  // Newlines separate operations and do not end them, so nothing follows the last Q.
  EXPECT_EQ(*pdf::encode_operations(ops), "q\n0.7 w\n42 686 m\n/F2 21 Tf\n(\\() Tj\nQ");
  EXPECT_EQ(*pdf::encode_operations({}), "");
}

TEST(EngravePdfWriter, EncodingErrorsStopTheStream) {
  const std::vector<pdf::Operation> nan = {{"w", {pdf::Real{std::numeric_limits<float>::quiet_NaN()}}}};
  EXPECT_EQ(pdf::encode_operations(nan).error().message, "a non-finite real number cannot be written in a PDF");
  const std::vector<pdf::Operation> bad = {{"q Q", {}}};
  EXPECT_EQ(pdf::encode_operations(bad).error().message, "\"q Q\" is not a valid PDF content operator");
  const std::vector<pdf::Operation> empty = {{"", {}}};
  EXPECT_FALSE(pdf::encode_operations(empty).has_value());
}

// Distinct byte values expose a wrong order: 0x01020304 becomes 1 2 3 4 and 0x0506 becomes 5 6,
// high byte first. The limit is tested from both sides: 0xFFFFFFFF fits, and one more is refused
// rather than cut to zero.
TEST(EngravePdfWriter, XrefEntryOffsetMustFitFourBytes) {
  const auto entry = pdf::encode_xref_entry(1, 0x0102'0304, 0x0506);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(*entry, (std::array<std::uint8_t, 7>{1, 1, 2, 3, 4, 5, 6}));
  const auto last = pdf::encode_xref_entry(1, 0xFFFF'FFFF, 0);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(*last, (std::array<std::uint8_t, 7>{1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
  const auto past = pdf::encode_xref_entry(1, 0x1'0000'0000, 0);
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error().message,
            "the PDF document passes 4 GiB: byte offset 4294967296 does not fit in its cross-reference stream");
  EXPECT_FALSE(pdf::encode_xref_entry(1, std::numeric_limits<std::uint64_t>::max(), 0).has_value());
}

TEST(EngravePdfWriter, DocumentFileForm) {
  pdf::Document doc("1.5");
  // Reserving takes number 1 first, so the array put there later can refer to objects 2 and 3,
  // which do not exist yet.
  const std::uint32_t reserved = doc.reserve();
  const pdf::Reference a = doc.add(pdf::Object{pdf::Integer{42}});
  pdf::Dictionary stream_dict;
  stream_dict.set("Length", pdf::Integer{999});  // the writer's Length wins
  // The ten bytes hold "endobj" on a line of its own, so a reader has to go by Length instead of
  // searching for the keyword.
  const pdf::Reference s = doc.add(pdf::Stream{stream_dict, std::string("x\nendobj\ny", 10)});
  ASSERT_TRUE(doc.put(reserved, pdf::Object{pdf::Array{a, s}}).has_value());
  doc.trailer().set("Root", a);
  const auto bytes = doc.serialize();
  ASSERT_TRUE(bytes.has_value());
  const std::string text = as_text(*bytes);
  EXPECT_TRUE(text.starts_with("%PDF-1.5\n%\xBB\xAD\xC0\xDE\n1 0 obj\n[2 0 R 3 0 R]\nendobj\n")) << text;
  EXPECT_NE(text.find("3 0 obj\n<< /Length 10 >>\nstream\nx\nendobj\ny\nendstream\nendobj\n4 0 obj\n"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("%%EOF"));

  const auto parsed = parse_pdf(*bytes);
  ASSERT_TRUE(parsed.error.empty()) << parsed.error;
  // Size 5 counts objects 0 to 4, object 4 being the cross-reference stream itself. Length is 5
  // entries of 1 + 4 + 2 bytes, which makes 35.
  EXPECT_EQ(parsed.xref_dictionary, "<< /Type /XRef /Size 5 /W [1 4 2] /Root 2 0 R /Length 35 >>");
  ASSERT_EQ(parsed.xref.size(), 5U);
  EXPECT_EQ(parsed.xref[0].type, 0);
  EXPECT_EQ(parsed.xref[0].field3, 0xFFFF);
  for (std::uint32_t n = 1; n <= 4; ++n) {
    EXPECT_EQ(parsed.xref[n].type, 1);
    EXPECT_EQ(parsed.xref[n].field2, parsed.offset_of.at(n)) << n;
    // The 6 is the length of " 0 obj", so the comparison covers the whole object header at the
    // recorded offset.
    EXPECT_EQ(text.compare(parsed.xref[n].field2, std::to_string(n).size() + 6, std::to_string(n) + " 0 obj"), 0);
  }
  EXPECT_EQ(parsed.startxref, parsed.offset_of.at(4));
  EXPECT_EQ(parsed.tail, "startxref\n" + std::to_string(parsed.startxref) + "\n%%EOF");
}

TEST(EngravePdfWriter, ReservedNumbersMustBeFilledOnce) {
  pdf::Document doc("1.5");
  const std::uint32_t n = doc.reserve();
  // A failed serialize must leave the document usable, since the same one is filled and written
  // below.
  EXPECT_EQ(doc.serialize().error().message, "PDF object 1 was reserved but never given a value");
  EXPECT_EQ(doc.put(2, pdf::Object{pdf::Integer{1}}).error().message, "PDF object 2 was never reserved");
  EXPECT_EQ(doc.put(0, pdf::Object{pdf::Integer{1}}).error().message, "PDF object 0 was never reserved");
  ASSERT_TRUE(doc.put(n, pdf::Object{pdf::Integer{1}}).has_value());
  EXPECT_EQ(doc.put(n, pdf::Object{pdf::Integer{2}}).error().message, "PDF object 1 already has a value");
  EXPECT_TRUE(doc.serialize().has_value());
}

}  // namespace

namespace {

TEST(EngravePdfWriter, UnwritableValueFailsTheDocument) {
  pdf::Document doc("1.5");
  // The bad value sits inside an array and a good object follows it, so the error has to pass up
  // through the nesting and survive the later object.
  doc.add(pdf::Object{pdf::Array{pdf::Real{std::numeric_limits<float>::quiet_NaN()}}});
  doc.add(pdf::Object{pdf::Integer{1}});
  EXPECT_EQ(doc.serialize().error().message, "a non-finite real number cannot be written in a PDF");
  pdf::Document named("1.5");
  named.add(pdf::Object{pdf::Name{""}});
  EXPECT_EQ(std::move(named).serialize().error().message, "a PDF name cannot be empty");
}

}  // namespace
