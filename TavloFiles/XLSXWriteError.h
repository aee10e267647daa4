#pragma once
// The error of writing a workbook package: short technical text only; the
// application words what the user sees.

#include <exception>
#include <optional>
#include <string>

#include "zip/ZipError.h"

namespace tavlo {

class XLSXWriteError : public std::exception {
 public:
  enum class Kind {
    unreadablePart,
    zip,
    verificationFailed,
    strictFormat,
    existingStylesChanged,
    partTooLarge,
    wouldNotOpen
  };

  // A part of the source package that the update must read cannot be
  // extracted or split; the text is its path as the source names it.
  static XLSXWriteError unreadablePart(std::string path) {
    return {Kind::unreadablePart, {}, std::move(path)};
  }
  // A part of the source package that the update must rewrite would hold
  // more than the writer holds of one part (HeldPart::Limits), once
  // whitespace between its elements is left out; the text is its path.
  static XLSXWriteError partTooLarge(std::string path) { return {Kind::partTooLarge, {}, std::move(path)}; }
  // The zip writer failed.
  static XLSXWriteError zip(ZipError error) { return {Kind::zip, std::move(error), {}}; }
  // The written bytes do not read back as the workbook.
  static XLSXWriteError verificationFailed(std::string detail) {
    return {Kind::verificationFailed, {}, std::move(detail)};
  }
  // The workbook part uses the Strict Open XML main namespace.
  static XLSXWriteError strictFormat() { return {Kind::strictFormat, {}, {}}; }
  // The written bytes are a file the next open would refuse; the detail
  // says why.
  static XLSXWriteError wouldNotOpen(std::string detail) {
    return {Kind::wouldNotOpen, {}, std::move(detail)};
  }
  // The workbook's style table no longer extends the one in the file.
  static XLSXWriteError existingStylesChanged() { return {Kind::existingStylesChanged, {}, {}}; }

  Kind kind() const { return kind_; }
  const std::optional<ZipError>& zipError() const { return zipError_; }
  // The path of `unreadablePart` and `partTooLarge`, or the detail of
  // `verificationFailed` and `wouldNotOpen`.
  const std::string& text() const { return text_; }

  std::string description() const;
  const char* what() const noexcept override { return what_.c_str(); }

  bool operator==(const XLSXWriteError& other) const {
    return kind_ == other.kind_ && zipError_ == other.zipError_ && text_ == other.text_;
  }

 private:
  XLSXWriteError(Kind kind, std::optional<ZipError> zipError, std::string text)
      : kind_(kind), zipError_(std::move(zipError)), text_(std::move(text)), what_(description()) {}

  Kind kind_;
  std::optional<ZipError> zipError_;
  std::string text_;
  std::string what_;
};

}  // namespace tavlo
