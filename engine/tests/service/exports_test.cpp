/*
 * Runs the PDF and MIDI exports against real files in a temporary folder. The tests look at the
 * path an export returns, the bytes it wrote and the full list of names in the folder, so a stray
 * or half-written file would show up too. Where PDF tools are installed, their output is checked
 * as well; without them those checks are left out.
 */
#include "engine/service/export/exports.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>

#include "../support/temp_folder.hpp"
#include "engine/domain/demo.hpp"

namespace fs = std::filesystem;
namespace exporting = engine::service::exporting;

namespace {

class ExportTest : public temp_folder::Fixture {
 protected:
  ExportTest() : Fixture("export") {}

  std::string at(std::string_view name) const { return (dir_ / name).string(); }
  // A file that cannot be opened reads as an empty string, with no error.
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared
    // with a literal list.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Output of a command, or nullopt when it could not run.
  static std::optional<std::string> run(const std::string& command) {
    // The pipe is closed on every return path, and its exit status is dropped, so callers must
    // judge by the text. A tool the shell cannot find still yields the shell's message, which is
    // why callers ask have() first.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>&1").c_str(), "r"), ::pclose);
    if (!pipe) return std::nullopt;
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
    return out;
  }
  static bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }
};

TEST(ExportPaths, ForcedExtensions) {
  // Only the last extension counts, and case is ignored when comparing it. So "Sheet.PDF" stays,
  // "sheet.pdf.txt" loses just ".txt", and the bare dot of "take." is an empty extension that gets
  // filled.
  const struct {
    const char* path;
    const char* ext;
    const char* out;
  } cases[] = {{"sheet", "pdf", "sheet.pdf"},       {"Sheet.PDF", "pdf", "Sheet.PDF"},
               {"sheet.pdf.txt", "pdf", "sheet.pdf.pdf"}, {"groove.midi", "mid", "groove.mid"},
               {"groove.MID", "mid", "groove.MID"},  {"out/take.", "mid", "out/take.mid"}};
  for (const auto& c : cases) EXPECT_EQ(exporting::with_extension(c.path, c.ext), c.out) << c.path;
}

TEST_F(ExportTest, WritesTheForcedNameAndReportsIt) {
  const auto score = engine::domain::demo::demo_groove();
  auto pdf = exporting::export_pdf(score, at("sheet"));
  ASSERT_TRUE(pdf.has_value()) << pdf.error();
  EXPECT_EQ(*pdf, at("sheet.pdf"));
  EXPECT_TRUE(read(*pdf).starts_with("%PDF-1.5\n"));
  auto midi = exporting::export_midi(score, at("groove.midi"));
  ASSERT_TRUE(midi.has_value()) << midi.error();
  EXPECT_EQ(*midi, at("groove.mid"));
  EXPECT_TRUE(read(*midi).starts_with("MThd"));
  EXPECT_EQ(names(), (std::vector<std::string>{"groove.mid", "sheet.pdf"}));
}

TEST_F(ExportTest, RefusesWhatIsNotAFile) {
  fs::create_directory(dir_ / "out.pdf");
  const auto score = drum_score::default_score();
  auto folder = exporting::export_pdf(score, at("out.pdf"));
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), "output must name a regular file");
  auto forced = exporting::export_pdf(score, at("out"));  // the folder is met once ".pdf" is added
  ASSERT_FALSE(forced.has_value());
  EXPECT_EQ(forced.error(), "output must name a regular file");
  // The name ".." cannot take an extension, so it fails with a text of its own, before any
  // question of what exists on disk.
  auto parent = exporting::export_midi(score, at(".."));
  ASSERT_FALSE(parent.has_value());
  EXPECT_EQ(parent.error(), "export output must name a file");
  EXPECT_EQ(names(), (std::vector<std::string>{"out.pdf"}));
}

TEST_F(ExportTest, FailedExportKeepsThePreviousFile) {
  const auto demo = engine::domain::demo::demo_groove();
  ASSERT_TRUE(exporting::export_pdf(demo, at("take.pdf")).has_value());
  ASSERT_TRUE(exporting::export_midi(demo, at("take.mid")).has_value());
  const std::string pdf_before = read(at("take.pdf"));
  const std::string midi_before = read(at("take.mid"));

  drum_score::DrumScore huge = demo;  // past the 6-hour bound of every score
  // Seven hours are 25,200,000 ms, against a bound of 21,600,000.
  huge.durationMs = 7ULL * 3600 * 1000;
  auto pdf = exporting::export_pdf(huge, at("take.pdf"));
  ASSERT_FALSE(pdf.has_value());
  EXPECT_TRUE(pdf.error().starts_with("drum score export failed: ")) << pdf.error();

  drum_score::DrumScore far = demo;
  far.tempoBpm = 320;
  // A quarter lasts 187.5 ms at 320 BPM, so this event lies about 8.9 million quarters into the
  // score.
  far.events.back().timestampMs = 1'677'721'600;  // beyond the last MIDI tick at 320 BPM
  auto midi = exporting::export_midi(far, at("take.mid"));
  ASSERT_FALSE(midi.has_value());
  EXPECT_EQ(midi.error(), "drum score export failed: drum score position exceeds supported MIDI tick bounds");

  // Both earlier files must survive byte for byte, and the list of names shows that the failed
  // attempts left nothing beside them.
  EXPECT_EQ(read(at("take.pdf")), pdf_before);
  EXPECT_EQ(read(at("take.mid")), midi_before);
  EXPECT_EQ(names(), (std::vector<std::string>{"take.mid", "take.pdf"}));
}

TEST_F(ExportTest, EmptyScoreStillExports) {
  const auto empty = drum_score::default_score();
  ASSERT_TRUE(exporting::export_pdf(empty, at("empty")).has_value());
  ASSERT_TRUE(exporting::export_midi(empty, at("empty")).has_value());
  // The exports above are checked everywhere; only the page count depends on the tool.
  if (have("pdfinfo")) {
    auto info = run("pdfinfo '" + at("empty.pdf") + "'");
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(std::regex_search(*info, std::regex("Pages: +1\n"))) << *info;
  }
}

TEST_F(ExportTest, DemoSheetReadsBackInPdfTools) {
  auto pdf = exporting::export_pdf(engine::domain::demo::demo_groove(), at("groove.pdf"));
  ASSERT_TRUE(pdf.has_value()) << pdf.error();
  // The skip comes after the export, so a failing export is reported even where the tools are
  // missing.
  if (!have("qpdf") || !have("pdftotext")) GTEST_SKIP() << "qpdf or pdftotext not installed";
  auto check = run("qpdf --check '" + *pdf + "'");
  ASSERT_TRUE(check.has_value());
  EXPECT_NE(check->find("No syntax or stream encoding errors found"), std::string::npos) << *check;
  // The final dash sends the text to standard output, where run() can collect it.
  auto text = run("pdftotext '" + *pdf + "' -");
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("Vurivo Zadov"), std::string::npos) << *text;
  EXPECT_NE(text->find("Page 1 of 1"), std::string::npos) << *text;
  EXPECT_NE(text->find("Tempo: quarter = 106 BPM"), std::string::npos) << *text;
}

}  // namespace
