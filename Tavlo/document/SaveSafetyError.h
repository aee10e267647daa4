#pragma once
// The failure of a save before anything was written: the file about to be
// overwritten could not be backed up first, so it was left alone.

#include <exception>
#include <string>

namespace tavlo {

class SaveSafetyError : public std::exception {
 public:
  enum class Kind { backupFailed };

  // `name` is the file's display name, `reason` the user text of the backup's own failure.
  static SaveSafetyError backupFailed(std::string name, std::string reason) {
    return SaveSafetyError(std::move(name), std::move(reason));
  }

  Kind kind() const { return Kind::backupFailed; }
  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }
  const char* what() const noexcept override { return what_.c_str(); }

  friend bool operator==(const SaveSafetyError& a, const SaveSafetyError& b) {
    return a.name_ == b.name_ && a.reason_ == b.reason_;
  }

 private:
  SaveSafetyError(std::string name, std::string reason)
      : name_(std::move(name)),
        reason_(std::move(reason)),
        what_("backup of " + name_ + " failed: " + reason_) {}
  std::string name_;
  std::string reason_;
  std::string what_;
};

}  // namespace tavlo
