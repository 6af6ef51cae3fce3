/*
 * Runs the updater's download against a local HTTPS server and checks the returned path or error,
 * the files in the cache folder and the published phase. The fixture moves the cache into a
 * temporary folder, makes up a body and derives the record's size and digest from it. serving()
 * lets a test alter the server's answer while the record still describes the unaltered body, so a
 * mismatch comes from the server's side. A test that needs something in the cache beforehand has
 * to create the folder and the files before it calls run().
 */
#include "update_kit/release/download.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <numeric>
#include <random>

#include "base_core/sha256.hpp"
#include "base_core/unique_fd.hpp"
#include "support/connect_proxy.hpp"
#include "support/https_server.hpp"

namespace {

namespace fs = std::filesystem;
namespace dl = update_kit::release::download;
using update_kit::UpdaterState;
using update_kit::release::Download;
using update_kit::release::kPlatformRows;
using namespace update_kit::testing;

// A given seed yields the same bytes on each run, since the standard fixes the output of
// std::mt19937. Different seeds give the tests content of equal size but another digest.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFFU);
  return out;
}

// The last piece holds the rest: 200,000 bytes in pieces of 16,384 make twelve full ones and one
// of 3,392. An empty body gives no pieces, and piece must not be 0 or the loop would not end.
std::vector<std::string> split(const std::string& body, std::size_t piece) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < body.size(); at += piece) out.push_back(body.substr(at, piece));
  return out;
}

class DownloadTest : public ::testing::Test {
 protected:
  // The environment variable is set from dir_, so dir_ has to stay declared before cache_env_.
  DownloadTest() : cache_env_("XDG_CACHE_HOME", (dir_ / "cache").string()), body_(random_bytes(200'000, 7)) {
    // As the controller leaves it when it starts a download.
    state_.phase = update_kit::phase::Downloading{0, body_.size()};
  }

  fs::path cache() const { return dir_ / "cache" / "kestrune" / "tamborix" / "updates"; }
  fs::path staged() const { return cache() / "tamborix-0.2.0-linux-x64.AppImage"; }

  // Size and digest are taken from body_, so the record matches exactly what serving() sends
  // without an edit. The URL contains the server's origin, so the server has to exist first.
  Download record_for(const HttpsServer& server) const {
    return Download{"0.2.0",
                    "tamborix-0.2.0-linux-x64.AppImage",
                    body_.size(),
                    base_core::sha256_hex(body_),
                    server.origin() + "/downloads/tamborix/tamborix-0.2.0-linux-x64.AppImage",
                    "linux-x64",
                    "x86_64",
                    "appimage"};
  }

  // Hands over the server's own CA file, without which its certificate would not be accepted, and
  // counts the repaint requests.
  std::expected<fs::path, std::string> run(const HttpsServer& server, const Download& record) {
    return dl::download("tamborix", record, state_, [this] { ++repaints_; }, std::chrono::steady_clock::now(),
                        {server.ca_file().string()});
  }
  std::expected<fs::path, std::string> run(const HttpsServer& server) { return run(server, record_for(server)); }

  // The handler runs after this function has returned, so it keeps its own copy of edit. The edit
  // comes after the pieces are filled in and can therefore replace them.
  HttpsServer serving(std::function<void(HttpResponse&)> edit = {}) {
    return HttpsServer([this, edit](const HttpRequest&) {
      HttpResponse response;
      response.pieces = split(body_, 16'384);
      if (edit) edit(response);
      return response;
    });
  }

  TempDir dir_;
  ScopedEnv cache_env_;
  std::string body_;
  UpdaterState state_;
  int repaints_ = 0;
};

TEST_F(DownloadTest, StreamsVerifiesAndStagesTheFile) {
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "with length" : "without length");
    // Without this the second round would find the file staged by the first one and send no
    // request at all.
    fs::remove_all(dir_ / "cache");
    HttpsServer server = serving([&](HttpResponse& r) { r.content_length = announced; });
    const auto r = run(server);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, staged());
    EXPECT_EQ(read_file(staged()), body_);
    // The lock file stays behind after a download, while the temporary file must be gone.
    EXPECT_TRUE(fs::exists(cache() / "download.lock"));
    EXPECT_TRUE(names_with_prefix(cache(), ".tmp").empty());
    ASSERT_EQ(server.requests().size(), 1U);
    EXPECT_EQ(server.requests()[0].target, "/downloads/tamborix/tamborix-0.2.0-linux-x64.AppImage");
    // Size and digest in the record describe the file itself, so a compressed answer would match
    // neither.
    EXPECT_FALSE(server.requests()[0].header("Accept-Encoding").has_value());
    const auto* progress = std::get_if<update_kit::phase::Downloading>(&state_.phase);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->received, body_.size());
    EXPECT_EQ(progress->total, body_.size());
    EXPECT_GE(repaints_, 1);
  }
}

// Behind an HTTPS proxy the download reads the server's status and length,
// not the proxy's answer to CONNECT.
TEST_F(DownloadTest, StagesTheFileThroughAProxy) {
  ConnectProxy proxy;
  const ThroughProxy through(proxy);
  HttpsServer server = serving();
  const auto staged_file = run(server);
  ASSERT_TRUE(staged_file.has_value()) << staged_file.error();
  EXPECT_EQ(read_file(*staged_file), body_);
  // The right bytes would arrive over a direct connection too. Only the proxy's record of a
  // CONNECT shows that the download went through it.
  EXPECT_EQ(proxy.targets().size(), 1U);
}

TEST_F(DownloadTest, RefusedResponsesLeaveNoFileBehind) {
  struct Case {
    const char* name;
    // The second argument is the fixture's own body_. The cases build changed copies and must
    // leave it alone, because the next case's record is computed from it.
    std::function<void(HttpResponse&, std::string&)> edit;
    std::string_view error;
  };
  // The cases are refused at different stages. A wrong status or an announced length of 200,001 is
  // turned down on the headers, a surplus byte while reading, and the last two only by the digest.
  const std::vector<Case> cases = {
      {"status 404", [](HttpResponse& r, std::string&) { r.status = 404; r.reason = "Not Found"; },
       dl::kUnexpectedResponse},
      {"redirect", [](HttpResponse& r, std::string&) { r.status = 302; r.reason = "Found"; r.headers = {{"Location", "/x"}}; },
       dl::kUnexpectedResponse},
      {"announced length differs", [](HttpResponse& r, std::string& body) { r.pieces = split(body + "x", 16'384); },
       dl::kUnexpectedResponse},
      {"one byte too many", [](HttpResponse& r, std::string& body) {
         // With no length announced, the surplus byte shows up only in the stream, as byte
         // 200,001.
         r.content_length = false;
         r.pieces = split(body, 16'384);
         r.pieces.push_back("x");
       }, dl::kLargerThanRecord},
      {"short body", [](HttpResponse& r, std::string& body) {
         // Ends one byte early without an announced length, so nothing before the digest can tell
         // that the body is incomplete.
         r.content_length = false;
         r.pieces = split(body.substr(0, body.size() - 1), 16'384);
       }, dl::kDigestMismatch},
      {"other content", [](HttpResponse& r, std::string& body) {
         // Flips one bit and keeps the length, so each check on the size passes.
         std::string changed = body;
         changed[1000] = static_cast<char>(changed[1000] ^ 1);
         r.pieces = split(changed, 16'384);
       }, dl::kDigestMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsServer server = serving([&](HttpResponse& r) { c.edit(r, body_); });
    const auto r = run(server);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
    // This also keeps the cases apart: a staged file left by one of them could be reused by the
    // next.
    EXPECT_FALSE(fs::exists(staged()));
    EXPECT_TRUE(names_with_prefix(cache(), ".tmp").empty());
  }
}

TEST_F(DownloadTest, IntactStagedFileIsReusedWithoutARequest) {
  fs::create_directories(cache());
  write_file(staged(), body_);
  HttpsServer server = serving();
  const auto r = run(server);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, staged());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloadTest, StagedFileWithOtherContentIsReplacedOnlyByAVerifiedDownload) {
  fs::create_directories(cache());
  const std::string old = random_bytes(body_.size(), 99);  // right size, wrong bytes
  write_file(staged(), old);
  {
    // Changes the very last byte, so the whole body arrives before the digest can fail.
    HttpsServer failing = serving([](HttpResponse& r) { r.pieces.back().back() ^= 1; });
    const auto r = run(failing);
    ASSERT_FALSE(r.has_value());
    // The old file survives a failed attempt, so new content must not be written over it before it
    // is verified.
    EXPECT_EQ(read_file(staged()), old);
  }
  HttpsServer server = serving();
  ASSERT_TRUE(run(server).has_value());
  EXPECT_EQ(read_file(staged()), body_);
  EXPECT_EQ(server.requests().size(), 1U);
}

TEST_F(DownloadTest, SymbolicLinkInTheCacheIsNeverTheStagedFile) {
  fs::create_directories(cache());
  const fs::path elsewhere = dir_ / "elsewhere.AppImage";
  write_file(elsewhere, body_);  // the right bytes, but reached through a link
  fs::create_symlink(elsewhere, staged());
  HttpsServer server = serving();
  ASSERT_TRUE(run(server).has_value());
  EXPECT_EQ(server.requests().size(), 1U);
  // symlink_status() looks at the entry itself. A call that follows links would describe the
  // target and could not tell whether the link was replaced.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(staged())));
  EXPECT_EQ(read_file(elsewhere), body_);
}

// What an interrupted download left in the cache goes with the next one,
// which holds the lock: no other download can be at work on it.
TEST_F(DownloadTest, TemporariesOfAnInterruptedDownloadAreRemoved) {
  fs::create_directories(cache());
  write_file(cache() / ".tmpAbC123", "half a download");
  write_file(cache() / ".tmp9zZ0aa", "another");
  // The two files above have ".tmp" followed by exactly six characters. These miss that pattern,
  // with five, with eight, with something in front, or as the lock file, and have to stay.
  const std::vector<std::string> kept = {".tmpShort", ".tmpTooLong1", "notes.tmpAbC123", "download.lock"};
  for (const std::string& name : kept) write_file(cache() / name, "");
  write_file(dir_ / "elsewhere", "mine");
  // The name fits the pattern, but the entry is a link and not a regular file, so both the link
  // and its target are left alone.
  fs::create_symlink(dir_ / "elsewhere", cache() / ".tmpLink01");
  HttpsServer server = serving();
  ASSERT_TRUE(run(server).has_value());
  EXPECT_FALSE(fs::exists(cache() / ".tmpAbC123"));
  EXPECT_FALSE(fs::exists(cache() / ".tmp9zZ0aa"));
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(cache() / name)) << name;
  EXPECT_TRUE(fs::is_symlink(cache() / ".tmpLink01"));
  EXPECT_EQ(read_file(dir_ / "elsewhere"), "mine");
}

TEST_F(DownloadTest, SecondInstanceFailsAtOnce) {
  fs::create_directories(cache());
  // Another open file description holds the lock, as another process would.
  const base_core::UniqueFd other(::open((cache() / "download.lock").c_str(), O_RDWR | O_CREAT, 0666));
  // A flock() belongs to the open file description, so it conflicts with a second open() even
  // inside one process. It is held until other closes the descriptor at the end of the test.
  ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
  HttpsServer server = serving();
  const auto r = run(server);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), dl::kAnotherInstance);
  // The lock is tried before the network, so the second instance does not even ask the server.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(DownloadTest, ProgressIsPublishedAtMostEvery120MsAndAtTheEnd) {
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> published;
  HttpsServer server = serving([](HttpResponse& r) {
    // Forty pieces of 5,000 bytes, 15 ms apart, stretch the download to about 600 ms. That leaves
    // room for several progress intervals of 120 ms, with roughly eight pieces in each.
    r.gap = std::chrono::milliseconds(15);
    r.pieces = split(std::accumulate(r.pieces.begin(), r.pieces.end(), std::string()), 5'000);
  });
  const auto start = std::chrono::steady_clock::now();
  // Calls the function directly because run() has a fixed callback. Passing start lets the first
  // interval be measured from the same instant the download uses.
  const auto r = dl::download(
      "tamborix", record_for(server), state_,
      [&] {
        const auto* p = std::get_if<update_kit::phase::Downloading>(&state_.phase);
        published.emplace_back(std::chrono::steady_clock::now(), p ? p->received : 0);
      },
      start, {server.ca_file().string()});
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_GE(published.size(), 2U);
  EXPECT_EQ(published.back().second, body_.size());
  EXPECT_GE(published.front().first - start, dl::kProgressInterval);
  // Leaves out the last entry, which is published when the download ends, however short the time
  // since the one before. With five entries the pairs 0-1, 1-2 and 2-3 are compared, but not 3-4.
  for (std::size_t i = 1; i + 1 < published.size(); ++i) {
    EXPECT_GE(published[i].first - published[i - 1].first, dl::kProgressInterval);
    EXPECT_GT(published[i].second, published[i - 1].second);
  }
}

TEST_F(DownloadTest, ProgressLeavesAPhaseTheControllerMovedTo) {
  // Progress may only be written into a phase that is still Downloading. The download itself goes
  // on and succeeds, but this error text must survive it.
  state_.phase = update_kit::phase::Failed{"could not store the setting"};
  HttpsServer server = serving();
  const auto r = run(server);
  ASSERT_TRUE(r.has_value()) << r.error();
  const auto* failed = std::get_if<update_kit::phase::Failed>(&state_.phase);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->text, "could not store the setting");
}

TEST_F(DownloadTest, VerifiesOnlyTheRecordsRegularFile) {
  fs::create_directories(cache());
  const Download record{"0.2.0", "x", body_.size(), base_core::sha256_hex(body_), "", "", "", ""};
  write_file(dir_ / "good", body_);
  write_file(dir_ / "short", body_.substr(1));
  write_file(dir_ / "other", random_bytes(body_.size(), 3));
  fs::create_symlink(dir_ / "good", dir_ / "link");
  // A plain blocking open of a FIFO for reading waits for a writer. The check has to refuse it
  // without getting stuck, or the test would hang here.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  EXPECT_TRUE(dl::verify_file(dir_ / "good", record));
  for (const char* name : {"short", "other", "link", "fifo", "missing"}) {
    EXPECT_FALSE(dl::verify_file(dir_ / name, record)) << name;
  }
  EXPECT_FALSE(dl::verify_file(dir_.path(), record));
}

TEST_F(DownloadTest, CacheFolderAndStagedNames) {
  EXPECT_EQ(dl::cache_dir("tamborix").value(), cache());
  // Names that are empty, mean a folder, contain a separator or are absolute would lead out of the
  // cache folder or name no file in it.
  for (const char* bad : {"", ".", "..", "a/b", "../x", "/etc/passwd"}) {
    EXPECT_FALSE(dl::staged_path(cache(), bad).has_value()) << bad;
  }
  // The length is given explicitly, since a string_view made from the bare literal would end at
  // the NUL. System calls would cut the path there as well.
  EXPECT_FALSE(dl::staged_path(cache(), std::string_view("a\0b", 3)).has_value());
  EXPECT_EQ(dl::staged_path(cache(), "tamborix-0.2.0-linux-x64.AppImage").value(), staged());
}

TEST_F(DownloadTest, RemoveStagedDeletesOnlyInsideTheCache) {
  // The folder makes the path built from the version below resolvable. From tamborix-x the three
  // ".." lead to updates, to tamborix and to kestrune, exactly where the victim file lies.
  fs::create_directories(cache() / "tamborix-x");
  write_file(staged(), "old");
  const fs::path victim = dir_ / "cache" / "kestrune" / "victim-linux-x64.AppImage";
  write_file(victim, "keep");
  dl::remove_staged("tamborix", "x/../../../victim", kPlatformRows[0]);
  EXPECT_TRUE(fs::exists(victim));
  dl::remove_staged("tamborix", "0.2.0", kPlatformRows[0]);
  EXPECT_FALSE(fs::exists(staged()));
  dl::remove_staged("tamborix", "0.2.0", kPlatformRows[0]);  // already gone: ignored
}

}  // namespace
