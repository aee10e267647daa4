#pragma once
// Rebuilds a formula text with some of its tokens replaced: the bytes between
// replaced tokens (spaces, letter case, other tokens) are copied unchanged.

#include <string>
#include <string_view>

#include "core/formula/FormulaToken.h"

namespace tavlo {

class TokenSplice {
 public:
  explicit TokenSplice(std::string_view text) : text_(text) {}

  // Replaces the token's bytes; tokens must come in text order.
  void replace(const FormulaToken::Range& range, std::string_view replacement) {
    out_.append(text_.substr(copied_, range.begin - copied_));
    out_.append(replacement);
    copied_ = range.end;
    changed_ = true;
  }
  // Puts text directly before the token's bytes.
  void insertBefore(const FormulaToken::Range& range, std::string_view inserted) {
    out_.append(text_.substr(copied_, range.begin - copied_));
    out_.append(inserted);
    copied_ = range.begin;
    changed_ = true;
  }

  bool changed() const { return changed_; }

  // The rebuilt text (the input itself when nothing was replaced).
  std::string finish() && {
    if (!changed_) return std::string(text_);
    out_.append(text_.substr(copied_));
    return std::move(out_);
  }

 private:
  std::string_view text_;
  std::string out_;
  std::size_t copied_ = 0;
  bool changed_ = false;
};

// The text of a reference token up to and including its last "!" (the sheet
// prefix as written, quotes included); empty for a reference without a sheet.
inline std::string_view sheetPrefix(std::string_view text, const FormulaToken& token) {
  const std::string_view written = text.substr(token.range.begin, token.range.end - token.range.begin);
  const auto bang = written.rfind('!');
  return bang == std::string_view::npos ? std::string_view() : written.substr(0, bang + 1);
}

}  // namespace tavlo
