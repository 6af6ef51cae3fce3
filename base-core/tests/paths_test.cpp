/*
 * Checks the path helpers, mostly by tables of input and expected result. Equality, containment
 * and parents go by components rather than by raw text. File names and extensions come back as
 * optionals, where no value and an empty value mean different things. Only the file test touches
 * the disk, in a temporary directory that it makes and removes.
 */
#include "base_core/paths.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <vector>

namespace paths = base_core::paths;
namespace fs = std::filesystem;
using base_core::paths::contains_path;
using base_core::paths::is_file;
using base_core::paths::parent;
using base_core::paths::same_path;

namespace {

constexpr const char* kNone = "<none>";

// Maps a missing value to a marker, so that "a." with its empty extension stays distinct from
// "sheet", which has none.
std::string shown(std::optional<std::string_view> v) { return v ? std::string(*v) : kNone; }

TEST(Paths, EqualityIsLexicalByComponents) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Repeated slashes, inner "." parts and a trailing slash don't count, but a leading "." in a
  // relative path does. ".." isn't resolved, so "/a/../b" differs from "/b".
  const Case cases[] = {
      {"/a/b", "/a/b", true},        {"/a//b", "/a/b", true},     {"/a/./b", "/a/b", true},
      {"/a/b/", "/a/b", true},       {"a/b/.", "a/b", true},      {"/./a", "/a", true},
      {"", "", true},                {"/", "//", true},           {"./a", "a", false},
      {"a/b", "/a/b", false},        {"/a/../b", "/b", false},    {"/a/b", "/a/B", false},
      {"/a/bc", "/a/b/c", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_path(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    // Swapping the arguments must not change the answer.
    EXPECT_EQ(same_path(c.b, c.a), c.equal) << c.b << " vs " << c.a;
  }
}

TEST(Paths, ContainsLooksAtEveryEntry) {
  const std::vector<fs::path> list = {"/x", "/a/b/", "rel/dir"};
  EXPECT_TRUE(contains_path(list, "/a//b"));
  EXPECT_TRUE(contains_path(list, "rel/./dir"));
  EXPECT_FALSE(contains_path(list, "/a"));
  EXPECT_FALSE(contains_path({}, "/x"));
}

TEST(Paths, ParentWorksOnComponents) {
  struct Case {
    const char* path;
    std::optional<fs::path> parent;
  };
  // The root and the empty path have no parent, while a bare name has an empty one.
  const Case cases[] = {
      {"/a/b/model.onnx", fs::path("/a/b")}, {"/a", fs::path("/")}, {"/", std::nullopt},
      {"model.onnx", fs::path("")},          {"", std::nullopt},    {"a/b/", fs::path("a")},
      {"/a/./b", fs::path("/a")},
  };
  for (const Case& c : cases) EXPECT_EQ(parent(c.path), c.parent) << c.path;
}

TEST(Paths, FileTestFollowsLinks) {
  // mkdtemp overwrites the six X characters in place, so it needs a writable string.
  std::string made = (fs::temp_directory_path() / "base-core-paths-XXXXXX").string();
  ASSERT_NE(::mkdtemp(made.data()), nullptr);
  const fs::path dir = made;
  std::ofstream(dir / "model.onnx") << "x";
  fs::create_symlink(dir / "model.onnx", dir / "link.onnx");
  // A link can be created without its target; gone.onnx is never made, so following this link
  // fails.
  fs::create_symlink(dir / "gone.onnx", dir / "dangling.onnx");
  fs::create_directory(dir / "folder");
  EXPECT_TRUE(is_file(dir / "model.onnx"));
  EXPECT_TRUE(is_file(dir / "link.onnx"));
  EXPECT_FALSE(is_file(dir / "dangling.onnx"));
  EXPECT_FALSE(is_file(dir / "folder"));
  EXPECT_FALSE(is_file(dir / "missing"));
  fs::remove_all(dir);
}

TEST(Paths, FileNameAndExtension) {
  // A trailing slash or "." is skipped to find the name, but a final ".." yields none. A leading
  // dot starts no extension: ".profile" has none, while ".a.b" has "b".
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

TEST(Paths, ReplaceExtension) {
  // Just the last extension is replaced, and a name without one gains it. A path without a file
  // name, such as "dir/.." or "/", comes back unchanged, while "dir/name/" loses its trailing
  // slash.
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

TEST(Paths, ExtensionComparisonAndParent) {
  EXPECT_TRUE(paths::has_extension("Sheet.PDF", "pdf"));
  EXPECT_TRUE(paths::has_extension("a/b.Tmbx", "tmbx"));
  EXPECT_FALSE(paths::has_extension("groove.midi", "mid"));
  // An extension that isn't valid UTF-8 simply doesn't match.
  EXPECT_FALSE(paths::has_extension("a.\xFF", "pdf"));
  EXPECT_FALSE(paths::has_extension("sheet", "pdf"));
  // Where parent gives an empty path for a bare name, this gives ".".
  const struct {
    const char* path;
    const char* parent;
  } parents[] = {{"sheet.pdf", "."}, {"out/sheet.pdf", "out"}, {"/sheet.pdf", "/"}, {"a//b/", "a"}, {"..", "."}};
  for (const auto& c : parents) EXPECT_EQ(paths::parent_or_dot(c.path), c.parent) << c.path;
}

}  // namespace
