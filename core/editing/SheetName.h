#pragma once
// The rules every sheet name meets when a sheet is added, copied or renamed,
// the numbering of the names of copied sheets, and the error that the sheet
// operations report. Names are compared ignoring case (full case folding,
// canonical equivalence, no locale) and counted in user-perceived characters.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo {

namespace SheetName {

// The longest allowed name, in extended grapheme clusters.
inline constexpr std::size_t maxLength = 31;

// Why a name is refused. The callers word the message shown for each case.
class Problem : public std::exception {
 public:
  enum class Kind : std::uint8_t {
    invalidCharacter,
    empty,
    tooLong,
    apostropheAtEdge,
    reserved,
    duplicate,
    unwritableCharacter,
    notUTF8
  };

  // The first forbidden character of the name (one of : \ / ? * [ ]).
  static Problem invalidCharacter(std::string character) {
    return Problem(Kind::invalidCharacter, std::move(character));
  }
  // The code ("U+0001") of the first character of the name that a file
  // cannot carry: a control character other than tab, line feed and carriage
  // return, U+FFFE, U+FFFF, or a lone surrogate.
  static Problem unwritableCharacter(std::string code) {
    return Problem(Kind::unwritableCharacter, std::move(code));
  }
  // The name holds bytes that are not UTF-8.
  static Problem notUTF8() { return Problem(Kind::notUTF8); }
  static Problem empty() { return Problem(Kind::empty); }
  static Problem tooLong() { return Problem(Kind::tooLong); }
  static Problem apostropheAtEdge() { return Problem(Kind::apostropheAtEdge); }
  static Problem reserved() { return Problem(Kind::reserved); }
  static Problem duplicate() { return Problem(Kind::duplicate); }

  Kind kind() const { return kind_; }
  // The character of invalidCharacter, the code of unwritableCharacter;
  // empty for the other cases.
  const std::string& character() const { return character_; }

  // "invalidCharacter(\":\")", "tooLong": for logs and tests.
  std::string description() const;
  const char* what() const noexcept override;

  friend bool operator==(const Problem& a, const Problem& b) {
    return a.kind_ == b.kind_ && a.character_ == b.character_;
  }

 private:
  explicit Problem(Kind kind, std::string character = {})
      : kind_(kind), character_(std::move(character)), what_(description()) {}
  Kind kind_;
  std::string character_;
  std::string what_;
};

// The first problem of `name` among the workbook's sheet names (in tab order),
// leaving the position `ignoring` (the sheet being renamed) out of the
// duplicate test; none when the name is acceptable. Nothing is trimmed.
std::optional<Problem> problem(std::string_view name, const std::vector<std::string>& names,
                               std::optional<std::size_t> ignoring = std::nullopt);

// A free name for a copy of the sheet `name`: "Budget (2)", "Budget (3)", ...,
// the base cut so that the whole stays within maxLength. Always acceptable to
// problem() among `names`, also for a source name that itself breaks the rules.
std::string copyName(std::string_view name, const std::vector<std::string>& names);

// The problem of a name that a file cannot carry (its first such character,
// or bytes that are not UTF-8); none when a file can carry it.
std::optional<Problem> unwritable(std::string_view name);

// `name` with every character that a file cannot carry, and every byte that
// is not UTF-8, replaced by U+FFFD: how a name read from elsewhere is shown
// and saved.
std::string writable(std::string_view name);

// `name` made acceptable as the only sheet of a workbook (a text table named
// after its file): characters a file cannot carry replaced, forbidden
// characters and apostrophes at the edges dropped, cut to maxLength;
// "Sheet1" when nothing acceptable is left. A name that problem() accepts
// comes back unchanged.
std::string acceptableName(std::string_view name);

}  // namespace SheetName

// The failure of a sheet operation: a proposed name breaks a rule, or the
// deletion would leave the workbook without a visible sheet.
class SheetEditError : public std::exception {
 public:
  enum class Kind : std::uint8_t { invalidName, lastVisibleSheet };

  static SheetEditError invalidName(SheetName::Problem problem) {
    return SheetEditError(Kind::invalidName, std::move(problem));
  }
  static SheetEditError lastVisibleSheet() { return SheetEditError(Kind::lastVisibleSheet, std::nullopt); }

  Kind kind() const { return kind_; }
  // The problem of invalidName.
  const std::optional<SheetName::Problem>& problem() const { return problem_; }

  std::string description() const;
  const char* what() const noexcept override;

  friend bool operator==(const SheetEditError& a, const SheetEditError& b) {
    return a.kind_ == b.kind_ && a.problem_ == b.problem_;
  }

 private:
  SheetEditError(Kind kind, std::optional<SheetName::Problem> problem)
      : kind_(kind), problem_(std::move(problem)), what_(description()) {}
  Kind kind_;
  std::optional<SheetName::Problem> problem_;
  std::string what_;
};

// For test failure messages.
namespace SheetName {
void PrintTo(const Problem& problem, std::ostream* out);
}
void PrintTo(const SheetEditError& error, std::ostream* out);

}  // namespace tavlo
