#pragma once
// The errors of writing a sheet as delimited text: a character the file's
// encoding cannot hold, a saved file that does not read back as written, or a
// grid too large to build in memory. The application words what the user sees.

#include <charconv>
#include <cstdint>
#include <exception>
#include <string>

namespace tavlo {

class CSVWriteError : public std::exception {
 public:
  enum class Kind { unencodableCharacter, verificationFailed, tooLarge };

  // The character (one grapheme cluster, UTF-8) that has no form in the encoding.
  static CSVWriteError unencodableCharacter(std::string character) {
    return CSVWriteError(Kind::unencodableCharacter, std::move(character));
  }
  // How the read-back differs: "The saved file can't be decoded again." or
  // "Row <n> doesn't match after saving."
  static CSVWriteError verificationFailed(std::string reason) {
    return CSVWriteError(Kind::verificationFailed, std::move(reason));
  }
  // The grid to write has more positions than the writer builds (a lone cell
  // near the sheet's far corner asks for billions of fields); nothing is built.
  static CSVWriteError tooLarge(std::int64_t rows, std::int64_t columns) {
    std::string text = "Too large to write: " + decimal(rows) + " rows by " + decimal(columns) + " columns.";
    CSVWriteError error(Kind::tooLarge, std::move(text));
    error.rows_ = rows;
    error.columns_ = columns;
    return error;
  }

  Kind kind() const { return kind_; }
  // The character of unencodableCharacter, the reason of verificationFailed,
  // the description of tooLarge.
  const std::string& text() const { return text_; }
  // The grid's size for tooLarge; 0 for the other kinds.
  std::int64_t rows() const { return rows_; }
  std::int64_t columns() const { return columns_; }
  const char* what() const noexcept override { return what_.c_str(); }

  friend bool operator==(const CSVWriteError& a, const CSVWriteError& b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_ && a.rows_ == b.rows_ && a.columns_ == b.columns_;
  }

 private:
  CSVWriteError(Kind kind, std::string text)
      : kind_(kind),
        text_(std::move(text)),
        what_(kind == Kind::unencodableCharacter ? "the encoding cannot represent \"" + text_ + "\""
                                                 : text_) {}

  static std::string decimal(std::int64_t value) {
    char digits[24];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  }

  Kind kind_;
  std::string text_;
  std::string what_;
  std::int64_t rows_ = 0;
  std::int64_t columns_ = 0;
};

}  // namespace tavlo
