/*
 * Tests how the ONNX Runtime library is located: which folders are searched, in what order their
 * candidate files are tried, and which are refused because other users could change them. A
 * RuntimeSearch is built by with_folder or for_model, find picks the library or returns an error
 * naming what was tried, and locate_runtime goes from a model path to the file's path, size and
 * SHA-256. ORT_DYLIB_PATH is process-wide state that for_model reads, so the tests calling it set
 * up the variable first.
 */
#include <gtest/gtest.h>
#include <grp.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "onnx_core/runtime.hpp"
#include "onnx_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using onnx_core::RuntimeExpectation;
using onnx_core::RuntimeSearch;
using onnx_test::TempDir;
using onnx_test::write_file;

// Each step hands the search built so far to with_folder and takes back the new one, so repeated
// folders are dropped here too.
RuntimeSearch search_of(std::initializer_list<fs::path> folders) {
  RuntimeSearch s;
  for (const auto& f : folders) s = RuntimeSearch::with_folder(std::move(s), f);
  return s;
}

// A search that unexpectedly succeeds returns its path after "found ", so a failed comparison
// shows which file was picked and error() is not read from a result that holds a value.
std::string error_text(const RuntimeSearch& s) {
  auto found = RuntimeSearch::find(s);
  if (found) return "found " + found->string();
  return found.error().fmt();
}

std::string candidates_text(const fs::path& f) {
  const auto c = RuntimeSearch::candidate_files(f);
  return c[0].string() + ", " + c[1].string() + ", " + c[2].string() + ", " + c[3].string();
}

void set_mode(const fs::path& p, fs::perms perms) {
  fs::permissions(p, perms, fs::perm_options::replace);
}

TEST(OnnxRuntimeSearch, CandidatesOfAFolderInOrder) {
  const auto c = RuntimeSearch::candidate_files("/opt/r");
  EXPECT_EQ(c[0], "/opt/r/linux-x64/libonnxruntime.so");
  EXPECT_EQ(c[1], "/opt/r/linux-x64/libonnxruntime.so.1.26.0");
  EXPECT_EQ(c[2], "/opt/r/libonnxruntime.so");
  EXPECT_EQ(c[3], "/opt/r/libonnxruntime.so.1.26.0");
}

TEST(OnnxRuntimeSearch, WithFolderDropsEqualFoldersAnywhere) {
  // The third and fourth entries are other spellings of the first two, and neither stands next to
  // the one it repeats. The first spelling keeps its place, so five entries give three.
  const RuntimeSearch s = search_of({"/x/y", "/z", "/x//y/", "/z/.", "/w"});
  EXPECT_EQ(s.folders, (std::vector<fs::path>{"/x/y", "/z", "/w"}));
  EXPECT_FALSE(s.explicit_library);
}

TEST(OnnxRuntimeSearch, NothingFoundListsEveryCandidate) {
  EXPECT_EQ(error_text(RuntimeSearch{}),
            "model runtime unavailable: ONNX Runtime binary was not found. Searched: no supported "
            "platform candidates");
  TempDir dir;
  const fs::path a = dir / "a", b = dir / "b";
  fs::create_directories(a / "libonnxruntime.so");  // a folder is no library
  EXPECT_EQ(error_text(search_of({a, b})),
            "model runtime unavailable: ONNX Runtime binary was not found. Searched: " +
                candidates_text(a) + ", " + candidates_text(b));
}

TEST(OnnxRuntimeSearch, FirstFileInFolderOrderWins) {
  TempDir dir;
  const fs::path a = dir / "a", b = dir / "b";
  fs::create_directories(a);
  write_file(b / "libonnxruntime.so", "lib b plain");
  write_file(b / "linux-x64/libonnxruntime.so", "lib b platform");
  EXPECT_EQ(RuntimeSearch::find(search_of({a, b})).value(), b / "linux-x64/libonnxruntime.so");
  // This is the last candidate of a and still beats the first one of b: folder order outranks the
  // order inside a folder.
  write_file(a / "libonnxruntime.so.1.26.0", "lib a versioned");
  EXPECT_EQ(RuntimeSearch::find(search_of({a, b})).value(), a / "libonnxruntime.so.1.26.0");
}

TEST(OnnxRuntimeSearch, ExplicitLibraryIsUsedAloneAndMustBeAFile) {
  TempDir dir;
  write_file(dir / "f/libonnxruntime.so", "lib");
  write_file(dir / "chosen.so", "explicit");
  RuntimeSearch s = search_of({dir / "f"});
  s.explicit_library = dir / "chosen.so";
  EXPECT_EQ(RuntimeSearch::find(s).value(), dir / "chosen.so");
  // The folder f holds a good library, so falling back to the folders would show up as "found".
  // The empty path is a set value too, and its message ends right after the colon and space.
  for (const fs::path& bad : {dir / "missing.so", dir / "f", fs::path("")}) {
    s.explicit_library = bad;
    EXPECT_EQ(error_text(s),
              "model runtime unavailable: explicit ONNX Runtime library is not a file: " + bad.string());
  }
}

TEST(OnnxRuntimeSearch, SharedFoldersAndFilesAreSkipped) {
  TempDir dir;
  const fs::path f = dir / "f";
  write_file(f / "linux-x64/libonnxruntime.so", "in a shared folder");
  write_file(f / "linux-x64/libonnxruntime.so.1.26.0", "in a sticky shared folder");
  write_file(f / "libonnxruntime.so", "writable by all");
  // The sticky bit keeps users from removing each other's files, but the folder stays writable by
  // all and its two candidates are still skipped.
  set_mode(f / "linux-x64", fs::perms::all | fs::perms::sticky_bit);
  set_mode(f / "libonnxruntime.so", fs::perms(0666));
  const auto c = RuntimeSearch::candidate_files(f);
  const std::string folder_reason = " was skipped because its folder " + (f / "linux-x64").string() +
                                    " is writable by all users. ";
  // The skipped candidates are named with their reasons ahead of the whole list.
  EXPECT_EQ(error_text(search_of({f})),
            "model runtime unavailable: ONNX Runtime binary was not found. " + c[0].string() + folder_reason +
                c[1].string() + folder_reason + c[2].string() + " was skipped because its file " + c[2].string() +
                " is writable by all users. Searched: " + c[0].string() + " (skipped: unsafe folder), " +
                c[1].string() + " (skipped: unsafe folder), " + c[2].string() + " (skipped: unsafe file), " +
                c[3].string());
  // A safe candidate after the skipped ones is still found.
  write_file(f / "libonnxruntime.so.1.26.0", "fine");
  EXPECT_EQ(RuntimeSearch::find(search_of({f})).value(), c[3]);
  // The verdict is not remembered between searches: once the folder's mode is 0755 its first
  // candidate wins, ahead of c[3].
  set_mode(f / "linux-x64", fs::perms(0755));
  EXPECT_EQ(RuntimeSearch::find(search_of({f})).value(), c[0]);
}

// A umask of 002 leaves what the user installs writable by the user's own
// group; a group shared with others still makes a folder unsafe.
TEST(OnnxRuntimeSearch, GroupWritableIsSafeOnlyForTheUsersOwnGroup) {
  TempDir dir;
  const fs::path f = dir / "f";
  write_file(f / "libonnxruntime.so", "installed with umask 002");
  set_mode(f, fs::perms(0775));
  set_mode(f / "libonnxruntime.so", fs::perms(0664));
  // getgrgid returns null when the group has no entry, and gr_mem ends with a null pointer, so a
  // null first element means no listed members. Just in that case is the group taken as the user's
  // own and the first half checked.
  const group* own = ::getgrgid(::getegid());
  const bool per_user_group = own != nullptr && (own->gr_mem == nullptr || own->gr_mem[0] == nullptr);
  if (per_user_group) {
    EXPECT_EQ(onnx_core::library_safety(f / "libonnxruntime.so"), onnx_core::LibrarySafety::Safe);
    EXPECT_EQ(onnx_core::safety_reason(f / "libonnxruntime.so"), "");
  }
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another group";
  // The mode stays 0775, so the new group is what makes the folder refused.
  ASSERT_EQ(::chown(f.c_str(), 0, 65534), 0);
  EXPECT_EQ(onnx_core::library_safety(f / "libonnxruntime.so"), onnx_core::LibrarySafety::UnsafeFolder);
  EXPECT_EQ(onnx_core::safety_reason(f / "libonnxruntime.so"),
            "folder " + f.string() + " is writable by group 65534, which is not this user's own");
  // Without group write the folder passes although group 65534 still has it, which leaves the 0664
  // file, now given to that group, as the cause.
  set_mode(f, fs::perms(0755));
  ASSERT_EQ(::chown((f / "libonnxruntime.so").c_str(), 0, 65534), 0);
  EXPECT_EQ(onnx_core::library_safety(f / "libonnxruntime.so"), onnx_core::LibrarySafety::UnsafeFile);
}

TEST(OnnxRuntimeSearch, LinkIntoASharedFolderIsSkipped) {
  TempDir dir;
  write_file(dir / "shared/libonnxruntime.so.1.26.0", "planted");
  set_mode(dir / "shared", fs::perms::all);
  fs::create_directories(dir / "f");
  fs::create_symlink(dir / "shared/libonnxruntime.so.1.26.0", dir / "f/libonnxruntime.so");
  // The link sits in an ordinary folder; its target's folder is open to all, so the verdict has to
  // come from following the link.
  EXPECT_EQ(onnx_core::library_safety(dir / "f/libonnxruntime.so"),
            onnx_core::LibrarySafety::UnsafeFolder);
  EXPECT_NE(error_text(search_of({dir / "f"})).find("libonnxruntime.so (skipped: unsafe folder)"),
            std::string::npos);
}

TEST(OnnxRuntimeSearch, ForeignOwnersAreSkipped) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand files to another user";
  TempDir dir;
  write_file(dir / "f/libonnxruntime.so", "foreign file");
  // No mode is changed in this test, so ownership by itself decides. First the file changes hands
  // inside a folder that stays root's, then a folder whose file stays root's.
  ASSERT_EQ(::chown((dir / "f/libonnxruntime.so").c_str(), 65534, 65534), 0);
  EXPECT_EQ(onnx_core::library_safety(dir / "f/libonnxruntime.so"),
            onnx_core::LibrarySafety::UnsafeFile);
  write_file(dir / "g/libonnxruntime.so", "in a foreign folder");
  ASSERT_EQ(::chown((dir / "g").c_str(), 65534, 65534), 0);
  EXPECT_EQ(onnx_core::library_safety(dir / "g/libonnxruntime.so"),
            onnx_core::LibrarySafety::UnsafeFolder);
}

TEST(OnnxRuntimeSearch, ExplicitLibraryInAWeakPlaceFails) {
  TempDir dir;
  write_file(dir / "shared/lib.so", "x");
  set_mode(dir / "shared", fs::perms::all);
  write_file(dir / "lib.so", "y");
  set_mode(dir / "lib.so", fs::perms(0666));
  RuntimeSearch s;
  s.explicit_library = dir / "shared/lib.so";
  EXPECT_EQ(error_text(s), "model runtime unavailable: explicit ONNX Runtime library is in an "
                           "unsafe folder: " + (dir / "shared/lib.so").string());
  s.explicit_library = dir / "lib.so";
  EXPECT_EQ(error_text(s), "model runtime unavailable: explicit ONNX Runtime library is an unsafe "
                           "file: " + (dir / "lib.so").string());
}

TEST(OnnxRuntimeSearch, ModelSearchWalksAncestorsThenResourceFolders) {
  const onnx_test::ScopedEnv env("ORT_DYLIB_PATH", nullptr);
  const std::vector<fs::path> resources = {"/r", "/a/b", "/a"};
  // The ancestors /a/b, /a and / each give models/onnxruntime and onnxruntime, six folders.
  // Resource /r adds those two and itself. For /a/b and /a the subfolders are already listed, so
  // each adds just itself: 6 + 3 + 2 = 11.
  const RuntimeSearch s = RuntimeSearch::for_model("/a/b/model.onnx", resources);
  EXPECT_FALSE(s.explicit_library);
  EXPECT_EQ(s.folders, (std::vector<fs::path>{
                           "/a/b/models/onnxruntime", "/a/b/onnxruntime", "/a/models/onnxruntime",
                           "/a/onnxruntime", "/models/onnxruntime", "/onnxruntime",
                           "/r/models/onnxruntime", "/r/onnxruntime", "/r", "/a/b", "/a"}));
  const RuntimeSearch relative = RuntimeSearch::for_model("model.onnx", {});
  EXPECT_EQ(relative.folders, (std::vector<fs::path>{"models/onnxruntime", "onnxruntime"}));
  EXPECT_TRUE(RuntimeSearch::for_model("", {}).folders.empty());
}

TEST(OnnxRuntimeSearch, OrtDylibPathOverridesTheFolders) {
  TempDir dir;
  write_file(dir / "onnxruntime/libonnxruntime.so", "beside the model");
  const fs::path model = dir / "model.onnx";
  {
    const onnx_test::ScopedEnv env("ORT_DYLIB_PATH", (dir / "missing.so").c_str());
    const RuntimeSearch s = RuntimeSearch::for_model(model, {});
    EXPECT_EQ(s.explicit_library, dir / "missing.so");
    EXPECT_EQ(onnx_core::locate_runtime(model, {}).error().fmt(),
              "model runtime unavailable: explicit ONNX Runtime library is not a file: " +
                  (dir / "missing.so").string());
  }
  {
    // An empty value is an explicit library too, and never a file: no folder is searched.
    const onnx_test::ScopedEnv env("ORT_DYLIB_PATH", "");
    // Comparing with an empty path succeeds just when the optional holds one; an unset optional
    // would not be equal.
    EXPECT_EQ(RuntimeSearch::for_model(model, {}).explicit_library, fs::path());
    EXPECT_EQ(onnx_core::locate_runtime(model, {}).error().fmt(),
              "model runtime unavailable: explicit ONNX Runtime library is not a file: ");
  }
}

TEST(OnnxRuntimeSearch, LocateMeasuresTheLinkTarget) {
  const onnx_test::ScopedEnv env("ORT_DYLIB_PATH", nullptr);
  TempDir dir;
  write_file(dir / "models/onnxruntime/linux-x64/libonnxruntime.so.1.26.0", "abc");
  // The link's target is relative to the link's own folder. Its name is the first candidate there,
  // so the search arrives at the link before the versioned file.
  fs::create_symlink("libonnxruntime.so.1.26.0",
                     dir / "models/onnxruntime/linux-x64/libonnxruntime.so");
  const auto e = onnx_core::locate_runtime(dir / "models/model.onnx", {}).value();
  EXPECT_EQ(e.path, fs::canonical(dir / "models/onnxruntime/linux-x64/libonnxruntime.so.1.26.0"));
  // The three bytes are those of "abc" and the digest is its SHA-256. Measuring the link itself
  // would give 24, the length of the name it holds.
  EXPECT_EQ(e.bytes, 3u);
  EXPECT_EQ(e.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(OnnxRuntimeSearch, TheBuildPlacesTheRuntimeWhereTheProgramLooks) {
  if (!onnx_test::have_runtime()) GTEST_SKIP() << "ONNX Runtime is not in .deps";
  const onnx_test::ScopedEnv env("ORT_DYLIB_PATH", nullptr);
  // The program's resource folder: <program folder>/resources.
  const std::vector<fs::path> resources = {fs::path(ONNX_TEST_APP_RESOURCES)};
  TempDir dir;
  const auto e = onnx_core::locate_runtime(dir / "model.onnx", resources).value();
  EXPECT_EQ(e.path, fs::canonical(fs::path(ONNX_TEST_APP_RESOURCES) /
                                  "onnxruntime/linux-x64/libonnxruntime.so.1.26.0"));
  // Size and digest pin one exact binary; another build of the library needs both values changed,
  // and the file name too if its version differs.
  EXPECT_EQ(e.bytes, 37208616u);
  EXPECT_EQ(e.sha256, "57625571931dd813257ed422fe73ba2c25aadcc5640d9c6743e71540135c227e");
}

}  // namespace
