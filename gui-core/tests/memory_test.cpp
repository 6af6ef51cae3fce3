/*
 * Exercises a store of typed values keyed by id, together with its text form and its files.
 * Records written with write live in memory only, while write_persisted ones and those read by
 * load_text or load_file are also saved. The first tests work on a Memory alone; the fixture adds
 * a temporary directory for those that go through a file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "gui_core/memory.hpp"

namespace gui_core {
namespace {

TEST(Memory, TypeIsPartOfTheKey) {
  Memory m;
  const Id id = Id::from_str("rec");
  m.write<bool>(id, true);
  m.write<float>(id, 2.5f);
  // The same id holds a bool and a float side by side, and asking for a third type finds neither.
  // Removing the bool must leave the float in place.
  EXPECT_EQ(m.read<int>(id), std::nullopt);
  m.remove<bool>(id);
  EXPECT_EQ(m.read<bool>(id), std::nullopt);
  EXPECT_EQ(m.read<float>(id), 2.5f);
}

TEST(Memory, TakeRemovesAndReturnsOnce) {
  Memory m;
  const Id id = Id::from_str("flag");
  m.write<bool>(id, true);
  EXPECT_EQ(m.take<bool>(id), true);
  EXPECT_EQ(m.take<bool>(id), std::nullopt);
}

TEST(Memory, ClearForgetsTemporaryPersistedAndLoadedRecords) {
  Memory m;
  // A line holds the id in hexadecimal, a type tag and the value, so this record is found under
  // Id{0x12ab}.
  m.load_text("12ab str loaded\n");
  m.write<int>(Id::from_str("drag"), 3);
  m.write_persisted<std::string>(Id::from_str("lang"), "de");
  ASSERT_EQ(m.size(), 3u);
  m.clear();
  EXPECT_EQ(m.size(), 0u);
  EXPECT_EQ(m.read<int>(Id::from_str("drag")), std::nullopt);
  EXPECT_EQ(m.read<std::string>(Id{0x12ab}), std::nullopt);
  EXPECT_EQ(m.save_text(), Memory().save_text()) << "nothing left to save";
}

TEST(Memory, UpdateSeesTheStoredValue) {
  Memory m;
  const Id id = Id::from_str("counter");
  auto bump = [](std::optional<int> old) { return old.value_or(0) + 1; };
  EXPECT_EQ(m.update<int>(id, bump), 1);
  EXPECT_EQ(m.update<int>(id, bump), 2);
}

class PersistedState : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "gui-core-mem-XXXXXX").string();
    // mkdtemp replaces the trailing X characters in the buffer itself, so the path is taken over
    // only after the call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(PersistedState, PersistedRecordsSurviveSaveAndLoadTemporaryOnesDoNot) {
  const Id sel = Id::from_str("arvel.language.selection");
  const Id active = Id::from_str("arvel.language.active");
  const auto file = dir_ / "state.txt";
  {
    Memory m;
    // The line break, the spaces and the percent sign would clash with a format of one record per
    // line that uses percent escapes, so they must be escaped to come back unchanged.
    m.write_persisted<std::string>(sel, "zh-CN\nwith 100% odd bytes");
    m.write<std::uint8_t>(active, 1);
    ASSERT_TRUE(m.save_file(file).has_value());
  }
  Memory restored;
  ASSERT_TRUE(restored.load_file(file).has_value());
  EXPECT_EQ(restored.read<std::string>(sel), "zh-CN\nwith 100% odd bytes");
  EXPECT_EQ(restored.read<std::uint8_t>(active), std::nullopt);
  // Read with another type: absent, and the record stays for its own type.
  EXPECT_EQ(restored.read<bool>(sel), std::nullopt);
  // A record loaded but never read is saved again.
  Memory again;
  ASSERT_TRUE(restored.save_file(file).has_value());
  ASSERT_TRUE(again.load_file(file).has_value());
  EXPECT_EQ(again.read<std::string>(sel), "zh-CN\nwith 100% odd bytes");
}

TEST_F(PersistedState, MissingFileIsEmptyStateAndBadLinesAreSkipped) {
  Memory m;
  EXPECT_TRUE(m.load_file(dir_ / "absent").has_value());
  EXPECT_EQ(m.size(), 0u);
  // The first four lines fail in turn on an id that is not hexadecimal, a zero id, an incomplete
  // percent escape and a missing type. Two of them carry the id of the good last line and must not
  // keep it from loading.
  m.load_text("zz str x\n0 str zero-id\n12ab str ok%2\n12ab\n12ab str fine\n");
  EXPECT_EQ(m.read<std::string>(Id{0x12ab}), "fine");
  EXPECT_EQ(m.size(), 1u);
}

}  // namespace
}  // namespace gui_core
