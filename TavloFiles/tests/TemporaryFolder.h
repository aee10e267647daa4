#pragma once
// A fresh folder under the system's temporary folder, removed with everything in
// it when the test ends; XDG_DATA_HOME points into it meanwhile, so nothing a
// test does reaches the real user's data folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/FileIO.h"

namespace tavlo::testing {

class TemporaryFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavlo-safety-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data) savedDataHome_ = data;
    ::setenv("XDG_DATA_HOME", (folder_ + "/data").c_str(), 1);
  }
  void TearDown() override {
    if (savedDataHome_)
      ::setenv("XDG_DATA_HOME", savedDataHome_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Writes `bytes` to folder/relative, making the folders on the way.
  std::string write(const std::string& relative, const std::string& bytes) {
    std::string path = folder_ + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FileIO::replaceAtomically(path, bytes);
    return path;
  }

  std::string folder_;
  std::optional<std::string> savedDataHome_;
};

}  // namespace tavlo::testing
