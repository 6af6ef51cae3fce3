/*
 * Fixes, through tables of inputs and expected results, how path text is split into file name,
 * extension and parent, and how extensions are replaced and compared.
 */
#include "engine/infra/paths.hpp"

#include <gtest/gtest.h>

namespace paths = engine::infra::paths;

namespace {

// Keeps an absent result apart from an empty one: "a." has the extension "", while "sheet" has
// none.
constexpr const char* kNone = "<none>";

std::string shown(std::optional<std::string_view> v) { return v ? std::string(*v) : kNone; }

TEST(InfraPaths, FileNameAndExtension) {
  // Trailing slashes and "." parts are skipped, so "dir/." is named "dir", but a final ".." gives
  // no name. A leading dot does not start an extension: ".profile" has none, ".a.b" has "b".
  const struct {
    const char* path;
    const char* name;
    const char* ext;
  } cases[] = {
      {"sheet", "sheet", kNone},           {"dir/sheet.pdf", "sheet.pdf", "pdf"}, {"dir/name/", "name", kNone},
      {"dir/.", "dir", kNone},             {"dir/..", kNone, kNone},              {"/", kNone, kNone},
      {"", kNone, kNone},                  {".", kNone, kNone},                   {"./a.mid", "a.mid", "mid"},
      {"a//b", "b", kNone},                {".profile", ".profile", kNone},       {".a.b", ".a.b", "b"},
      {"a.", "a.", ""},                    {"dir.d/file", "file", kNone},         {"x.tar.gz", "x.tar.gz", "gz"},
      {"/abs/Sheet.PDF", "Sheet.PDF", "PDF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(paths::file_name(c.path)), c.name) << c.path;
    EXPECT_EQ(shown(paths::extension(c.path)), c.ext) << c.path;
  }
}

TEST(InfraPaths, ReplaceExtension) {
  // Only the last extension is replaced, and a name without one gains it. Paths without a file
  // name, such as "/" and "dir/..", come back unchanged.
  const struct {
    const char* path;
    const char* ext;
    const char* out;
  } cases[] = {
      {"sheet", "pdf", "sheet.pdf"},       {"sheet.pdf.txt", "pdf", "sheet.pdf.pdf"}, {"dir/name/", "pdf", "dir/name.pdf"},
      {"a.", "pdf", "a.pdf"},              {"dir/..", "pdf", "dir/.."},               {".profile", "pdf", ".profile.pdf"},
      {"dir.d/file", "mid", "dir.d/file.mid"}, {"groove.midi", "mid", "groove.mid"},  {"/", "pdf", "/"},
      {"dir/./x.json", "tmbx", "dir/./x.tmbx"},
  };
  for (const auto& c : cases) EXPECT_EQ(paths::replace_extension(c.path, c.ext), c.out) << c.path;
}

TEST(InfraPaths, ExtensionComparisonAndParent) {
  EXPECT_TRUE(paths::has_extension("Sheet.PDF", "pdf"));
  EXPECT_TRUE(paths::has_extension("a/b.Tmbx", "tmbx"));
  EXPECT_FALSE(paths::has_extension("groove.midi", "mid"));
  // A byte that is not valid UTF-8 simply fails to match.
  EXPECT_FALSE(paths::has_extension("a.\xFF", "pdf"));
  EXPECT_FALSE(paths::has_extension("sheet", "pdf"));
  const struct {
    const char* path;
    const char* parent;
  } parents[] = {{"sheet.pdf", "."}, {"out/sheet.pdf", "out"}, {"/sheet.pdf", "/"}, {"a//b/", "a"}, {"..", "."}};
  for (const auto& c : parents) EXPECT_EQ(paths::parent_or_dot(c.path), c.parent) << c.path;
}

}  // namespace
