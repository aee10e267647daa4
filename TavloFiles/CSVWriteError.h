#pragma once
// The errors of writing a sheet as delimited text: a character the file's
// encoding cannot hold, or a saved file that does not read back as written.
// The application words what the user sees.

#include <exception>
#include <string>

namespace tavlo {

class CSVWriteError : public std::exception {
 public:
  enum class Kind { unencodableCharacter, verificationFailed };

  // The character (one grapheme cluster, UTF-8) that has no form in the encoding.
  static CSVWriteError unencodableCharacter(std::string character) {
    return CSVWriteError(Kind::unencodableCharacter, std::move(character));
  }
  // How the read-back differs: "The saved file can't be decoded again." or
  // "Row <n> doesn't match after saving."
  static CSVWriteError verificationFailed(std::string reason) {
    return CSVWriteError(Kind::verificationFailed, std::move(reason));
  }

  Kind kind() const { return kind_; }
  // The character of unencodableCharacter, the reason of verificationFailed.
  const std::string& text() const { return text_; }
  const char* what() const noexcept override { return what_.c_str(); }

  friend bool operator==(const CSVWriteError& a, const CSVWriteError& b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_;
  }

 private:
  CSVWriteError(Kind kind, std::string text)
      : kind_(kind),
        text_(std::move(text)),
        what_(kind == Kind::unencodableCharacter ? "the encoding cannot represent \"" + text_ + "\""
                                                 : text_) {}

  Kind kind_;
  std::string text_;
  std::string what_;
};

}  // namespace tavlo
