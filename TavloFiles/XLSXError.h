#pragma once
// The error of reading a workbook package: short technical text only; the
// application words what the user sees.

#include <exception>
#include <optional>
#include <string>

#include "zip/ZipError.h"

namespace tavlo {

class XLSXError : public std::exception {
 public:
  enum class Kind { zip, missingPart, malformedXML, passwordProtected, legacyExcelFormat };

  // Not a readable zip archive, or a part that cannot be extracted.
  static XLSXError zip(ZipError error) { return XLSXError(Kind::zip, std::move(error), {}, 0, {}); }
  // A part that must exist is absent.
  static XLSXError missingPart(std::string part) {
    return XLSXError(Kind::missingPart, {}, std::move(part), 0, {});
  }
  // A scanned part is not well-formed XML.
  static XLSXError malformedXML(std::string part, int line, std::string reason) {
    return XLSXError(Kind::malformedXML, {}, std::move(part), line, std::move(reason));
  }
  static XLSXError passwordProtected() { return XLSXError(Kind::passwordProtected, {}, {}, 0, {}); }
  static XLSXError legacyExcelFormat() { return XLSXError(Kind::legacyExcelFormat, {}, {}, 0, {}); }

  Kind kind() const { return kind_; }
  // The zip error of `zip`.
  const std::optional<ZipError>& zipError() const { return zipError_; }
  // The part of `missingPart` and `malformedXML`.
  const std::string& part() const { return part_; }
  // The line and reason of `malformedXML`.
  int line() const { return line_; }
  const std::string& reason() const { return reason_; }

  std::string description() const;
  const char* what() const noexcept override { return what_.c_str(); }
  // The case name and its values, texts quoted as the zip error quotes them:
  // "missingPart(\"xl/workbook.xml\")", "zip(notAZip)".
  std::string textualForm() const;

  bool operator==(const XLSXError& other) const {
    return kind_ == other.kind_ && zipError_ == other.zipError_ && part_ == other.part_ &&
           line_ == other.line_ && reason_ == other.reason_;
  }

 private:
  XLSXError(Kind kind, std::optional<ZipError> zipError, std::string part, int line, std::string reason)
      : kind_(kind),
        zipError_(std::move(zipError)),
        part_(std::move(part)),
        line_(line),
        reason_(std::move(reason)),
        what_(description()) {}

  Kind kind_;
  std::optional<ZipError> zipError_;
  std::string part_;
  int line_;
  std::string reason_;
  std::string what_;
};

}  // namespace tavlo
