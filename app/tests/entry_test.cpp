/*
 * Checks how the program reads its arguments and decodes its window icon, with no window opened.
 * The argument test builds a folder of real files, links and a subfolder, since the expected
 * result depends on what a path leads to, then runs a table of argument lists through the reader.
 * The icon tests decode the embedded PNG, first whole, then cut or altered, and expect an image
 * only from the whole one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "command_line.hpp"
#include "window_icon.hpp"

namespace {

namespace fs = std::filesystem;
using app::entry::Mode;

class CommandLine : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("tamborix-entry-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "folder");
    // The byte 0xFF never occurs in valid UTF-8; the hex escape ends at the hyphen, which is no
    // hex digit.
    for (const char* name : {"song.mp3", "other.mid", "\xff-odd.wav"}) std::ofstream(dir_ / name) << "x";
    fs::create_symlink(dir_ / "song.mp3", dir_ / "link.mp3");
    // Nothing creates gone.mp3, so this link exists but its target does not.
    fs::create_symlink(dir_ / "gone.mp3", dir_ / "dangling.mp3");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string at(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

// Help and version count only when alone: "--help" with a song gives window mode and no start
// file. Acceptance smoke needs exactly three arguments, else the mode is acceptance_usage.
TEST_F(CommandLine, OnlyTheFirstArgumentDecides) {
  // These strings must outlive the table, which keeps only their c_str() pointers.
  const std::string song = at("song.mp3");
  const std::string other = at("other.mid");
  const std::string link = at("link.mp3");
  const std::string odd = at("\xff-odd.wav");
  const std::string folder = at("folder");
  const std::string missing = at("missing.mp3");
  const std::string dangling = at("dangling.mp3");
  const struct {
    const char* name;
    // The arguments without the program's own name.
    std::vector<const char*> args;
    Mode mode;
    // The path as given: a link stays the link, not its target.
    std::optional<fs::path> start_file;
  } cases[] = {
      {"nothing", {}, Mode::window, std::nullopt},
      {"help", {"--help"}, Mode::help, std::nullopt},
      {"version", {"--version"}, Mode::version, std::nullopt},
      {"help followed by anything", {"--help", song.c_str()}, Mode::window, std::nullopt},
      {"version followed by anything", {"--version", "x"}, Mode::window, std::nullopt},
      {"a file", {song.c_str()}, Mode::window, fs::path(song)},
      {"two files: the first", {song.c_str(), other.c_str()}, Mode::window, fs::path(song)},
      {"a link to a file", {link.c_str()}, Mode::window, fs::path(link)},
      {"a name that is not UTF-8", {odd.c_str()}, Mode::window, fs::path(odd)},
      {"a folder", {folder.c_str(), song.c_str()}, Mode::window, std::nullopt},
      {"a missing path", {missing.c_str()}, Mode::window, std::nullopt},
      {"a dangling link", {dangling.c_str()}, Mode::window, std::nullopt},
      {"empty", {"", song.c_str()}, Mode::window, std::nullopt},
      {"an option", {"-x", song.c_str()}, Mode::window, std::nullopt},
      {"an unknown long option", {"--open", song.c_str()}, Mode::window, std::nullopt},
      {"acceptance smoke", {"--acceptance-smoke", "--output-dir", "out"}, Mode::acceptance_smoke, std::nullopt},
      {"acceptance smoke alone", {"--acceptance-smoke"}, Mode::acceptance_usage, std::nullopt},
      {"acceptance smoke without a folder", {"--acceptance-smoke", "--output-dir"}, Mode::acceptance_usage,
       std::nullopt},
      {"acceptance smoke, other flag", {"--acceptance-smoke", "--out", "x"}, Mode::acceptance_usage, std::nullopt},
      {"acceptance smoke and more", {"--acceptance-smoke", "--output-dir", "x", "y"}, Mode::acceptance_usage,
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto run = app::entry::read_command_line(c.args);
    EXPECT_EQ(run.mode, c.mode) << c.name;
    EXPECT_EQ(run.start_file, c.start_file) << c.name;
  }
  // The table has no column for the output folder, so it is checked here.
  EXPECT_EQ(app::entry::read_command_line(std::vector<const char*>{"--acceptance-smoke", "--output-dir", "out"})
                .output_dir,
            "out");
}

TEST(WindowIcon, TheEmbeddedMarkDecodesAt256) {
  const auto icon = app::entry::decode_png(app::entry::window_icon_png());
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 256U);
  EXPECT_EQ(icon->height, 256U);
  // Stops the test on a wrong size, as the reads below index into the pixels.
  ASSERT_EQ(icon->rgba.size(), 256U * 256U * 4U);
  // Transparent outside the rounded tile, opaque in its middle.
  EXPECT_EQ(icon->rgba[3], 0);
  // Row 128, column 128, four bytes a pixel, alpha last: byte 131587 of 262144.
  EXPECT_EQ(icon->rgba[(128U * 256U + 128U) * 4U + 3U], 255);
}

TEST(WindowIcon, BytesThatDoNotDecodeGiveNoIcon) {
  const auto png = app::entry::window_icon_png();
  std::vector<std::uint8_t> damaged(png.begin(), png.end());
  // Flipping all eight bits guarantees a changed byte.
  damaged[damaged.size() / 2] ^= 0xFF;  // the image data's checksum no longer holds
  const std::vector<std::uint8_t> garbage(64, 0x42);
  const struct {
    const char* name;
    // A view only: the arrays above must live as long as the table.
    std::span<const std::uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"the signature alone", png.first(8)},
      {"cut short", png.first(png.size() / 2)},
      {"damaged", damaged},
      {"not a PNG", garbage},
  };
  for (const auto& c : cases) EXPECT_FALSE(app::entry::decode_png(c.bytes).has_value()) << c.name;
}

}  // namespace
