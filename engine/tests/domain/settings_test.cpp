/*
 * Pins down the recent-files list: remember_recent edits the caller's list in place, putting the
 * newest path first.
 */
#include "engine/domain/settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::domain::settings::remember_recent;
using List = std::vector<std::string>;

TEST(SettingsRecentFiles, MovesAKnownPathToTheFront) {
  List list = {"/b", "/a", "/c"};
  remember_recent(list, "/a");
  EXPECT_EQ(list, (List{"/a", "/b", "/c"}));
}

TEST(SettingsRecentFiles, KeepsTheTenNewest) {
  List list;
  // Eleven paths go in, so the oldest, /f1, drops off the end.
  for (int i = 1; i <= 11; ++i) remember_recent(list, "/f" + std::to_string(i));
  ASSERT_EQ(list.size(), 10U);
  EXPECT_EQ(list.front(), "/f11");
  EXPECT_EQ(list.back(), "/f2");
}

TEST(SettingsRecentFiles, IgnoresBlankPaths) {
  List list = {"/a"};
  remember_recent(list, "");
  remember_recent(list, " \t\u3000");
  EXPECT_EQ(list, List{"/a"});
}

TEST(SettingsRecentFiles, ComparesPathsAsStored) {
  List list = {"/a"};
  // The leading space makes this a different path; nothing is trimmed before comparing.
  remember_recent(list, " /a");
  EXPECT_EQ(list, (List{" /a", "/a"}));
}

}  // namespace
