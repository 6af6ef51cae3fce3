/*
 * Checks that publishing a file puts the whole content at the target with mode 0600, or fails with
 * an exact message. Each test works in the fixture's own folder, calls the publish function with a
 * target path, a short name and the bytes, and then looks at what the folder holds, temporary
 * files included.
 */
#include "engine/infra/bundle/publish.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../support/temp_folder.hpp"

namespace fs = std::filesystem;
using engine::infra::bundle::publish_file_atomically;

namespace {

class PublishTest : public temp_folder::Fixture {
 protected:
  PublishTest() : Fixture("publish") {}

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // A view of the caller's characters without a copy; the tests pass string literals, which
  // outlive the call.
  static std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
  }
  // Directory order is unspecified, so the tests ask just whether this list is empty.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string n = e.path().filename().string();
      if (n.starts_with(".tamborix-project-")) names.push_back(n);
    }
    return names;
  }
};

TEST_F(PublishTest, WritesAndReplacesWithOwnerOnlyMode) {
  const fs::path target = dir_ / "sheet.pdf";
  ASSERT_TRUE(publish_file_atomically(target.string(), "sheet.pdf", bytes("first")).has_value());
  EXPECT_EQ(read(target), "first");
  ASSERT_TRUE(publish_file_atomically(target.string(), "sheet.pdf", bytes("second, longer")).has_value());
  EXPECT_EQ(read(target), "second, longer");
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // st_mode also carries the file type, which the mask 0777 removes; 0600 is read and write for
  // the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(PublishTest, AnExportRemovesWhatAKilledSaveLeft) {
  // The unnamed stream closes at the end of this statement, so the file is complete on disk before
  // the publish starts.
  std::ofstream(dir_ / ".tamborix-project-k1ll3d.tmp") << "left behind";
  ASSERT_TRUE(publish_file_atomically((dir_ / "sheet.pdf").string(), "sheet.pdf", bytes("pdf")).has_value());
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(PublishTest, RefusesAFolderAndLeavesNothingBehind) {
  fs::create_directory(dir_ / "out.pdf");
  auto r = publish_file_atomically((dir_ / "out.pdf").string(), "out.pdf", bytes("x"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "output must name a regular file");
  EXPECT_TRUE(fs::is_directory(dir_ / "out.pdf"));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(PublishTest, FailedRenameRemovesTheTemporaryFile) {
  // "new.pdf/" names a folder that does not exist: the rename is what fails.
  auto r = publish_file_atomically((dir_ / "new.pdf").string() + "/", "new.pdf", bytes("x"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "cannot publish new.pdf: Not a directory");
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(fs::exists(dir_ / "new.pdf"));
}

TEST_F(PublishTest, MissingFolderFailsWithTheSystemText) {
  auto r = publish_file_atomically((dir_ / "no-such-folder" / "a.mid").string(), "a.mid", bytes("x"));
  ASSERT_FALSE(r.has_value());
  // Here the error is the bare system text, without the "cannot publish" prefix of a failed
  // rename.
  EXPECT_EQ(r.error(), "No such file or directory");
}

}  // namespace
