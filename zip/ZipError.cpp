/*
 * Builds the message a ZipError reports: the constructor computes textualForm once into what_, so
 * `what` only returns a pointer into that stored string and never allocates.
 */
#include "zip/ZipError.h"

#include "platform/Text.h"

namespace tavlo {

namespace {

const char* caseName(ZipError::Kind kind) {
  switch (kind) {
    case ZipError::Kind::unsupported:
      return "unsupported";
    case ZipError::Kind::corrupt:
      return "corrupt";
    case ZipError::Kind::duplicateEntry:
      return "duplicateEntry";
    case ZipError::Kind::notAZip:
      return "notAZip";
    case ZipError::Kind::truncated:
      return "truncated";
  }
  // Reached only by a Kind value outside the five named cases.
  return "zip";
}

}  // namespace

// what_ is computed from kind_ and text_, which works because both are declared, and so
// initialised, before it.
ZipError::ZipError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)), what_(textualForm()) {}

std::string ZipError::textualForm() const {
  std::string form = caseName(kind_);
  if (kind_ != Kind::notAZip && kind_ != Kind::truncated) form += "(" + Text::quotedLiteral(text_) + ")";
  return form;
}

const char* ZipError::what() const noexcept {
  return what_.c_str();
}

}  // namespace tavlo
