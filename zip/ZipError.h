#pragma once
// The one error of the zip layer: a case and, for three of the cases, a short
// technical text. The application words what the user sees.

#include <exception>
#include <string>

namespace tavlo {

class ZipError : public std::exception {
 public:
  enum class Kind { unsupported, corrupt, duplicateEntry, notAZip, truncated };

  static ZipError unsupported(std::string text) { return {Kind::unsupported, std::move(text)}; }
  static ZipError corrupt(std::string text) { return {Kind::corrupt, std::move(text)}; }
  static ZipError duplicateEntry(std::string name) { return {Kind::duplicateEntry, std::move(name)}; }
  static ZipError notAZip() { return {Kind::notAZip, {}}; }
  static ZipError truncated() { return {Kind::truncated, {}}; }

  Kind kind() const { return kind_; }
  // The case's text: the description, or the entry name of `duplicateEntry`;
  // empty for `notAZip` and `truncated`.
  const std::string& text() const { return text_; }
  // The case name, and for a case with a text that text quoted as a string
  // literal: "corrupt(\"CRC mismatch in xl/workbook.xml\")", "notAZip". Failure
  // reasons, verification messages and logs all show it.
  std::string textualForm() const;
  const char* what() const noexcept override;

  bool operator==(const ZipError& other) const { return kind_ == other.kind_ && text_ == other.text_; }

 private:
  ZipError(Kind kind, std::string text);
  Kind kind_;
  std::string text_;
  std::string what_;
};

}  // namespace tavlo
