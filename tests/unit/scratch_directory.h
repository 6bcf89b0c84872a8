/*
 * Moves the whole process into a new directory under /tmp for each test, so relative names resolve
 * there; a derived fixture calls this SetUp first and this TearDown last.
 */
#pragma once
// A test that runs in a fresh directory of its own, removed afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class ScratchDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    // A writable array, because mkdtemp puts the chosen name over the X's.
    char pattern[] = "/tmp/scadorin-unit-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    std::filesystem::current_path(directory_);
  }
  void TearDown() override {
    // Step out before the directory is deleted.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }

  static void write_file(const char* name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string read_file(const char* name) {
    std::ifstream in(name, std::ios::binary);
    // A file that can't be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path previous_;
  std::filesystem::path directory_;
};
