/*
 * Builds a complete PDF from page contents and a title. The object order is fixed: page tree, two
 * fonts and shared resources, then a content stream and a page object for each page, and at the
 * end catalog and info. Both public overloads hand assemble a callback that encodes one page, so
 * encoded pages go into the document one after another instead of being collected first. The first
 * error ends the build and is returned.
 */
#include "engrave_core/pdf/document.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "base_core/num.hpp"
#include "base_core/text.hpp"
#include "engrave_core/pdf/writer.hpp"

namespace engrave_core::pdf {
namespace {

// Appends one code point of well-formed UTF-8 at s[i] and returns its length.
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = 1;
  // The lead byte gives the length, tested from the longest form down. E2 82 AC starts as 0x2,
  // becomes 0x82 and ends as 0x20AC.
  if (b0 >= 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else if (b0 >= 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else {
    cp = b0;
    return 1;
  }
  // The size test prevents reading past the end if a sequence is cut short.
  for (std::size_t k = 1; k < len && i + k < s.size(); ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

// Spelled out because std::isalnum depends on the locale and is undefined for negative char
// values.
bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The Helvetica faces used here belong to the standard PDF fonts, so no font file or width table
// is embedded.
Dictionary font(std::string_view base_font) {
  Dictionary d;
  d.set("Type", Name{"Font"});
  d.set("Subtype", Name{"Type1"});
  d.set("BaseFont", Name{std::string(base_font)});
  d.set("Encoding", Name{"WinAnsiEncoding"});
  return d;
}

}  // namespace

// Reduces a text to printable ASCII with one character per code point: "Café" becomes "Caf?". If
// no letter or digit is left, as with "!!!" or a title wholly outside ASCII, the fallback is
// returned.
std::string pdf_safe_text(std::string_view text, std::string_view fallback) {
  // Ill-formed bytes become U+FFFD first, and so "?" below.
  const std::string valid = base_core::text::lossy_utf8(base_core::text::trim(text));
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    char32_t cp = 0;
    i += decode(valid, i, cp);
    if (cp >= 0x20 && cp <= 0x7E) {
      out.push_back(static_cast<char>(cp));
    } else if (base_core::text::is_unicode_space(cp)) {
      out.push_back(' ');
    } else {
      out.push_back('?');
    }
  }
  const std::string_view shown = base_core::text::trim(out);
  bool has_alnum = false;
  for (const char c : shown) has_alnum = has_alnum || is_ascii_alnum(c);
  if (shown.empty() || !has_alnum) return std::string(fallback);
  return out;
}

namespace {

namespace num = base_core::num;

// The size hint stays modest; beyond it the file grows as it is written.
constexpr std::uint64_t kReserveCap = std::uint64_t{256} << 20;

using EncodedPage = std::function<std::expected<std::string, Error>(std::uint64_t)>;

// Content stream i is object 5 + 2i and its page 6 + 2i.
constexpr std::uint32_t kFirstContents = 5;

std::expected<std::vector<std::uint8_t>, Error> assemble(std::uint64_t page_count, const EncodedPage& encoded_page,
                                                         std::string_view title) {
  // Object numbers are 32-bit, and three follow the last page.
  if (page_count > (std::numeric_limits<std::uint32_t>::max() - kFirstContents - 4) / 2) {
    return std::unexpected(Error{base_core::text::fill("a PDF document cannot hold {} pages", page_count)});
  }
  const auto pages = static_cast<std::uint32_t>(page_count);
  Document doc("1.5");
  // Has to be the first number handed out. Pages name the tree as Parent and the tree names the
  // pages as Kids, so one side must refer to numbers that have no value yet.
  const std::uint32_t page_tree = doc.reserve();

  // Every page's number is known up front, so the page tree can be given now
  // and each later object goes straight into the file.
  Array kids;
  kids.reserve(pages);
  // Page 0 is object 6, page 1 is object 8, and so on.
  for (std::uint32_t i = 0; i < pages; ++i) kids.emplace_back(Reference{kFirstContents + 1 + 2 * i, 0});
  Dictionary tree;
  tree.set("Type", Name{"Pages"});
  tree.set("Kids", std::move(kids));
  tree.set("Count", Integer{static_cast<std::int64_t>(pages)});
  if (auto r = doc.put(page_tree, Object{std::move(tree)}); !r) return std::unexpected(r.error());

  // Fonts and resources take numbers 2 to 4, after the tree's 1. Another shared object added
  // before the page loop would shift the numbers, and kFirstContents would have to change with it,
  // or Kids would point at the wrong objects.
  const Reference f1 = doc.add(Object{font("Helvetica")});
  const Reference f2 = doc.add(Object{font("Helvetica-Bold")});
  Dictionary fonts;
  fonts.set("F1", f1);
  fonts.set("F2", f2);
  Dictionary resources_dict;
  resources_dict.set("Font", std::move(fonts));
  const Reference resources = doc.add(Object{std::move(resources_dict)});

  for (std::uint32_t i = 0; i < pages; ++i) {
    auto data = encoded_page(i);
    if (!data) return std::unexpected(data.error());
    // Stop before building a file that the cross-reference offsets cannot reach.
    const std::uint64_t reach = doc.byte_size() + data->size();
    if (reach > kMaxXrefOffset) return std::unexpected(offset_reach_error(reach));
    if (i == 0) {
      // Later pages are about as long as the first; a larger file still grows.
      const std::uint64_t estimate = num::saturating_mul(data->size() + 256, pages) + 4096;
      doc.reserve_bytes(static_cast<std::size_t>(std::min<std::uint64_t>(estimate, kReserveCap)));
    }
    // The stream has to be added before its page, because the Kids written above expect the odd
    // number for contents and the even one for the page.
    const Reference contents = doc.add(Stream{Dictionary{}, std::move(*data)});
    Dictionary page_dict;
    page_dict.set("Type", Name{"Page"});
    page_dict.set("Parent", Reference{page_tree, 0});
    // A4 in points, with the origin at the lower left corner.
    page_dict.set("MediaBox", Array{Integer{0}, Integer{0}, Integer{595}, Integer{842}});
    page_dict.set("Resources", resources);
    page_dict.set("Contents", contents);
    doc.add(Object{std::move(page_dict)});
  }

  Dictionary catalog;
  catalog.set("Type", Name{"Catalog"});
  catalog.set("Pages", Reference{page_tree, 0});
  const Reference root = doc.add(Object{std::move(catalog)});

  Dictionary info_dict;
  info_dict.set("Title", LiteralString{pdf_safe_text(title, kUntitledTitle)});
  info_dict.set("Creator", LiteralString{"virer-ured"});
  info_dict.set("Producer", LiteralString{"virer-ured drum score renderer"});
  const Reference info = doc.add(Object{std::move(info_dict)});

  doc.trailer().set("Root", root);
  doc.trailer().set("Info", info);
  // Calls the overload that moves the file bytes out, which avoids a second copy of the document.
  return std::move(doc).serialize();
}

}  // namespace

std::expected<std::vector<std::uint8_t>, Error> build_pdf_document(std::span<const glyphs::PageContent> pages,
                                                                   std::string_view title) {
  return assemble(
      pages.size(), [&](std::uint64_t i) { return encode_operations(pages[static_cast<std::size_t>(i)].operations); },
      title);
}

std::expected<std::vector<std::uint8_t>, Error> build_pdf_document(std::uint64_t page_count, const PageSource& page,
                                                                   std::string_view title) {
  // One buffer serves all pages: clearing it keeps its capacity. The source is called in ascending
  // page order and finds the operation list empty each time.
  glyphs::PageContent content;
  return assemble(
      page_count,
      [&](std::uint64_t i) {
        content.operations.clear();
        page(i, content);
        return encode_operations(content.operations);
      },
      title);
}

}  // namespace engrave_core::pdf
