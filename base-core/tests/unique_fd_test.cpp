/*
 * Checks which paths open_regular_file accepts and which error it gives for the others, using a
 * real file, link, pipe, directory and device.
 */
#include "base_core/unique_fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(OpenRegularFile, RefusesAnythingButARegularFileWithoutWaiting) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("base-core-open-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "file") << "abc";
  // Nobody writes to the pipe: a blocking open would never return.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir / "file", dir / "link");

  auto file = base_core::open_regular_file((dir / "file").c_str());
  ASSERT_TRUE(file);
  char buffer[4];
  EXPECT_EQ(::read(file->get(), buffer, sizeof buffer), 3);
  // The returned descriptor has to be in blocking mode, even though opening must not wait on a
  // pipe.
  EXPECT_EQ(::fcntl(file->get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_TRUE(base_core::open_regular_file((dir / "link").c_str()));

  EXPECT_EQ(base_core::open_regular_file(dir.c_str()).error().error, EISDIR);
  for (const fs::path& p : {dir / "pipe", fs::path("/dev/null")}) {
    auto refused = base_core::open_regular_file(p.c_str());
    // Stops the test if the open succeeded, since error() below needs a failed result.
    ASSERT_FALSE(refused) << p;
    EXPECT_TRUE(refused.error().not_regular()) << p;
  }
  EXPECT_EQ(base_core::open_regular_file((dir / "missing").c_str()).error().error, ENOENT);
  // With O_NOFOLLOW the link itself is refused, though the same link opens without it above.
  EXPECT_EQ(base_core::open_regular_file((dir / "link").c_str(), O_NOFOLLOW).error().error, ELOOP);
  fs::remove_all(dir);
}

}  // namespace
