#pragma once
// The error of reading a delimited text file: its bytes decode in no supported
// encoding. The application words what the user sees.

#include <exception>

namespace tavlo {

class CSVError : public std::exception {
 public:
  enum class Kind { unreadableText };

  static CSVError unreadableText() { return CSVError(Kind::unreadableText); }

  Kind kind() const { return kind_; }
  const char* what() const noexcept override { return "the text decodes in no supported encoding"; }

  friend bool operator==(const CSVError& a, const CSVError& b) { return a.kind_ == b.kind_; }

 private:
  explicit CSVError(Kind kind) : kind_(kind) {}
  Kind kind_;
};

}  // namespace tavlo
