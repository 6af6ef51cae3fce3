/*
 * Pins down path comparison, lookup in a list, parent and the file test. The first three are
 * checked with paths that need not exist, because they work on the text of the components; the
 * file test looks at the disk and uses a TempDir.
 */
#include "onnx_core/paths.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "onnx_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using onnx_core::paths::contains_path;
using onnx_core::paths::is_file;
using onnx_core::paths::parent;
using onnx_core::paths::same_path;

TEST(OnnxPaths, EqualityIsLexicalByComponents) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Repeated slashes, inner dots and trailing slashes do not count. A leading "./" in a relative
  // path and ".." do, since ".." could be dropped correctly only by looking at links.
  const Case cases[] = {
      {"/a/b", "/a/b", true},        {"/a//b", "/a/b", true},     {"/a/./b", "/a/b", true},
      {"/a/b/", "/a/b", true},       {"a/b/.", "a/b", true},      {"/./a", "/a", true},
      {"", "", true},                {"/", "//", true},           {"./a", "a", false},
      {"a/b", "/a/b", false},        {"/a/../b", "/b", false},    {"/a/b", "/a/B", false},
      {"/a/bc", "/a/b/c", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_path(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    // Compared both ways round, since equality must not depend on the order.
    EXPECT_EQ(same_path(c.b, c.a), c.equal) << c.b << " vs " << c.a;
  }
}

TEST(OnnxPaths, ContainsLooksAtEveryEntry) {
  const std::vector<fs::path> list = {"/x", "/a/b/", "rel/dir"};
  EXPECT_TRUE(contains_path(list, "/a//b"));
  EXPECT_TRUE(contains_path(list, "rel/./dir"));
  // A folder above an entry is no match: the list is searched for equal paths, not for prefixes.
  EXPECT_FALSE(contains_path(list, "/a"));
  EXPECT_FALSE(contains_path({}, "/x"));
}

TEST(OnnxPaths, ParentWorksOnComponents) {
  struct Case {
    const char* path;
    std::optional<fs::path> parent;
  };
  // The root and the empty path have no parent, while a bare name has the empty path as its
  // parent. A trailing slash adds no component, so "a/b/" gives "a".
  const Case cases[] = {
      {"/a/b/model.onnx", fs::path("/a/b")}, {"/a", fs::path("/")}, {"/", std::nullopt},
      {"model.onnx", fs::path("")},          {"", std::nullopt},    {"a/b/", fs::path("a")},
      {"/a/./b", fs::path("/a")},
  };
  for (const Case& c : cases) EXPECT_EQ(parent(c.path), c.parent) << c.path;
}

TEST(OnnxPaths, FileTestFollowsLinks) {
  onnx_test::TempDir dir;
  onnx_test::write_file(dir / "model.onnx", "x");
  fs::create_symlink(dir / "model.onnx", dir / "link.onnx");
  // The target never exists, so following this link must end in false and not in an error.
  fs::create_symlink(dir / "gone.onnx", dir / "dangling.onnx");
  fs::create_directory(dir / "folder");
  EXPECT_TRUE(is_file(dir / "model.onnx"));
  EXPECT_TRUE(is_file(dir / "link.onnx"));
  EXPECT_FALSE(is_file(dir / "dangling.onnx"));
  EXPECT_FALSE(is_file(dir / "folder"));
  EXPECT_FALSE(is_file(dir / "missing"));
}

}  // namespace
