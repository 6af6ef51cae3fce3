/*
 * Checks the PDF writer from title clean-up to whole files, comparing object bodies, the
 * cross-reference stream and the trailing bytes exactly. Tests build small pages with
 * page_with_text, pass them to build_pdf_document, and take the bytes apart with parse_pdf, which
 * keys each body by object number. The literals therefore depend on a fixed numbering: four shared
 * objects, then a content stream and a page object per page, then the catalog, the information
 * dictionary and the cross-reference stream. Inserting or reordering an object shifts the numbers
 * expected in several tests.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engrave_core/glyphs/glyphs.hpp"
#include "engrave_core/pdf/document.hpp"
#include "engrave_core/pdf/writer.hpp"
#include "pdf_support.hpp"

namespace pdf = engrave_core::pdf;
namespace glyphs = engrave_core::glyphs;
using engrave_test::as_text;
using engrave_test::expect_qpdf_accepts;
using engrave_test::parse_pdf;
using engrave_test::stream_text;

namespace {

// Mixes unmarked text with a tagged line, the way an engraved page opens, and gives each page
// distinct content through its text.
glyphs::PageContent page_with_text(const std::string& text) {
  glyphs::PageContent page;
  glyphs::show_text(page, text, "F2", 42, 796, 21);
  glyphs::begin_marked_content(page, "StaffLine");
  glyphs::stroke_line(page, 42, 686, 559, 686, 0, 0.7F);
  glyphs::end_marked_content(page);
  return page;
}

// Every xref entry of a parsed file points at its "N 0 obj" line.
void expect_consistent_xref(const std::vector<std::uint8_t>& bytes, std::uint32_t object_count) {
  const auto parsed = parse_pdf(bytes);
  ASSERT_TRUE(parsed.error.empty()) << parsed.error;
  std::vector<std::uint32_t> ascending;
  // Objects must be numbered without gaps and written in number order, so the expected order is
  // simply 1 to object_count.
  for (std::uint32_t n = 1; n <= object_count; ++n) ascending.push_back(n);
  EXPECT_EQ(parsed.order, ascending);
  // One entry more than there are objects, because entry 0 heads the free list. This must be an
  // ASSERT: the checks below index up to object_count.
  ASSERT_EQ(parsed.xref.size(), object_count + 1);
  EXPECT_EQ(parsed.xref[0].type, 0);
  EXPECT_EQ(parsed.xref[0].field2, 0U);
  EXPECT_EQ(parsed.xref[0].field3, 0xFFFF);
  const std::string text = as_text(bytes);
  for (std::uint32_t n = 1; n <= object_count; ++n) {
    EXPECT_EQ(parsed.xref[n].type, 1) << n;
    EXPECT_EQ(parsed.xref[n].field3, 0) << n;
    EXPECT_EQ(parsed.xref[n].field2, parsed.offset_of.at(n)) << n;
    const std::string head = std::to_string(n) + " 0 obj\n";
    // Reads the file at the recorded offset itself, so the entry is checked against the bytes and
    // not just against the parser's own offsets.
    EXPECT_EQ(text.compare(parsed.xref[n].field2, head.size(), head), 0) << n;
  }
  // The cross-reference stream is the last object and has an entry for itself, so startxref equals
  // the offset of object_count.
  EXPECT_EQ(parsed.startxref, parsed.offset_of.at(object_count));
  // The file ends right after %%EOF, without a final newline.
  EXPECT_EQ(parsed.tail, "startxref\n" + std::to_string(parsed.startxref) + "\n%%EOF");
}

TEST(EngravePdf, SafeText) {
  const struct {
    // Some literals in the table are split because a hex escape takes in every hex digit after it:
    // "\x0Be" would be read as one escape, not as a vertical tab and an "e".
    std::string_view in, out;
  } cases[] = {
      {"Groove One", "Groove One"},
      {"  Groove  ", "Groove"},
      {"", "Untitled Drum Score"},
      {" \t\n ", "Untitled Drum Score"},
      {"!!! ...", "Untitled Drum Score"},
      {"\xC3\xA9\xC3\xA9", "Untitled Drum Score"},  // only "??"
      {"Caf\xC3\xA9", "Caf?"},
      {"a\tb\nc\rd\x0B"
       "e\x0C"
       "f",
       "a b c d e f"},
      {"a\xC2\xA0"
       "b\xE2\x80\x83"
       "c\xE3\x80\x80"
       "d",
       "a b c d"},                       // U+00A0, U+2003, U+3000
      {"\xE3\x80\x80 x \xC2\xA0", "x"},  // Unicode white space trimmed
      {"x\x01y\x7F", "x?y?"},
      {"x\xF0\x9F\x8E\xB5", "x?"},  // one character, one "?"
      {"x\xFF\xFE", "x??"},         // each ill-formed byte
      {"7", "7"},
      {"(live)", "(live)"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf::pdf_safe_text(c.in, "Untitled Drum Score"), c.out) << c.in;
}

// One page gives 4 shared objects + 2 for the page + 3 closing ones = 9.
TEST(EngravePdf, OnePageHasNineObjects) {
  const std::vector<glyphs::PageContent> pages = {page_with_text("Groove")};
  const auto bytes = pdf::build_pdf_document(pages, "Groove");
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
  const std::string text = as_text(*bytes);
  // The second line is a comment of bytes above 127, the PDF convention that makes tools treat the
  // file as binary.
  EXPECT_TRUE(text.starts_with("%PDF-1.5\n%\xBB\xAD\xC0\xDE\n1 0 obj\n"));
  const auto parsed = parse_pdf(*bytes);
  ASSERT_TRUE(parsed.error.empty()) << parsed.error;
  ASSERT_EQ(parsed.order.size(), 9U);
  EXPECT_EQ(parsed.body.at(1), "<< /Type /Pages /Kids [6 0 R] /Count 1 >>");
  EXPECT_EQ(parsed.body.at(2), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  EXPECT_EQ(parsed.body.at(3),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
  EXPECT_EQ(parsed.body.at(4), "<< /Font << /F1 2 0 R /F2 3 0 R >> >>");
  const std::string content = stream_text(pages[0]);
  // Length counts only the encoded operations; the newline before "endstream" is not part of the
  // data.
  EXPECT_EQ(parsed.body.at(5),
            "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  EXPECT_EQ(parsed.body.at(6),
            "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 595 842] /Resources 4 0 R /Contents 5 0 R >>");
  EXPECT_EQ(parsed.body.at(7), "<< /Type /Catalog /Pages 1 0 R >>");
  EXPECT_EQ(parsed.body.at(8),
            "<< /Title (Groove) /Creator (virer-ured) /Producer (virer-ured drum score renderer) >>");
  // Size is 10, the nine objects plus entry 0. An entry takes 1 + 4 + 2 = 7 bytes, so Length is 10
  // * 7 = 70.
  EXPECT_EQ(parsed.xref_dictionary, "<< /Type /XRef /Size 10 /W [1 4 2] /Root 7 0 R /Info 8 0 R /Length 70 >>");
  expect_consistent_xref(*bytes, 9);
}

TEST(EngravePdf, ThreePagesInKidsOrder) {
  const std::vector<glyphs::PageContent> pages = {page_with_text("one"), page_with_text("two"),
                                                  page_with_text("three")};
  const auto bytes = pdf::build_pdf_document(pages, "Three");
  ASSERT_TRUE(bytes.has_value());
  const auto parsed = parse_pdf(*bytes);
  ASSERT_EQ(parsed.order.size(), 13U);
  EXPECT_EQ(parsed.body.at(1), "<< /Type /Pages /Kids [6 0 R 8 0 R 10 0 R] /Count 3 >>");
  // With i counted from 0, page i has its content stream at 5 + 2i and its page object at 6 + 2i,
  // so the stream always comes just before the page that refers to it.
  for (const auto& [page, stream] : {std::pair{6U, 5U}, std::pair{8U, 7U}, std::pair{10U, 9U}}) {
    EXPECT_EQ(parsed.body.at(page), "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 595 842] /Resources 4 0 R /Contents " +
                                        std::to_string(stream) + " 0 R >>");
  }
  EXPECT_NE(parsed.body.at(5).find("(one) Tj"), std::string::npos);
  EXPECT_NE(parsed.body.at(7).find("(two) Tj"), std::string::npos);
  EXPECT_NE(parsed.body.at(9).find("(three) Tj"), std::string::npos);
  EXPECT_EQ(parsed.body.at(11), "<< /Type /Catalog /Pages 1 0 R >>");
  EXPECT_TRUE(parsed.body.at(12).starts_with("<< /Title (Three) "));
  // Three pages give 4 + 6 + 3 = 13 objects, so there are 14 entries and 14 * 7 = 98 bytes.
  EXPECT_EQ(parsed.xref_dictionary, "<< /Type /XRef /Size 14 /W [1 4 2] /Root 11 0 R /Info 12 0 R /Length 98 >>");
  expect_consistent_xref(*bytes, 13);
}

TEST(EngravePdf, InformationTitle) {
  const struct {
    std::string_view title, written;
  } cases[] = {
      {"", "(Untitled Drum Score)"},           {"   ", "(Untitled Drum Score)"},     {"#+*", "(Untitled Drum Score)"},
      {"Caf\xC3\xA9 Groove", "(Caf? Groove)"}, {"Groove (live", "(Groove \\(live)"},
  };
  // A single page keeps the information dictionary at object 8, the number read below.
  const std::vector<glyphs::PageContent> pages = {page_with_text("x")};
  for (const auto& c : cases) {
    const auto parsed = parse_pdf(*pdf::build_pdf_document(pages, c.title));
    // Including " /Creator" in the prefix pins the end of the title string, so extra characters
    // after the expected title would fail.
    EXPECT_TRUE(parsed.body.at(8).starts_with("<< /Title " + std::string(c.written) + " /Creator")) << c.title;
  }
}

TEST(EngravePdf, GhostParenthesisIsEscapedInTheStream) {
  glyphs::PageContent page;
  glyphs::draw_ghost_parentheses(page, 100, 706);
  const auto bytes = pdf::build_pdf_document(std::vector{page}, "Ghost");
  ASSERT_TRUE(bytes.has_value());
  const std::string text = as_text(*bytes);
  // The glyph is itself a parenthesis. Unescaped, "(" would open a nested level in the PDF string,
  // which would then run on past its intended end.
  EXPECT_NE(text.find("\n(\\() Tj\n"), std::string::npos);
  EXPECT_NE(text.find("\n(\\)) Tj\n"), std::string::npos);
}

TEST(EngravePdf, EncodingErrorReturnsNoBytes) {
  glyphs::PageContent bad = page_with_text("x");
  glyphs::stroke_line(bad, 0, std::numeric_limits<float>::infinity(), 1, 1, 0, 1);
  // The bad page comes second, so the failure arises after a page that can be encoded. The result
  // must then hold the error alone, not a partial file.
  const std::vector<glyphs::PageContent> pages = {page_with_text("fine"), bad};
  const auto bytes = pdf::build_pdf_document(pages, "Broken");
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().message, "a non-finite real number cannot be written in a PDF");
}

TEST(EngravePdf, PagesFromASourceMatchPagesFromAList) {
  const std::vector<glyphs::PageContent> pages = {page_with_text("a"), page_with_text("b")};
  const auto listed = pdf::build_pdf_document(pages, "Same");
  // This overload takes a page count and a callback that fills the page for a given index, so a
  // caller need not hold all pages in a list.
  const auto produced = pdf::build_pdf_document(
      2, [&](std::uint64_t i, glyphs::PageContent& page) { page = pages[static_cast<std::size_t>(i)]; }, "Same");
  ASSERT_TRUE(listed.has_value());
  ASSERT_TRUE(produced.has_value());
  // Byte equality also requires that nothing in the output varies from one build to the next, such
  // as a creation time.
  EXPECT_EQ(*listed, *produced);
}

TEST(EngravePdf, QpdfAcceptsTheDocuments) {
  // GTEST_SKIP returns from the test, so no document is built on a machine without qpdf.
  if (!engrave_test::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  expect_qpdf_accepts(*pdf::build_pdf_document(std::vector{page_with_text("one")}, "One"), "doc-one");
  // The texts and the title include unmatched parentheses and a backslash, so an outside parser
  // also reads the escaped strings.
  const std::vector<glyphs::PageContent> three = {page_with_text("a"), page_with_text("b (c"), page_with_text("d\\e")};
  expect_qpdf_accepts(*pdf::build_pdf_document(three, "Three (pages"), "doc-three");
}

}  // namespace
