/*
 * Checks how a downloaded installer is handed to the desktop: revealed through gdbus, with
 * xdg-open on its folder as the fallback, or opened with xdg-open. The fixture replaces PATH with
 * a folder of shell stubs that write their arguments to record files, and the tests compare these
 * with the expected call. Delivery goes on in a named thread after the call has returned, so
 * records are polled for, and a program that must not run is checked by a short wait that finds
 * none. Marker files in the temporary folder make a stub fail or wait.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixtures.hpp"
#include "update_kit/desktop/delivery.hpp"
#include "update_kit/release/download.hpp"

namespace {

namespace fs = std::filesystem;
using update_kit::desktop::DeliveryAction;
using update_kit::release::download::reveal_installer;
using namespace update_kit::testing;

// Stub `gdbus` and `xdg-open` on a PATH of their own record their argument
// vectors (NUL-separated) into files named after them.
class DesktopTest : public ::testing::Test {
 protected:
  // PATH holds nothing but the stub folder, so the real programs cannot be found and a removed
  // stub counts as not installed.
  DesktopTest() : path_env_("PATH", (dir_ / "bin").string()) {
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "records");
    fs::create_directories(dir_ / "files");
    install_stub("gdbus");
    install_stub("xdg-open");
  }

  void install_stub(const std::string& name) {
    const std::string record = (dir_ / "records" / name).string();
    const std::string failing = (dir_ / (name + "-fails")).string();
    // With a "<name>-waits" file the stub stays until "release" appears (at most 10 s).
    const std::string waits = (dir_ / (name + "-waits")).string();
    const std::string release = (dir_ / "release").string();
    const fs::path script = dir_ / "bin" / name;
    // The arguments go to a ".part" file that is then renamed, so a reader sees a complete record
    // or none. The empty file made first gives a record even to a call without arguments. mv and
    // sleep have full paths because PATH lacks them. The record appears before the wait, which
    // lasts at most 200 x 0.05 s = 10 s, and the failure marker is tested when the stub runs, so a
    // test can add it later.
    write_file(script, "#!/bin/sh\n: > '" + record + ".part'\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> '" +
                           record + ".part'; done\n/bin/mv '" + record + ".part' '" + record + "'\nif [ -e '" + waits +
                           "' ]; then i=0; while [ ! -e '" + release + "' ] && [ $i -lt 200 ]; do /bin/sleep 0.05; " +
                           "i=$((i+1)); done; fi\n[ -e '" + failing + "' ] && exit 1\nexit 0\n");
    // Without the execute bit the stub could not be started.
    fs::permissions(script, fs::perms::owner_all);
  }

  // Gives nullopt when no record appears in time. Tests that expect no call pass a short timeout,
  // since they wait it out in full.
  std::optional<std::vector<std::string>> recorded(const std::string& name,
                                                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const fs::path record = dir_ / "records" / name;
    if (!wait_until([&] { return fs::exists(record); }, timeout)) return std::nullopt;
    const std::string bytes = read_file(record);
    std::vector<std::string> args;
    std::size_t at = 0;
    // Relies on the stub ending every argument with a NUL, the last one included. An empty
    // argument therefore survives: the bytes "a", NUL, NUL give "a" and "".
    while (at < bytes.size()) {
      const std::size_t end = bytes.find('\0', at);
      args.push_back(bytes.substr(at, end - at));
      at = end + 1;
    }
    return args;
  }

  fs::path make_file(const std::string& name) {
    const fs::path p = dir_ / "files" / name;
    write_file(p, "installer");
    // The delivery resolves links before it builds its arguments, and the temporary folder may
    // itself lie behind one, so expectations need the resolved path.
    return fs::canonical(p);
  }

  TempDir dir_;
  ScopedEnv path_env_;
};

TEST(DesktopFileUri, EncodesEveryByteOutsideTheSafeSet) {
  struct Case {
    std::string path;
    std::string uri;
  };
  // Encoding works on bytes, not characters: the two bytes of an accented letter become two
  // escapes, and 0xFF, which is not valid UTF-8, passes as %FF. The slash, hyphen, underscore, dot
  // and tilde stay as they are.
  const std::vector<Case> cases = {
      {"/tmp/plain-name_1.0~x.AppImage", "file:///tmp/plain-name_1.0~x.AppImage"},
      {"/tmp/a b", "file:///tmp/a%20b"},
      {"/tmp/caf\xC3\xA9", "file:///tmp/caf%C3%A9"},
      {"/tmp/it's \"q\"", "file:///tmp/it%27s%20%22q%22"},
      {"/tmp/%+,;=&", "file:///tmp/%25%2B%2C%3B%3D%26"},
      {"/tmp/raw\xFF\x01", "file:///tmp/raw%FF%01"},
  };
  for (const Case& c : cases) EXPECT_EQ(update_kit::desktop::file_uri(c.path), c.uri) << c.path;
}

TEST_F(DesktopTest, RevealAsksTheFileManagerForTheFile) {
  // The quotes matter because the URI is put between single quotes in the gdbus argument. As %27 a
  // quote in the name cannot end that string early.
  const fs::path file = make_file("-x 'q' \"d\" caf\xC3\xA9.AppImage");
  ASSERT_TRUE(reveal_installer(file, DeliveryAction::Reveal).has_value());
  const auto args = recorded("gdbus");
  ASSERT_TRUE(args.has_value());
  const std::vector<std::string> expected = {"call",
                                             "--session",
                                             "--dest",
                                             "org.freedesktop.FileManager1",
                                             "--object-path",
                                             "/org/freedesktop/FileManager1",
                                             "--method",
                                             "org.freedesktop.FileManager1.ShowItems",
                                             "['" + update_kit::desktop::file_uri(file) + "']",
                                             ""};
  EXPECT_EQ(*args, expected);
  EXPECT_NE(expected[8].find("/-x%20%27q%27%20%22d%22%20caf%C3%A9.AppImage']"), std::string::npos);
  EXPECT_FALSE(recorded("xdg-open", std::chrono::milliseconds(300)).has_value());
}

TEST_F(DesktopTest, RevealOpensTheFolderWhenNoFileManagerAnswers) {
  // The order counts: the second round deletes the gdbus stub, which is not installed again.
  for (const bool gdbus_missing : {false, true}) {
    SCOPED_TRACE(gdbus_missing ? "gdbus missing" : "gdbus fails");
    // Removes the first round's record, which would otherwise satisfy the second.
    fs::remove_all(dir_ / "records");
    fs::create_directories(dir_ / "records");
    if (gdbus_missing) fs::remove(dir_ / "bin" / "gdbus");
    else write_file(dir_ / "gdbus-fails", "");
    const fs::path file = make_file("release 0.2.0.AppImage");
    // Succeeds in both rounds, as the fallback takes over.
    ASSERT_TRUE(reveal_installer(file, DeliveryAction::Reveal).has_value());
    const auto args = recorded("xdg-open");
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(*args, std::vector<std::string>{file.parent_path().string()});
  }
}

TEST_F(DesktopTest, OpenPassesThePathThroughIntact) {
  // The name is full of characters that a shell would act on. They must arrive as one unchanged
  // argument, and since the path is absolute it begins with a slash, not with the hyphen.
  const fs::path file = make_file("-rf 'a' \"b\" $(x) ;.AppImage");
  ASSERT_TRUE(reveal_installer(file, DeliveryAction::Open).has_value());
  const auto args = recorded("xdg-open");
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(*args, std::vector<std::string>{file.string()});
  EXPECT_FALSE(recorded("gdbus", std::chrono::milliseconds(300)).has_value());
}

// Whether a thread of this process carries the name. A thread may end while
// the list is read; its entry then reads as no name.
bool thread_named(std::string_view name) {
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
    // Linux keeps at most 15 characters of a thread's name here, so a longer one would not be
    // found.
    std::ifstream file(task.path() / "comm");
    std::string comm;
    std::getline(file, comm);
    if (comm == name) return true;
  }
  return false;
}

TEST_F(DesktopTest, ServiceThreadsCarryTheirNames) {
  struct Case {
    const char* stub;
    DeliveryAction action;
    std::string_view thread;
  };
  for (const Case& c : {Case{"gdbus", DeliveryAction::Reveal, update_kit::desktop::kRevealThreadName},
                        Case{"xdg-open", DeliveryAction::Open, update_kit::desktop::kOpenerThreadName}}) {
    SCOPED_TRACE(c.stub);
    // A release file left from the round before would let the new stub finish at once, and the
    // thread could be gone before it is seen.
    fs::remove(dir_ / "release");
    write_file(dir_ / (std::string(c.stub) + "-waits"), "");
    ASSERT_TRUE(reveal_installer(make_file("named.AppImage"), c.action).has_value());
    EXPECT_TRUE(wait_until([&] { return thread_named(c.thread); }));
    // Lets the stub exit. The thread must then end too, instead of staying behind after the
    // delivery.
    write_file(dir_ / "release", "");
    EXPECT_TRUE(wait_until([&] { return !thread_named(c.thread); }));
  }
}

TEST_F(DesktopTest, LinkIsRevealedAsItsTarget) {
  const fs::path file = make_file("target.AppImage");
  fs::create_symlink(file, dir_ / "link.AppImage");
  ASSERT_TRUE(reveal_installer(dir_ / "link.AppImage", DeliveryAction::Reveal).has_value());
  const auto args = recorded("gdbus");
  ASSERT_TRUE(args.has_value());
  // Argument 8 is the list of URIs, as in the full call compared above.
  EXPECT_EQ(args->at(8), "['" + update_kit::desktop::file_uri(file) + "']");
}

TEST_F(DesktopTest, RefusedPathsAreReportedAtOnce) {
  const fs::path missing = dir_ / "files" / "gone.AppImage";
  auto r = reveal_installer(missing, DeliveryAction::Reveal);
  ASSERT_FALSE(r.has_value());
  // These errors come back as the return value, before a thread or program is involved; the waits
  // at the end confirm that neither stub ran.
  EXPECT_EQ(r.error().fmt(), "desktop delivery path does not exist: " + missing.string());

  r = reveal_installer(dir_ / "files", DeliveryAction::Open);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().fmt(), "desktop delivery path is not a file: " + (dir_ / "files").string());
  EXPECT_FALSE(recorded("gdbus", std::chrono::milliseconds(200)).has_value());
  EXPECT_FALSE(recorded("xdg-open", std::chrono::milliseconds(200)).has_value());
}

// A relative path could begin with "-" and reach xdg-open as an option.
TEST_F(DesktopTest, RelativePathsAreRefusedBeforeAnythingRuns) {
  using update_kit::desktop::DeliveryRequest;
  for (const DeliveryRequest& request : {DeliveryRequest{"-x.AppImage", DeliveryAction::Open},
                                         DeliveryRequest{"files/-x.AppImage", DeliveryAction::Open},
                                         DeliveryRequest{"files/-x.AppImage", DeliveryAction::Reveal},
                                         DeliveryRequest{"-d/a.AppImage", DeliveryAction::Reveal}}) {
    const auto r = update_kit::desktop::reveal_file(request);
    ASSERT_FALSE(r.has_value()) << request.path;
    EXPECT_EQ(r.error().message, "desktop delivery path is not absolute") << request.path;
    EXPECT_EQ(r.error().code, std::errc::invalid_argument);
    // The opener is called directly as well, because it has to refuse such a path by itself.
    EXPECT_FALSE(update_kit::desktop::open_with_xdg_open(request).has_value()) << request.path;
  }
  EXPECT_FALSE(recorded("gdbus", std::chrono::milliseconds(200)).has_value());
  EXPECT_FALSE(recorded("xdg-open", std::chrono::milliseconds(200)).has_value());
}

TEST_F(DesktopTest, OpenWithoutXdgOpenFailsWithNotFound) {
  fs::remove(dir_ / "bin" / "xdg-open");
  const fs::path file = make_file("a.AppImage");
  const auto r = reveal_installer(file, DeliveryAction::Open);
  ASSERT_FALSE(r.has_value());
  // The installer exists; the system's message is about the missing program. Unlike a reveal
  // without gdbus, opening has no second program to turn to.
  EXPECT_EQ(r.error().fmt(), "could not open desktop delivery " + file.string() + ": No such file or directory");
}

TEST(DesktopRequest, RootHasNoParentDirectory) {
  using update_kit::desktop::DeliveryRequest;
  // The root is absolute and so passes that test, but it has no folder to show. std::filesystem
  // gives "/" as its own parent, so looking for an empty parent path would not catch it.
  const DeliveryRequest root{"/", DeliveryAction::Reveal};
  const auto reveal = update_kit::desktop::reveal_file(root);
  ASSERT_FALSE(reveal.has_value());
  EXPECT_EQ(reveal.error().message, "file has no parent directory");
  EXPECT_EQ(reveal.error().code, std::errc::invalid_argument);
  EXPECT_FALSE(update_kit::desktop::open_with_xdg_open(root).has_value());
}

}  // namespace
