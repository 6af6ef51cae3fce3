/*
 * Tests AppImage detection and in-place replacement on real files in a temporary folder. The
 * fixture lays out an installed image, a staged new one and a download record that matches it. A
 * test takes a snapshot of the installed file, then disturbs one of these pieces or makes a chosen
 * step fail through the callback of replace(). Refusals are checked by their exact error text and
 * by the installed file's content, inode and mode, which have to be the old ones.
 */
#include "update_kit/appimage.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base_core/sha256.hpp"
#include "base_core/unique_fd.hpp"
#include "support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;
namespace appimage = update_kit::appimage;
using appimage::ReplaceStep;
using update_kit::release::Download;
using namespace update_kit::testing;

// Expected both for a change made before replace() is called and for one made while it runs.
constexpr std::string_view kChanged = "The installed AppImage changed after startup. Reopen it and check for updates.";

// ELF magic, class/data/version/ABI, then "AI" and type 2 at bytes 8 to 10.
std::string fake_image(std::string_view payload) {
  // The literals are split because E and A are hexadecimal digits and would be read as part of the
  // escape before them. The length is given since the header contains a zero byte: 4 bytes of
  // magic, 4 of class to ABI and 3 of AppImage mark make 11.
  return std::string("\x7F" "ELF\x02\x01\x01\x00" "AI\x02", 11) + std::string(payload);
}

// The members can't be protected: the lambdas in the case tables reach them through an
// AppImageTest reference, not through the class of the test itself.
class AppImageTest : public ::testing::Test {
 public:  // the case tables arrange the fixture's files
  AppImageTest() {
    fs::create_directories(dir_ / "opt");
    fs::create_directories(dir_ / "cache");
    write_file(installed(), old_);
    fs::permissions(installed(), fs::perms(0755));
    write_file(staged(), new_);
    // Deliberately not the installed file's 0755, so that a replacement which took over the staged
    // file's mode would be noticed.
    fs::permissions(staged(), fs::perms(0600));
    // Size and hash are computed from the staged bytes, so the record verifies until a test alters
    // one side.
    record_ = Download{"0.2.0", "tamborix-0.2.0-linux-x64.AppImage", new_.size(), base_core::sha256_hex(new_), "",
                       "linux-x64", "x86_64", "appimage"};
  }

  fs::path installed() const { return dir_ / "opt" / "Tamborix.AppImage"; }
  fs::path staged() const { return dir_ / "cache" / "tamborix-0.2.0-linux-x64.AppImage"; }
  // ASSERT macros need a function that returns void, so a failed snapshot is recorded with EXPECT
  // and an empty one is returned.
  appimage::AppImageSnapshot take() const {
    auto s = appimage::snapshot(installed());
    EXPECT_TRUE(s.has_value());
    return s.value_or(appimage::AppImageSnapshot{});
  }
  // Comparing the content alone would miss a swap for an identical copy; the inode shows that it
  // is still the same file. The last check looks for temporary files left beside it.
  void expect_old_image_intact(ino_t inode) const {
    EXPECT_EQ(read_file(installed()), old_);
    struct stat st{};
    ASSERT_EQ(::stat(installed().c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(st.st_mode & 0777, 0755U);
    EXPECT_TRUE(names_with_prefix(dir_ / "opt", ".tmp").empty());
  }

  TempDir dir_;
  std::string old_ = fake_image("old image, version 0.1.13");
  std::string new_ = fake_image("new image, version 0.2.0, a little longer");
  Download record_;
};

TEST_F(AppImageTest, CheckFileAcceptsOnlyRegularType2Images) {
  // 16 bytes with a valid ELF start but zeros at bytes 8 to 10, so the AppImage mark is what's
  // missing. The next file ends after "AI", at 10 bytes, one short of the 11-byte header.
  write_file(dir_ / "plain-elf", std::string("\x7F" "ELF\x02\x01\x01\x00\x00\x00\x00 rest", 16));
  write_file(dir_ / "short", std::string("\x7F" "ELF\x02\x01\x01\x00" "AI", 10));
  // Leads to a good image, so the refusal can only come from its being a link.
  fs::create_symlink(installed(), dir_ / "link");
  struct Case {
    fs::path path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {dir_ / "plain-elf", "The file is not a supported AppImage."},
      {dir_ / "short", "failed to fill whole buffer"},
      {dir_ / "link", "The AppImage is not a regular file."},
      {dir_ / "opt", "The AppImage is not a regular file."},
      {dir_ / "missing", "No such file or directory"},
  };
  for (const Case& c : cases) {
    const auto r = appimage::check_file(c.path);
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
  auto good = appimage::check_file(installed());
  ASSERT_TRUE(good.has_value()) << good.error();
  // A plain read, which starts at the descriptor's current position: getting the first magic byte
  // shows that the check hands the file back at its beginning.
  char first = 0;
  ASSERT_EQ(::read(good->get(), &first, 1), 1);
  EXPECT_EQ(first, '\x7F');
}

TEST_F(AppImageTest, LocateNeedsBothVariablesAndTheProgramInsideTheImage) {
  // This folder is not created, nor is the program in it, so the cases that are found also show
  // that locate() works without either existing.
  const fs::path appdir = dir_ / "mount";
  const fs::path exe = appdir / "usr" / "bin" / "tamborix";
  fs::create_symlink(installed(), dir_ / "via-link.AppImage");
  const std::string image = installed().string();
  const std::string linked = (dir_ / "via-link.AppImage").string();
  const std::string root = appdir.string();
  // The same root with a trailing slash, which must not change whether the program counts as
  // inside it.
  const std::string root_slash = root + "/";
  const std::string gone = (dir_ / "gone").string();
  // An existing folder, to tell a path that is not an image from one that is missing.
  const std::string folder = staged().parent_path().string();
  struct Case {
    const char* name;
    const char* appimage;
    const char* appdir;
    std::optional<fs::path> exe;
    bool found;
  };
  const std::vector<Case> cases = {
      {"AppImage run", image.c_str(), root.c_str(), exe, true},
      {"image through a link", linked.c_str(), root_slash.c_str(), exe, true},
      {"no APPDIR", image.c_str(), nullptr, exe, false},
      {"no APPIMAGE", nullptr, root.c_str(), exe, false},
      {"program outside usr/bin", image.c_str(), root.c_str(), appdir / "usr" / "lib" / "tamborix", false},
      {"program elsewhere", image.c_str(), root.c_str(), fs::path("/usr/bin/tamborix"), false},
      {"image missing", gone.c_str(), root.c_str(), exe, false},
      {"image not an AppImage", folder.c_str(), root.c_str(), exe, false},
  };
  for (const Case& c : cases) {
    const auto found = appimage::locate(c.appimage, c.appdir, c.exe);
    EXPECT_EQ(found.has_value(), c.found) << c.name;
    if (found) {
      // Also holds for the case started through a link: the path found is the image itself, so
      // that a replacement would not put a file in the link's place.
      EXPECT_EQ(found->path, fs::canonical(installed())) << c.name;
    }
  }
  EXPECT_FALSE(appimage::snapshot(fs::path("opt/Tamborix.AppImage")).has_value());  // not absolute
}

TEST_F(AppImageTest, ReplacementKeepsTheModeAndTheRunningImageOpen) {
  const auto snap = take();
  // Stands in for the running program, which keeps its image open while the path gets a new file.
  const base_core::UniqueFd running(::open(installed().c_str(), O_RDONLY));
  ASSERT_TRUE(appimage::replace(snap, staged(), record_).has_value());
  EXPECT_EQ(read_file(installed()), new_);
  struct stat st{};
  ASSERT_EQ(::stat(installed().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755U);
  EXPECT_TRUE(names_with_prefix(dir_ / "opt", ".tmp").empty());
  char first[4] = {};
  // Offset 11 skips the header and lands on the payload, which begins with "old " in the old image
  // and "new " in the new one.
  ASSERT_EQ(::pread(running.get(), first, 4, 11), 4);  // the old image stays readable
  EXPECT_EQ(std::string(first, 4), "old ");
}

TEST_F(AppImageTest, RefusedReplacementsLeaveTheOldImage) {
  struct Case {
    const char* name;
    std::function<void(AppImageTest&)> arrange;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"touched after start-up",
       [](AppImageTest& t) {
         // Leaves the access time alone and moves the modification time. Content, size and inode
         // stay the same, so the times have to give the change away.
         const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000, 5}};
         ::utimensat(AT_FDCWD, t.installed().c_str(), times, 0);
       },
       std::string(kChanged)},
      {"staged file not an AppImage",
       [](AppImageTest& t) {
         t.new_[9] = 'X';
         write_file(t.staged(), t.new_);
         t.record_.sha256 = base_core::sha256_hex(t.new_);
       },
       "The file is not a supported AppImage."},
      {"staged file is a link",
       [](AppImageTest& t) {
         // The link's target is the genuine staged image; nothing but the link is wrong.
         fs::rename(t.staged(), t.staged().string() + ".real");
         fs::create_symlink(t.staged().string() + ".real", t.staged());
       },
       "The AppImage is not a regular file."},
      {"copy does not match the record", [](AppImageTest& t) { t.record_.sha256.assign(64, '0'); },
       "The staged AppImage failed verification."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppImageTest& t = *this;
    write_file(installed(), old_);
    write_file(staged(), new_);
    record_.sha256 = base_core::sha256_hex(new_);
    // Taken after the files are rewritten, which changes their times, and before arrange(), whose
    // change it has to reveal.
    const auto snap = take();
    c.arrange(t);
    const auto r = appimage::replace(snap, staged(), record_);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
    expect_old_image_intact(snap.inode);
    // After the link case this removes the link itself, so the next round starts with a regular
    // file. The image is rebuilt below because one case alters its bytes.
    fs::remove(staged());
    new_ = fake_image("new image, version 0.2.0, a little longer");
  }
}

TEST_F(AppImageTest, SecondReplacerIsRefusedAtOnce) {
  const auto snap = take();
  // A flock lock belongs to the open file description, so a second open in the same process
  // conflicts just as another process would. The lock is held to the end of the test; a replace()
  // that waited for it would hang here.
  const base_core::UniqueFd other(::open(installed().c_str(), O_RDONLY));
  ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
  const auto r = appimage::replace(snap, staged(), record_);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Another instance is replacing the AppImage.");
  expect_old_image_intact(snap.inode);
}

TEST_F(AppImageTest, FailureAtAnyStepBeforeTheRenameLeavesTheOldImage) {
  // Ends with `rename`, whose callback comes before the rename is done. `sync_folder` is left out,
  // as the new image is already in place by then. The files are not set up again between rounds,
  // since a failed round must leave them usable.
  for (const ReplaceStep failing : {ReplaceStep::lock, ReplaceStep::identity, ReplaceStep::open_staged,
                                    ReplaceStep::copy, ReplaceStep::verify, ReplaceStep::permissions,
                                    ReplaceStep::recheck, ReplaceStep::rename}) {
    SCOPED_TRACE(static_cast<int>(failing));
    const auto snap = take();
    const auto r = appimage::replace(snap, staged(), record_, [&](ReplaceStep step) -> std::expected<void, std::string> {
      if (step == failing) return std::unexpected(std::string("injected failure"));
      return {};
    });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "injected failure");
    expect_old_image_intact(snap.inode);
  }
}

TEST_F(AppImageTest, ChangeDuringTheCopyIsCaught) {
  const auto snap = take();
  const auto r = appimage::replace(snap, staged(), record_, [&](ReplaceStep step) -> std::expected<void, std::string> {
    // The time is moved at the step after the copy and its verification, so a comparison made just
    // at the start would miss it.
    if (step == ReplaceStep::recheck) {
      const timespec times[2] = {{0, UTIME_OMIT}, {2'000'000, 0}};
      ::utimensat(AT_FDCWD, installed().c_str(), times, 0);
    }
    return {};
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), kChanged);
  expect_old_image_intact(snap.inode);
}

TEST_F(AppImageTest, UnflushedFolderAfterTheRenameStillCountsAsInstalled) {
  const auto snap = take();
  const auto r = appimage::replace(snap, staged(), record_, [](ReplaceStep step) -> std::expected<void, std::string> {
    // By now the path already names the new image; reporting a failure would tell the user that
    // the old one is still installed.
    if (step == ReplaceStep::sync_folder) return std::unexpected(std::string("Input/output error"));
    return {};
  });
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(read_file(installed()), new_);
}

TEST_F(AppImageTest, InstallStepVerifiesFirstAndNeedsAnAppImageRun) {
  const auto snap = take();
  // Only the hash in the record is wrong. The error text expected below differs from the one
  // replace() gives for a bad copy, which shows that the file is verified before the replacement
  // begins.
  Download wrong = record_;
  wrong.sha256.assign(64, 'a');
  EXPECT_EQ(update_kit::install_step(snap, staged(), wrong).error(), "The saved installer failed verification.");
  EXPECT_EQ(update_kit::install_step(std::nullopt, staged(), record_).error(),
            "Run the installed AppImage to update it in place.");
  // Checked before the successful call, to show that neither refusal touched the installed image.
  EXPECT_EQ(read_file(installed()), old_);
  ASSERT_TRUE(update_kit::install_step(snap, staged(), record_).has_value());
  EXPECT_EQ(read_file(installed()), new_);
}

}  // namespace
