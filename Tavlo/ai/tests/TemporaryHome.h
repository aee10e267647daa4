#pragma once
// A private home folder for the client-setup tests, with HOME pointing to it
// while the test runs, and the small file and main-loop helpers they share.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/ManualExecutor.h"

namespace tavlo::testing {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes the bytes with the mode, making the folders above.
inline void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0600) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  ::chmod(path.c_str(), mode);
}

inline mode_t modeOf(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Turns the main loop until the predicate holds (false after about 5 s).
template <class Predicate>
bool turnUntil(ManualExecutor& executor, Predicate done) {
  for (int i = 0; i < 1000; ++i) {
    executor.runPending();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class TemporaryHome {
 public:
  TemporaryHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavlo-home-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    if (const char* old = std::getenv("HOME")) oldHome_ = old;
    ::setenv("HOME", path_.c_str(), 1);
  }
  ~TemporaryHome() {
    if (oldHome_) ::setenv("HOME", oldHome_->c_str(), 1);
    std::filesystem::remove_all(path_);
  }
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
  std::optional<std::string> oldHome_;
};

}  // namespace tavlo::testing
