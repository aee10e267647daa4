#include "zip/ZipError.h"

namespace tavlo {

namespace {

const char* kindName(ZipError::Kind kind) {
  switch (kind) {
    case ZipError::Kind::unsupported:
      return "unsupported";
    case ZipError::Kind::corrupt:
      return "corrupt";
    case ZipError::Kind::duplicateEntry:
      return "duplicate entry";
    case ZipError::Kind::notAZip:
      return "not a zip archive";
    case ZipError::Kind::truncated:
      return "truncated";
  }
  return "zip error";
}

}  // namespace

ZipError::ZipError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)), what_(description()) {}

std::string ZipError::description() const {
  std::string result = kindName(kind_);
  if (!text_.empty()) {
    result += ": ";
    result += text_;
  }
  return result;
}

const char* ZipError::what() const noexcept {
  return what_.c_str();
}

}  // namespace tavlo
