#pragma once
// A parsed number-format code ("#,##0.00", "yyyy/m/d h:mm", "0!.0,\"万\"", ...):
// one to four sections, each a list of typed tokens with its colour,
// condition and the counts the renderer needs. Parsing never fails: unknown
// characters become literals and unknown bracket items are ignored.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Decimal.h"
#include "platform/Hash.h"

namespace tavlo {

enum class DigitPlaceholder : std::uint8_t {
  zero,      // "0": always shown
  hash,      // "#": shown only when significant
  question,  // "?": a space when not significant
};

enum class AMPMStyle : std::uint8_t {
  upper,    // "AM"/"PM"
  letter,   // "A"/"P"
  chinese,  // "上午"/"下午"
};

// One date or time field of a date section.
struct DatePart {
  enum class Kind : std::uint8_t {
    year,            // 2 (two digits) or 4 (full year)
    month,           // 1 number, 2 padded, 3 short name, 4 full name, 5 initial
    day,             // 1 number, 2 padded, 3 short weekday, 4 full weekday
    chineseWeekday,  // 3 the weekday character, 4 with "星期" before it
    hour,            // 1 or 2 (padded)
    minute,
    second,
    subsecond,  // the number of fractional-second digits
    elapsedHours,
    elapsedMinutes,
    elapsedSeconds,  // 1 or 2: the minimum digits of an elapsed total
    ampm,
  };
  Kind kind = Kind::year;
  int count = 0;                       // every kind but ampm
  AMPMStyle style = AMPMStyle::upper;  // ampm only

  static DatePart make(Kind kind, int count) { return DatePart{kind, count, AMPMStyle::upper}; }
  static DatePart ampm(AMPMStyle style) { return DatePart{Kind::ampm, 0, style}; }

  friend bool operator==(const DatePart& a, const DatePart& b) {
    return a.kind == b.kind && (a.kind == Kind::ampm ? a.style == b.style : a.count == b.count);
  }
};

struct FormatToken {
  enum class Kind : std::uint8_t {
    literal,   // text shown as written; consecutive literals are merged
    digit,     // one digit position
    exponent,  // "E+" or "E-"
    date,      // a date or time field
    decimalPoint,
    comma,
    percent,
    text,     // "@"
    general,  // "General"
  };
  Kind kind = Kind::literal;
  DigitPlaceholder placeholder = DigitPlaceholder::zero;  // digit only
  bool showsPlus = false;                                 // exponent only: "E+"
  DatePart datePart;                                      // date only
  std::string literalText;                                // literal only

  static FormatToken literal(std::string text) {
    FormatToken t;
    t.literalText = std::move(text);
    return t;
  }
  static FormatToken digit(DigitPlaceholder p) {
    FormatToken t = of(Kind::digit);
    t.placeholder = p;
    return t;
  }
  static FormatToken exponent(bool showsPlus) {
    FormatToken t = of(Kind::exponent);
    t.showsPlus = showsPlus;
    return t;
  }
  static FormatToken date(DatePart part) {
    FormatToken t = of(Kind::date);
    t.datePart = part;
    return t;
  }
  static FormatToken decimalPoint() { return of(Kind::decimalPoint); }
  static FormatToken comma() { return of(Kind::comma); }
  static FormatToken percent() { return of(Kind::percent); }
  static FormatToken text() { return of(Kind::text); }
  static FormatToken general() { return of(Kind::general); }

  static FormatToken of(Kind kind) {
    FormatToken t;
    t.kind = kind;
    return t;
  }

  bool isDate(DatePart::Kind k) const { return kind == Kind::date && datePart.kind == k; }

  friend bool operator==(const FormatToken& a, const FormatToken& b);
};

// The colour of a section: "[Red]" or "[Color10]". The display maps it to a real colour.
struct FormatColor {
  enum class Kind : std::uint8_t { named, indexed };
  Kind kind = Kind::named;
  std::string name;        // named: "Black", "Blue", "Cyan", "Green", "Magenta", "Red", "White", "Yellow"
  std::int64_t index = 0;  // indexed

  static FormatColor named(std::string name) { return FormatColor{Kind::named, std::move(name), 0}; }
  static FormatColor indexed(std::int64_t index) { return FormatColor{Kind::indexed, {}, index}; }

  friend bool operator==(const FormatColor& a, const FormatColor& b) {
    return a.kind == b.kind && (a.kind == Kind::named ? a.name == b.name : a.index == b.index);
  }
};

// "[<=100]": which values a section shows.
struct FormatCondition {
  enum class Operator : std::uint8_t { less, lessOrEqual, greater, greaterOrEqual, equal, notEqual };
  Operator op = Operator::less;
  Decimal value;

  // The inside of a condition bracket ("<=100", ">= 50%"); none when there is
  // no operator or the rest is not a number.
  static std::optional<FormatCondition> parse(std::string_view text);
  bool holds(const Decimal& x) const;

  friend bool operator==(const FormatCondition&, const FormatCondition&) = default;
};

struct FormatSection {
  enum class Kind : std::uint8_t { general, number, date, text, literal };

  std::vector<FormatToken> tokens;
  Kind kind = Kind::literal;
  std::optional<FormatColor> color;
  std::optional<FormatCondition> condition;
  int percentCount = 0;          // number sections: "%" tokens
  int thousandsScale = 0;        // number sections: divisions by 1000
  bool groupsThousands = false;  // number sections: "," between integer digits

  // One section text (between the ";" of a code) to its tokens.
  static FormatSection parse(std::string_view text);
};

struct FormatCode {
  std::vector<FormatSection> sections;  // one to four

  // Never fails; any text gives one to four sections (further ones are ignored).
  explicit FormatCode(std::string_view code);

  // The section texts: split at ";" outside quotes, brackets and escapes. Always
  // at least one (possibly empty) section; the views point into `code`.
  static std::vector<std::string_view> splitSections(std::string_view code);

  struct NumberChoice {
    const FormatSection* section;
    bool showsMinus;  // the renderer puts "-" before the magnitude
  };
  // The section that shows a number: by condition when any of the first three
  // sections has one, else by sign (positive; negative; zero).
  NumberChoice numberSection(const Decimal& value) const;
  // The section that shows a text value: the fourth of four, else the only
  // section of kind text; null when there is none (the text is shown as it is).
  const FormatSection* textSection() const;
};

}  // namespace tavlo

template <>
struct std::hash<tavlo::FormatColor> {
  std::size_t operator()(const tavlo::FormatColor& color) const noexcept {
    std::size_t seed = static_cast<std::size_t>(color.kind);
    if (color.kind == tavlo::FormatColor::Kind::named) {
      tavlo::hashCombine(seed, std::hash<std::string>{}(color.name));
    } else {
      tavlo::hashCombine(seed, static_cast<std::uint64_t>(color.index));
    }
    return seed;
  }
};
