#pragma once
// A descriptor that closes itself, and the system's text for an errno value
// (thread-safe, unlike strerror).

#include <string>
#include <utility>

namespace tavlo {

class UniqueFD {
 public:
  UniqueFD() noexcept = default;
  explicit UniqueFD(int fd) noexcept : fd_(fd) {}
  UniqueFD(UniqueFD&& other) noexcept : fd_(other.release()) {}
  UniqueFD& operator=(UniqueFD&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFD(const UniqueFD&) = delete;
  UniqueFD& operator=(const UniqueFD&) = delete;
  ~UniqueFD() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Gives up ownership without closing.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes the held descriptor (if any) and takes `fd`.
  void reset(int fd = -1) noexcept;
  // Closes now and returns what close returned, so that a writer can report
  // a failing close (delayed write errors); the descriptor is gone either way.
  int close() noexcept;

 private:
  int fd_ = -1;
};

// The operating system's message for an errno value ("Connection refused").
std::string systemErrorText(int error);

}  // namespace tavlo
