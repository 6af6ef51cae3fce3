#pragma once
// A test fixture with a fresh folder of its own, named after the test and
// removed after it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace temp_folder {

class Fixture : public ::testing::Test {
 protected:
  // The folder is <temp>/tamborix-<kind>-<process id>-<test name>.
  explicit Fixture(std::string_view kind) : kind_(kind) {}

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tamborix-" + kind_ + "-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;

 private:
  std::string kind_;
};

}  // namespace temp_folder
