/*
 * Checks the update settings kept as JSON in updates.json: where the file lives, which texts are
 * accepted, and what each operation returns and leaves on disk. The fixture points XDG_CONFIG_HOME
 * into a fresh temporary folder, so operations given no explicit path work inside it. Tests
 * usually seed the file, call an operation, then compare the returned value with what a separate
 * read finds. The last test takes the lock file itself to show that changes wait for it while
 * reads do not.
 */
#include "update_kit/prefs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <future>

#include "base_core/unique_fd.hpp"
#include "support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;
namespace prefs = update_kit::prefs;
using prefs::Prefs;
using namespace update_kit::testing;

constexpr std::string_view kProduct = "tamborix";

class PrefsTest : public ::testing::Test {
 protected:
  // Only the variable is set here; the folder is not created, so a test that stores nothing starts
  // without a settings file.
  PrefsTest() : config_("XDG_CONFIG_HOME", (dir_ / "config").string()) {}

  fs::path settings() const { return dir_ / "config" / "kestrune" / "tamborix" / "updates.json"; }
  // Creates the parent folders first, because opening a file for writing does not create them.
  void store(std::string_view bytes) {
    fs::create_directories(settings().parent_path());
    write_file(settings(), bytes);
  }

  // Must stay declared before config_, whose initial value is built from it. Destruction runs the
  // other way: the variable is restored first, then the folder is removed.
  TempDir dir_;
  ScopedEnv config_;
};

TEST_F(PrefsTest, PathFollowsTheConfigurationFolder) {
  EXPECT_EQ(prefs::path(kProduct).value(), settings());
  const ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");  // not absolute: ignored
  // Both overrides end with the test body, before the fixture restores the value that was there
  // before it.
  const ScopedEnv home("HOME", (dir_ / "home").string());
  EXPECT_EQ(prefs::path(kProduct).value(), dir_ / "home" / ".config" / "kestrune" / "tamborix" / "updates.json");
}

TEST_F(PrefsTest, FirstCheckCreatesTheFolderLockAndFile) {
  // A file that does not exist reads as the defaults, not as an error.
  EXPECT_EQ(prefs::read(settings()).value(), Prefs{});
  const auto checked = prefs::mark_checked(std::nullopt, kProduct, false, 1'700'000'000);
  ASSERT_TRUE(checked.has_value()) << checked.error();
  EXPECT_TRUE(checked->due);
  EXPECT_TRUE(fs::exists(settings().parent_path() / "updates.lock"));
  // Compared byte for byte: the time passed in is what gets stored, and an absent pending version
  // is written as null instead of being left out.
  EXPECT_EQ(read_file(settings()), R"({"automatic":true,"last_check":1700000000,"pending":null})");
  EXPECT_TRUE(names_with_prefix(settings().parent_path(), ".tmp").empty());
}

TEST_F(PrefsTest, SerializesCompactlyInFieldOrder) {
  EXPECT_EQ(prefs::serialize(Prefs{}), R"({"automatic":true,"last_check":0,"pending":null})");
  // The version holds a bare quote, which has to come out as backslash and quote; the expected
  // text is a raw string, so its backslash is literal.
  EXPECT_EQ(prefs::serialize(Prefs{false, 42, "0.2.0\"x"}), R"({"automatic":false,"last_check":42,"pending":"0.2.0\"x"})");
}

// Objects may list fields in any order, carry unknown ones and omit pending, but the other two
// fields are required and none may repeat. An array is read by position and needs three elements.
TEST_F(PrefsTest, ReadsStrictly) {
  struct Case {
    std::string text;
    std::optional<Prefs> prefs;  // none: an error
    std::string error;           // checked when not empty
  };
  const std::vector<Case> cases = {
      {R"({"automatic":false,"last_check":7,"pending":"0.1.14"})", Prefs{false, 7, "0.1.14"}, ""},
      {R"({"last_check":7,"automatic":true,"other":[1,2]})", Prefs{true, 7, std::nullopt}, ""},
      {R"([false,9,null])", Prefs{false, 9, std::nullopt}, ""},
      {R"([true,9,"1.0.0"])", Prefs{true, 9, "1.0.0"}, ""},
      {R"({"automatic":true})", std::nullopt, "missing field `last_check`"},
      {R"({"last_check":1})", std::nullopt, "missing field `automatic`"},
      {R"({"automatic":true,"automatic":false,"last_check":1})", std::nullopt, "duplicate field `automatic`"},
      {R"([true])", std::nullopt, "invalid length 1, expected struct Prefs with 3 elements"},
      {R"({"automatic":"yes","last_check":1})", std::nullopt, ""},
      {R"({"automatic":true,"last_check":-1})", std::nullopt, ""},
      {R"({"automatic":true,"last_check":1} x)", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    store(c.text);
    const auto r = prefs::read(settings());
    // Rows with neither expected settings nor a message only have to fail: a wrong type, a
    // negative time, text after the value, and an empty file, which unlike a missing one is an
    // error.
    if (c.prefs) {
      ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
      EXPECT_EQ(*r, *c.prefs) << c.text;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      if (!c.error.empty()) {
        EXPECT_EQ(r.error(), c.error) << c.text;
      }
    }
  }
}

// A day is 86,400 seconds since last_check: 86,399 is too early and 86,400 is due. Manual requests
// are due regardless of the interval or the stored switch. A clock 10 seconds behind the stored
// time also counts as due, so a wrong future time cannot block checks until the clock catches up.
TEST_F(PrefsTest, AutomaticChecksAreDueOnceADay) {
  constexpr std::uint64_t kLast = 1'700'000'000;
  struct Case {
    const char* name;
    bool requested_automatically;
    bool stored_automatic;
    std::uint64_t now;
    bool due;
  };
  const Case cases[] = {
      {"manual check within the day", false, true, kLast + 5, true},
      {"manual check with automatic checks off", false, false, kLast + 5, true},
      {"automatic check switched off", true, false, kLast + 200'000, false},
      {"one second short of a day", true, true, kLast + 86'399, false},
      {"a full day", true, true, kLast + 86'400, true},
      {"clock set back", true, true, kLast - 10, true},
  };
  for (const Case& c : cases) {
    const Prefs before{c.stored_automatic, kLast, std::nullopt};
    store(prefs::serialize(before));
    const auto r = prefs::mark_checked(std::nullopt, kProduct, c.requested_automatically, c.now);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
    EXPECT_EQ(r->due, c.due) << c.name;
    Prefs expected = before;
    // Only a due check moves the time, even backwards; a refused one leaves it alone, so repeated
    // early attempts do not postpone the next check.
    if (c.due) expected.last_check = c.now;
    EXPECT_EQ(r->prefs, expected) << c.name;
    EXPECT_EQ(prefs::read(settings()).value(), expected) << c.name;
  }
}

TEST_F(PrefsTest, PendingVersionIsClearedOnlyWhenItMatches) {
  ASSERT_EQ(prefs::set_pending(std::nullopt, kProduct, "0.1.14").value().pending, "0.1.14");
  // Clearing a version other than the stored one succeeds without changing anything, so a late
  // clear for 0.1.15 cannot drop a pending 0.1.14.
  EXPECT_EQ(prefs::clear_pending(std::nullopt, kProduct, "0.1.15").value().pending, "0.1.14");
  EXPECT_EQ(prefs::read(settings()).value().pending, "0.1.14");
  EXPECT_EQ(prefs::clear_pending(std::nullopt, kProduct, "0.1.14").value().pending, std::nullopt);
  // The time is still 0 because no check was marked; the operations before this one touched only
  // the pending version.
  EXPECT_EQ(prefs::set_automatic(std::nullopt, kProduct, false).value(), (Prefs{false, 0, std::nullopt}));
}

TEST_F(PrefsTest, LoadingClearsAPendingVersionThatIsRunning) {
  // A pending version is dropped when it is not newer than the running one. For example,
  // 0.1.13-rc.1 sorts before 0.1.13 and goes, while text that does not parse cannot be ordered and
  // stays.
  struct Case {
    const char* pending;
    bool cleared;
  };
  // Running 0.1.13. Build metadata breaks ties, so 0.1.13+b2 still counts as newer.
  const Case cases[] = {{"0.1.14", false}, {"0.1.13", true},        {"0.1.12", true},
                        {"0.1.13-rc.1", true}, {"0.1.13+b2", false}, {"not-a-version", false}};
  for (const Case& c : cases) {
    const Prefs stored{true, 5, std::string(c.pending)};
    store(prefs::serialize(stored));
    const auto r = prefs::load_for_dialog(kProduct, "0.1.13");
    ASSERT_TRUE(r.has_value()) << c.pending << ": " << r.error();
    if (c.cleared) {
      // The removed version is handed back to the caller, since it is no longer in the returned
      // settings.
      EXPECT_EQ(r->cleared, std::string(c.pending));
      EXPECT_EQ(r->prefs, (Prefs{true, 5, std::nullopt})) << c.pending;
    } else {
      EXPECT_EQ(r->cleared, std::nullopt) << c.pending;
      EXPECT_EQ(r->prefs, stored) << c.pending;
    }
    // The result must also be on disk, otherwise the same version would be cleared again at the
    // next load.
    EXPECT_EQ(prefs::read(settings()).value(), r->prefs) << c.pending;
  }
}

// Each operation has to report the read error and stop before writing; falling back to defaults
// would overwrite what the user had.
TEST_F(PrefsTest, MalformedFileFailsEveryOperationAndIsKept) {
  store(R"({"automatic":true})");
  const std::string missing = "missing field `last_check`";
  EXPECT_EQ(prefs::mark_checked(std::nullopt, kProduct, false).error(), missing);
  EXPECT_EQ(prefs::set_pending(std::nullopt, kProduct, "1.0.0").error(), missing);
  EXPECT_EQ(prefs::clear_pending(std::nullopt, kProduct, "1.0.0").error(), missing);
  EXPECT_EQ(prefs::set_automatic(std::nullopt, kProduct, true).error(), missing);
  EXPECT_EQ(prefs::load_for_dialog(kProduct, "0.1.13").error(), missing);
  EXPECT_EQ(read_file(settings()), R"({"automatic":true})");
}

TEST_F(PrefsTest, ExplicitPathReplacesTheDefault) {
  const fs::path own = dir_ / "elsewhere" / "nested" / "updates.json";
  ASSERT_TRUE(prefs::set_automatic(own, kProduct, false).has_value());
  EXPECT_FALSE(prefs::read(own).value().automatic);
  EXPECT_TRUE(fs::exists(own.parent_path() / "updates.lock"));
  // With an explicit path, nothing may appear at the default location; the lock sits beside the
  // chosen file.
  EXPECT_FALSE(fs::exists(settings()));
  EXPECT_EQ(prefs::set_automatic(fs::path("/"), kProduct, false).error(), "Invalid update settings directory");
}

TEST_F(PrefsTest, ChangesWaitForTheLockHeldThroughAnotherOpenFile) {
  // Storing first also creates the folder, which O_CREAT below would not do for the lock file.
  store(prefs::serialize(Prefs{}));
  // A second open file description, as another process would have.
  base_core::UniqueFd other(::open((settings().parent_path() / "updates.lock").c_str(), O_RDWR | O_CREAT, 0666));
  ASSERT_GE(other.get(), 0);
  ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
  auto change = std::async(std::launch::async, [] { return prefs::set_automatic(std::nullopt, kProduct, false); });
  // A timeout here means the change is blocked on the lock, neither finished nor failed.
  EXPECT_EQ(change.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_TRUE(prefs::read(settings()).value().automatic);  // readers outside the lock still see the old file
  ASSERT_EQ(::flock(other.get(), LOCK_UN), 0);
  // The bound is generous for slow machines; a change that never wakes up fails the test here
  // instead of hanging in get().
  ASSERT_EQ(change.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(change.get().value().automatic);
}

}  // namespace
