/*
 * Runs the acceptance smoke on a real temporary folder, checking that it writes the same three
 * files on every run and that it refuses a folder that does not exist.
 */
#include "engine/service/export/render.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using engine::service::exporting::render::acceptance_smoke;

namespace {

// The report is compared byte for byte, including key order, indentation and the lack of a final
// newline, so a change to any of its values has to be made here too.
constexpr std::string_view kReport = R"({
  "events": 117,
  "measures": 8,
  "midi": "groove.mid",
  "pdf": "groove.pdf",
  "product": "tamborix",
  "schema": "tamborix.acceptance-smoke.v1",
  "version": "0.1.13"
})";

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(AcceptanceSmoke, WritesThreeFilesAndTheExactReport) {
  // The process id keeps test runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("tamborix-smoke-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto first = acceptance_smoke(dir.string() + "/");
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, kReport);
  EXPECT_EQ(read(dir / "report.json"), kReport);
  const std::string pdf = read(dir / "groove.pdf");
  const std::string midi = read(dir / "groove.mid");
  // The second run has no trailing slash and finds the folder already filled; it must overwrite
  // the files with identical bytes.
  auto second = acceptance_smoke(dir.string());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(read(dir / "groove.pdf"), pdf);
  EXPECT_EQ(read(dir / "groove.mid"), midi);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 3U);
  fs::remove_all(dir);
}

TEST(AcceptanceSmoke, MissingFolderIsNotCreated) {
  const fs::path dir = fs::temp_directory_path() / ("tamborix-smoke-missing-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  auto r = acceptance_smoke(dir.string());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Output directory does not exist: " + dir.string());
  EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
