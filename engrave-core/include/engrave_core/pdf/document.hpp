#pragma once
// The drum sheet as a PDF file: fonts, shared resources, one content stream and
// one page per page, the page tree, the catalog and the document information.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engrave_core/glyphs/page_content.hpp"
#include "engrave_core/pdf/object.hpp"

namespace engrave_core::pdf {

inline constexpr std::string_view kUntitledTitle = "Untitled Drum Score";

// Free text reduced to what the standard fonts show: trimmed, printable ASCII
// kept, white space as a space, anything else as "?"; the fallback when
// nothing with an ASCII letter or digit is left.
std::string pdf_safe_text(std::string_view text, std::string_view fallback);

std::expected<std::vector<std::uint8_t>, Error> build_pdf_document(std::span<const glyphs::PageContent> pages,
                                                                   std::string_view title);

// The same document with each page built on demand and encoded at once, so
// only one page's operations are held at a time. The source appends the
// page's operations to an empty PageContent whose storage is reused.
using PageSource = std::function<void(std::uint64_t page_index, glyphs::PageContent& page)>;
std::expected<std::vector<std::uint8_t>, Error> build_pdf_document(std::uint64_t page_count, const PageSource& page,
                                                                   std::string_view title);

}  // namespace engrave_core::pdf
