#pragma once
// Test helpers: reading back the structure of a written PDF, running the
// system's PDF tools on it, and looking into page contents.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engrave_core/glyphs/page_content.hpp"
#include "engrave_core/pdf/object.hpp"
#include "engrave_core/pdf/writer.hpp"

namespace engrave_test {

struct XrefEntry {
  std::uint8_t type = 0;
  std::uint64_t field2 = 0;
  std::uint16_t field3 = 0;
};

struct ParsedPdf {
  std::string header;                         // up to the first object
  std::map<std::uint32_t, std::string> body;  // object number -> text between "obj\n" and "endobj"
  std::map<std::uint32_t, std::size_t> offset_of;
  std::vector<std::uint32_t> order;  // object numbers in file order
  std::uint64_t startxref = 0;
  std::string xref_dictionary;
  std::vector<XrefEntry> xref;
  std::string tail;  // from the last "startxref"
  std::string error;
};

inline std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Finds every "N 0 obj" at a line start, reads startxref and decodes the
// cross-reference stream it points at.
inline ParsedPdf parse_pdf(const std::vector<std::uint8_t>& bytes) {
  ParsedPdf out;
  const std::string s = as_text(bytes);
  std::size_t pos = 0;
  while (true) {
    std::size_t at = pos;
    // Next line start that holds "<digits> 0 obj\n".
    std::optional<std::size_t> found;
    for (std::size_t i = at; i < s.size(); ++i) {
      if (i != 0 && s[i - 1] != '\n') continue;
      std::size_t j = i;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
      if (j > i && s.compare(j, 7, " 0 obj\n") == 0) {
        found = i;
        break;
      }
    }
    if (!found) break;
    at = *found;
    if (out.order.empty()) out.header = s.substr(0, at);
    const std::size_t space = s.find(' ', at);
    const auto number = static_cast<std::uint32_t>(std::stoul(s.substr(at, space - at)));
    const std::size_t start = s.find('\n', at) + 1;
    // Streams may contain anything; skip their data by Length.
    std::size_t end = std::string::npos;
    const std::size_t stream_kw = s.find(">>\nstream\n", start);
    const std::size_t endobj = s.find("\nendobj", start);
    if (stream_kw != std::string::npos && stream_kw < endobj) {
      const std::size_t len_at = s.rfind("/Length ", stream_kw);
      const std::size_t length = std::stoul(s.substr(len_at + 8));
      const std::size_t data = stream_kw + 10;
      end = s.find("\nendobj", data + length);
    } else {
      end = endobj;
    }
    if (end == std::string::npos) {
      out.error = "unterminated object";
      return out;
    }
    out.body[number] = s.substr(start, end - start);
    out.offset_of[number] = at;
    out.order.push_back(number);
    pos = end + 7;
  }
  const std::size_t sx = s.rfind("startxref\n");
  if (sx == std::string::npos) {
    out.error = "no startxref";
    return out;
  }
  out.tail = s.substr(sx);
  out.startxref = std::stoull(s.substr(sx + 10));
  // The cross-reference stream object.
  const std::size_t obj_line = s.find('\n', out.startxref);
  const std::size_t stream_kw = s.find(">>\nstream\n", obj_line);
  out.xref_dictionary = s.substr(obj_line + 1, stream_kw + 2 - obj_line - 1);
  const std::size_t len_at = out.xref_dictionary.find("/Length ");
  const std::size_t length = std::stoul(out.xref_dictionary.substr(len_at + 8));
  const std::string data = s.substr(stream_kw + 10, length);
  for (std::size_t i = 0; i + 7 <= data.size(); i += 7) {
    const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(data[i + k]); };
    out.xref.push_back(
        XrefEntry{b(0), (std::uint64_t{b(1)} << 24) | (std::uint64_t{b(2)} << 16) | (std::uint64_t{b(3)} << 8) | b(4),
                  static_cast<std::uint16_t>((b(5) << 8) | b(6))});
  }
  return out;
}

inline bool have_program(const char* name) {
  const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// A file in the temporary folder, removed with the object.
class TempFile {
 public:
  TempFile(std::string_view stem, const std::vector<std::uint8_t>& bytes) {
    path_ = std::filesystem::temp_directory_path() /
            (std::string("engrave-") + std::string(stem) + "-" + std::to_string(::getpid()) + ".pdf");
    std::ofstream f(path_, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~TempFile() { std::filesystem::remove(path_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct ToolResult {
  int status = -1;
  std::string output;
};

// Runs a shell command and collects its standard output and error.
inline ToolResult run(const std::string& command) {
  ToolResult r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  r.status = ::pclose(p);
  return r;
}

// qpdf's check of the written file passes without a warning.
inline void expect_qpdf_accepts(const std::vector<std::uint8_t>& bytes, const char* stem) {
  const TempFile file(stem, bytes);
  const auto r = run("qpdf --check '" + file.path().string() + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
}

// The operations encoded as they appear in the content stream.
inline std::string stream_text(const engrave_core::glyphs::PageContent& page) {
  auto text = engrave_core::pdf::encode_operations(page.operations);
  return text ? *text : "<" + text.error().message + ">";
}

inline std::size_t count_tag(const engrave_core::glyphs::PageContent& page, std::string_view tag) {
  std::size_t n = 0;
  for (const auto& op : page.operations) {
    if (op.op == "BMC" && op.operands.size() == 1) {
      const auto* name = std::get_if<engrave_core::pdf::Name>(&op.operands[0].value);
      if (name != nullptr && name->value == tag) ++n;
    }
  }
  return n;
}

inline std::size_t count_occurrences(std::string_view haystack, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// The operations between the BMC of the i-th occurrence of a tag and its EMC.
inline engrave_core::glyphs::PageContent marked(const engrave_core::glyphs::PageContent& page, std::string_view tag,
                                                std::size_t index = 0) {
  engrave_core::glyphs::PageContent out;
  std::size_t seen = 0;
  for (std::size_t i = 0; i < page.operations.size(); ++i) {
    const auto& op = page.operations[i];
    if (op.op != "BMC") continue;
    const auto* name = std::get_if<engrave_core::pdf::Name>(&op.operands[0].value);
    if (name == nullptr || name->value != tag || seen++ != index) continue;
    int depth = 1;
    for (std::size_t j = i + 1; j < page.operations.size(); ++j) {
      if (page.operations[j].op == "BMC") ++depth;
      if (page.operations[j].op == "EMC" && --depth == 0) break;
      out.operations.push_back(page.operations[j]);
    }
    break;
  }
  return out;
}

}  // namespace engrave_test
