/*
 * Parses spreadsheet number format codes. splitSections cuts a code at semicolons that are not
 * quoted, escaped or bracketed, and the constructor keeps at most four sections.
 * FormatSection::parse scans each section grapheme by grapheme into tokens with SectionScanner,
 * rescanning it as a text section when an "@" token appears. Then it turns short months beside
 * hours or seconds into minutes, folds "ss.00" into a subsecond part, and classifies the section,
 * which for numbers also counts percent signs, grouping and thousands scaling. numberSection and
 * textSection pick which parsed section shows a given number or text.
 */
#include "core/formats/FormatCode.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "core/model/DecimalMath.h"
#include "platform/Text.h"

namespace tavlo {
namespace {

using Graphemes = std::vector<std::string_view>;

// Changes only ASCII letters, so the result never depends on the locale.
char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The lower-case letter of a one-byte ASCII character, else 0. Lower-casing a
// non-ASCII character never yields one of the format letters, so this is the
// full rule for them.
char letterOf(std::string_view g) {
  return g.size() == 1 ? asciiLower(g[0]) : 0;
}

// Only a one-byte grapheme matches, so a quote or bracket carrying a combining mark is ordinary
// text.
bool is(std::string_view g, char c) {
  return g.size() == 1 && g[0] == c;
}

std::string lowered(std::string_view text) {
  // Non-ASCII text goes through full Unicode lower-casing; ASCII text is lowered byte by byte.
  if (!Text::isASCII(text)) return Text::lowercased(text);
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

// True when the graphemes at i spell `word`, ignoring ASCII case.
bool matchesWord(const Graphemes& g, std::size_t i, std::string_view word) {
  // Callers pass i below g.size(), so the subtraction cannot wrap; each letter of the ASCII word
  // must be one grapheme.
  if (g.size() - i < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (letterOf(g[i + k]) != asciiLower(word[k])) return false;
  }
  return true;
}

bool matchesChineseAMPM(const Graphemes& g, std::size_t i) {
  // The five graphemes must match exactly; there is no case to ignore.
  static constexpr std::array<std::string_view, 5> word = {"上", "午", "/", "下", "午"};
  if (g.size() - i < word.size()) return false;
  return std::equal(word.begin(), word.end(), g.begin() + static_cast<std::ptrdiff_t>(i));
}

// The text spanned by graphemes [from, to).
std::string_view span(const Graphemes& g, std::size_t from, std::size_t to) {
  // The graphemes are views into one contiguous text, so the span runs from the first one's start
  // to the last one's end.
  if (from >= to) return {};
  return std::string_view(g[from].data(),
                          static_cast<std::size_t>(g[to - 1].data() + g[to - 1].size() - g[from].data()));
}

class SectionScanner {
 public:
  // In a text section only quotes, escapes, brackets and "@" mean anything:
  // "@ items" shows its letters, never dates or digits.
  SectionScanner(FormatSection& section, bool textSection) : section_(section), textSection_(textSection) {}

  void scan(std::string_view text) {
    const Graphemes g = Text::graphemes(text);
    std::size_t i = 0;
    while (i < g.size()) i = step(g, i);
  }

 private:
  void addLiteral(std::string_view text) {
    auto& tokens = section_.tokens;
    // Neighbouring literals merge into one token: "\"a\"\"b\"" gives the single literal "ab".
    if (!tokens.empty() && tokens.back().kind == FormatToken::Kind::literal) {
      tokens.back().literalText.append(text);
    } else {
      tokens.push_back(FormatToken::literal(std::string(text)));
    }
  }
  void add(FormatToken token) { section_.tokens.push_back(std::move(token)); }
  void addDate(DatePart::Kind kind, int count) { add(FormatToken::date(DatePart::make(kind, count))); }

  // Handles the token at i and returns the position after it.
  std::size_t step(const Graphemes& g, std::size_t i) {
    std::string_view c = g[i];
    if (is(c, '"')) {
      // An unclosed quote runs to the end of the section. The returned position may pass g.size(),
      // which still ends scan's loop; empty quotes add nothing.
      std::size_t end = i + 1;
      while (end < g.size() && !is(g[end], '"')) ++end;
      if (end > i + 1) addLiteral(span(g, i + 1, end));
      return end + 1;
    }
    if (is(c, '\\') || is(c, '!')) {
      // The escaped grapheme is taken verbatim; a trailing escape adds nothing.
      if (i + 1 < g.size()) addLiteral(g[i + 1]);
      return i + 2;
    }
    if (is(c, '_')) {
      // The grapheme after "_" is skipped.
      addLiteral(" ");  // the width of the next character, approximated by one space
      return i + 2;
    }
    if (is(c, '*')) return i + 2;  // fill characters are not supported
    if (is(c, '[')) {
      std::size_t end = i + 1;
      while (end < g.size() && !is(g[end], ']')) ++end;
      bracketItem(span(g, i + 1, end));
      return end + 1;
    }
    if (is(c, '@')) {
      add(FormatToken::text());
      return i + 1;
    }
    // Past the quote, escape, bracket and "@" cases, a text section treats every grapheme as
    // literal.
    if (textSection_) {
      addLiteral(c);
      return i + 1;
    }
    if (c.size() == 1) {
      switch (c[0]) {
        case '0':
          add(FormatToken::digit(DigitPlaceholder::zero));
          return i + 1;
        case '#':
          add(FormatToken::digit(DigitPlaceholder::hash));
          return i + 1;
        case '?':
          add(FormatToken::digit(DigitPlaceholder::question));
          return i + 1;
        case '.':
          add(FormatToken::decimalPoint());
          return i + 1;
        case ',':
          add(FormatToken::comma());
          return i + 1;
        case '%':
          add(FormatToken::percent());
          return i + 1;
        // Only "E" or "e" followed by a sign is an exponent; a bare one falls through to letter()
        // and becomes a literal.
        case 'E':
        case 'e':
          if (i + 1 < g.size() && (is(g[i + 1], '+') || is(g[i + 1], '-'))) {
            add(FormatToken::exponent(is(g[i + 1], '+')));
            return i + 2;
          }
          break;
        default:
          break;
      }
    }
    return letter(g, i);
  }

  std::size_t letter(const Graphemes& g, std::size_t i) {
    // Whole words are matched, ignoring case, before single letters, so the "a" and "m" of "AM/PM"
    // are not read as date letters.
    if (matchesWord(g, i, "general")) {
      add(FormatToken::general());
      return i + 7;
    }
    if (matchesWord(g, i, "am/pm")) {
      add(FormatToken::date(DatePart::ampm(AMPMStyle::upper)));
      return i + 5;
    }
    if (matchesWord(g, i, "a/p")) {
      add(FormatToken::date(DatePart::ampm(AMPMStyle::letter)));
      return i + 3;
    }
    if (matchesChineseAMPM(g, i)) {
      add(FormatToken::date(DatePart::ampm(AMPMStyle::chinese)));
      return i + 5;
    }
    const char l = letterOf(g[i]);
    if (l == 0 || std::string_view("ymdhsa").find(l) == std::string_view::npos) {
      addLiteral(g[i]);
      return i + 1;
    }
    std::size_t end = i + 1;
    while (end < g.size() && letterOf(g[end]) == l) ++end;
    // The cap keeps the int conversion bounded; each kind then clamps further.
    const int n = static_cast<int>(std::min<std::size_t>(end - i, 1000));
    using K = DatePart::Kind;
    switch (l) {
      case 'y':
        // "y" and "yy" give a two-digit year; three or more letters give four digits.
        addDate(K::year, n < 3 ? 2 : 4);
        break;
      case 'm':
        addDate(K::month, std::min(n, 5));
        break;
      case 'd':
        addDate(K::day, std::min(n, 4));
        break;
      case 'h':
        addDate(K::hour, std::min(n, 2));
        break;
      case 's':
        addDate(K::second, std::min(n, 2));
        break;
      default:  // 'a'
        // "a" and "aa" stay literal; "aaa" gives the short Chinese weekday and longer runs the
        // long one.
        if (n < 3) {
          addLiteral(span(g, i, end));
        } else {
          addDate(K::chineseWeekday, n == 3 ? 3 : 4);
        }
        break;
    }
    return end;
  }

  void bracketItem(std::string_view item) {
    static constexpr std::array<std::string_view, 8> colors = {"black",   "blue", "cyan",  "green",
                                                               "magenta", "red",  "white", "yellow"};
    // Matching ignores case; a color name is stored capitalized, so "RED" becomes "Red".
    const std::string lower = lowered(item);
    if (std::find(colors.begin(), colors.end(), lower) != colors.end()) {
      std::string name = lower;
      name[0] = static_cast<char>(name[0] - 'a' + 'A');
      section_.color = FormatColor::named(std::move(name));
      return;
    }
    if (lower.starts_with("color")) {
      std::string_view rest = std::string_view(lower).substr(5);
      // std::from_chars accepts a leading "-" but not "+", so one "+" is removed unless a "-"
      // follows; "color+5" gives 5, "color-3" gives -3 and "color+-3" fails.
      if (rest.size() > 1 && rest[0] == '+' && rest[1] != '-') rest.remove_prefix(1);
      std::int64_t index = 0;
      const char* end = rest.data() + rest.size();
      auto [ptr, ec] = std::from_chars(rest.data(), end, index);
      // The whole rest must be an integer that fits 64 bits; otherwise the item goes on to the
      // later checks.
      if (!rest.empty() && ec == std::errc() && ptr == end) {
        section_.color = FormatColor::indexed(index);
        return;
      }
    }
    if (!item.empty() && (item[0] == '<' || item[0] == '>' || item[0] == '=')) {
      // A comparison that does not parse leaves the section with no condition, replacing any
      // earlier one.
      section_.condition = FormatCondition::parse(item);
      return;
    }
    if (!item.empty() && item[0] == '$') {
      std::string_view symbol = item.substr(1);
      // The text between "$" and the first "-" is shown as a literal; "[$-x]" adds nothing.
      symbol = symbol.substr(0, symbol.find('-'));
      if (!symbol.empty()) addLiteral(symbol);
      return;
    }
    // Elapsed-time items take only one or two letters; "[hhh]" falls through and is ignored.
    if (lower == "h" || lower == "hh") {
      addDate(DatePart::Kind::elapsedHours, static_cast<int>(lower.size()));
    } else if (lower == "m" || lower == "mm") {
      addDate(DatePart::Kind::elapsedMinutes, static_cast<int>(lower.size()));
    } else if (lower == "s" || lower == "ss") {
      addDate(DatePart::Kind::elapsedSeconds, static_cast<int>(lower.size()));
    }
    // Anything else (locale tags, calendar or numeral switches) is ignored.
  }

  FormatSection& section_;
  bool textSection_;
};

// A month of one or two letters next to an hour or a second means minutes.
void resolveMinutes(std::vector<FormatToken>& tokens) {
  using K = DatePart::Kind;
  auto dateKindBefore = [&](std::size_t i) -> std::optional<K> {
    for (std::size_t k = i; k-- > 0;) {
      if (tokens[k].kind == FormatToken::Kind::date) return tokens[k].datePart.kind;
    }
    return std::nullopt;
  };
  auto dateKindAfter = [&](std::size_t i) -> std::optional<K> {
    for (std::size_t k = i + 1; k < tokens.size(); ++k) {
      if (tokens[k].kind == FormatToken::Kind::date) return tokens[k].datePart.kind;
    }
    return std::nullopt;
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!tokens[i].isDate(K::month) || tokens[i].datePart.count >= 3) continue;
    auto before = dateKindBefore(i);
    auto after = dateKindAfter(i);
    // The nearest date token on each side counts, with literals between skipped: "h:mm" and
    // "mm:ss" give minutes, "yyyy-mm-dd" keeps months. Rewrites are seen by later tokens, so in
    // "h:mm:mm" the second "mm" has a minute before it and stays a month.
    if (before == K::hour || before == K::elapsedHours || after == K::second || after == K::elapsedSeconds) {
      tokens[i].datePart.kind = K::minute;
    }
  }
}

// "ss.00": the point and the zeros after seconds are fractions of a second.
void resolveSubseconds(std::vector<FormatToken>& tokens) {
  using K = DatePart::Kind;
  // Only the first decimal point is considered.
  auto point = std::find_if(tokens.begin(), tokens.end(),
                            [](const FormatToken& t) { return t.kind == FormatToken::Kind::decimalPoint; });
  if (point == tokens.end() || point == tokens.begin()) return;
  const FormatToken& before = *(point - 1);
  // The token directly before the point must be a second, so a literal between them, as in "ss
  // .00", leaves the point a number token.
  if (!before.isDate(K::second) && !before.isDate(K::elapsedSeconds)) return;
  auto end = point + 1;
  while (end != tokens.end() && end->kind == FormatToken::Kind::digit &&
         end->placeholder == DigitPlaceholder::zero) {
    ++end;
  }
  // "ss.000" gives a subsecond part of three digits; "ss.#" has no zeros and is left unchanged.
  const int zeros = static_cast<int>(end - point - 1);
  if (zeros == 0) return;
  *point = FormatToken::date(DatePart::make(K::subsecond, zeros));
  tokens.erase(point + 1, end);
}

// Percent signs, grouping and scaling commas. Linear in the token count: codes
// come from files, and a long one must not cost quadratic time.
void countNumberSection(FormatSection& s) {
  using TK = FormatToken::Kind;
  const auto& tokens = s.tokens;
  const std::size_t n = tokens.size();
  auto first = [&](TK kind) {
    auto it =
        std::find_if(tokens.begin(), tokens.end(), [kind](const FormatToken& t) { return t.kind == kind; });
    return static_cast<std::size_t>(it - tokens.begin());
  };
  const std::size_t e = first(TK::exponent);
  const std::size_t point = first(TK::decimalPoint);
  // p ends the integer digits: the decimal point if there is one, else the exponent, else the end.
  const std::size_t p = point == n ? e : point;
  s.percentCount = static_cast<int>(std::count_if(
      tokens.begin(), tokens.end(), [](const FormatToken& t) { return t.kind == TK::percent; }));
  // Only digits before the exponent count; `nextDigit` is the first such digit after k.
  std::size_t firstDigit = n;
  for (std::size_t k = 0; k < e && firstDigit == n; ++k) {
    if (tokens[k].kind == TK::digit) firstDigit = k;
  }
  std::size_t nextDigit = n;
  // Scanning backwards keeps nextDigit as the nearest digit after k. A comma counts only with a
  // digit before it: followed by an integer digit it groups, with no digit after it before the
  // exponent it scales. "#,##0" groups, "0.0,," scales twice, and a comma between the point and
  // the exponent does neither.
  for (std::size_t k = std::min(e, n); k-- > 0;) {
    if (tokens[k].kind == TK::digit) {
      nextDigit = k;
      continue;
    }
    if (tokens[k].kind != TK::comma || firstDigit >= k) continue;
    if (nextDigit < p) {
      s.groupsThousands = true;
    } else if (nextDigit == n) {
      ++s.thousandsScale;
    }
  }
  // A comma after the exponent has digits below it and none of D above it.
  if (firstDigit < n) {
    for (std::size_t k = e; k < n; ++k) {
      if (tokens[k].kind == TK::comma) ++s.thousandsScale;
    }
  }
}

// Dates have no thousands: a comma in a date section ("dddd, mmmm d, yyyy")
// is shown as written, merged with the literals beside it.
void literalCommas(std::vector<FormatToken>& tokens) {
  using TK = FormatToken::Kind;
  std::vector<FormatToken> merged;
  merged.reserve(tokens.size());
  for (FormatToken& token : tokens) {
    // Each comma becomes a literal and joins any literal before it.
    if (token.kind == TK::comma) token = FormatToken::literal(",");
    if (token.kind == TK::literal && !merged.empty() && merged.back().kind == TK::literal) {
      merged.back().literalText += token.literalText;
    } else {
      merged.push_back(std::move(token));
    }
  }
  tokens = std::move(merged);
}

void classify(FormatSection& s) {
  using TK = FormatToken::Kind;
  auto has = [&](TK kind) {
    return std::any_of(s.tokens.begin(), s.tokens.end(),
                       [kind](const FormatToken& t) { return t.kind == kind; });
  };
  // The first kind present wins, in the order date, digit, general, text: a section such as "yyyy
  // 0" is a date section, and its digit token stays in it.
  if (has(TK::date)) {
    s.kind = FormatSection::Kind::date;
    literalCommas(s.tokens);
  } else if (has(TK::digit)) {
    s.kind = FormatSection::Kind::number;
    countNumberSection(s);
  } else if (has(TK::general)) {
    s.kind = FormatSection::Kind::general;
  } else if (has(TK::text)) {
    s.kind = FormatSection::Kind::text;
  } else {
    s.kind = FormatSection::Kind::literal;
  }
}

}  // namespace

// Only the field that belongs to the kind is compared; other fields are ignored.
bool operator==(const FormatToken& a, const FormatToken& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case FormatToken::Kind::literal:
      return a.literalText == b.literalText;
    case FormatToken::Kind::digit:
      return a.placeholder == b.placeholder;
    case FormatToken::Kind::exponent:
      return a.showsPlus == b.showsPlus;
    case FormatToken::Kind::date:
      return a.datePart == b.datePart;
    default:
      return true;
  }
}

std::optional<FormatCondition> FormatCondition::parse(std::string_view text) {
  // Two-character operators come first so "<=5" is not read as "<" followed by "=5".
  static constexpr std::array<std::pair<std::string_view, Operator>, 6> prefixes = {{
      {"<=", Operator::lessOrEqual},
      {">=", Operator::greaterOrEqual},
      {"<>", Operator::notEqual},
      {"<", Operator::less},
      {">", Operator::greater},
      {"=", Operator::equal},
  }};
  for (const auto& [prefix, op] : prefixes) {
    if (!text.starts_with(prefix)) continue;
    auto value = DecimalMath::parse(text.substr(prefix.size()));
    // The whole rest must parse; no shorter operator is tried once a prefix matched.
    if (!value) return std::nullopt;
    return FormatCondition{op, *value};
  }
  return std::nullopt;
}

bool FormatCondition::holds(const Decimal& x) const {
  switch (op) {
    case Operator::less:
      return x < value;
    case Operator::lessOrEqual:
      return x <= value;
    case Operator::greater:
      return x > value;
    case Operator::greaterOrEqual:
      return x >= value;
    case Operator::equal:
      return x == value;
    case Operator::notEqual:
      return x != value;
  }
  // Reached only for a value outside the enumerators.
  return false;
}

FormatSection FormatSection::parse(std::string_view text) {
  FormatSection section;
  // The first scan only finds out whether an unquoted "@" is present; if so the section is
  // rescanned so its letters and digits show as written.
  SectionScanner(section, false).scan(text);
  const auto& tokens = section.tokens;
  if (std::any_of(tokens.begin(), tokens.end(),
                  [](const FormatToken& t) { return t.kind == FormatToken::Kind::text; })) {
    section = FormatSection();
    SectionScanner(section, true).scan(text);
  }
  // Minutes are resolved before subseconds and classification, so classify sees the final date
  // kinds.
  resolveMinutes(section.tokens);
  resolveSubseconds(section.tokens);
  classify(section);
  return section;
}

std::vector<std::string_view> FormatCode::splitSections(std::string_view code) {
  std::vector<std::string_view> sections;
  const Graphemes g = Text::graphemes(code);
  // escaped skips the grapheme after "\", "!", "_" or "*", as the scanner does, so "\;" never
  // splits a section.
  bool inQuotes = false, inBrackets = false, escaped = false;
  std::size_t start = 0;  // byte offset of the current section
  for (std::string_view c : g) {
    if (escaped) {
      escaped = false;
    } else if (is(c, '"')) {
      inQuotes = !inQuotes;
    } else if (inQuotes) {
      // Everything else inside quotes is ordinary text.
    } else if (is(c, '[')) {
      inBrackets = true;
    } else if (is(c, ']')) {
      inBrackets = false;
    } else if (is(c, '\\') || is(c, '!') || is(c, '_') || is(c, '*')) {
      escaped = true;
    } else if (is(c, ';') && !inBrackets) {
      // The grapheme is a view into code, so its pointer gives the byte offset; ";" is one byte,
      // hence at + 1.
      const std::size_t at = static_cast<std::size_t>(c.data() - code.data());
      sections.push_back(code.substr(start, at - start));
      start = at + 1;
    }
  }
  // The last piece is always kept: "0;" gives two sections, the second empty, and an empty code
  // gives one empty section.
  sections.push_back(code.substr(start));
  return sections;
}

FormatCode::FormatCode(std::string_view code) {
  const auto texts = splitSections(code);
  // Sections beyond the fourth are dropped. splitSections yields at least one, so sections is
  // never empty and numberSection may take index 0.
  const std::size_t n = std::min<std::size_t>(texts.size(), 4);
  sections.reserve(n);
  for (std::size_t i = 0; i < n; ++i) sections.push_back(FormatSection::parse(texts[i]));
}

FormatCode::NumberChoice FormatCode::numberSection(const Decimal& value) const {
  // Only the first three sections show numbers.
  const std::size_t n = std::min<std::size_t>(sections.size(), 3);
  const bool negative = value.isNegative();
  const bool anyCondition = std::any_of(sections.begin(), sections.begin() + static_cast<std::ptrdiff_t>(n),
                                        [](const FormatSection& s) { return s.condition.has_value(); });
  if (anyCondition) {
    for (std::size_t i = 0; i < n; ++i) {
      // The flag carries the value's sign when a condition picked the section or a single section
      // serves every value; a section reserved for negatives gets false.
      if (sections[i].condition && sections[i].condition->holds(value)) return {&sections[i], negative};
    }
    // No condition holds: the first section without one is used, else the first section.
    for (std::size_t i = 0; i < n; ++i) {
      if (!sections[i].condition) return {&sections[i], negative};
    }
    return {&sections[0], negative};
  }
  if (n == 1) return {&sections[0], negative};
  if (n == 2) return {&sections[negative ? 1 : 0], false};
  if (negative) return {&sections[1], false};
  // With "0;(0);-", zero uses "-", -5 uses "(0)" with the flag false, and 5 uses "0".
  return {&sections[value.isZero() ? 2 : 0], false};
}

const FormatSection* FormatCode::textSection() const {
  // With four sections the fourth shows text, whatever its kind.
  if (sections.size() == 4) return &sections[3];
  // Otherwise the one "@" section wherever it stands ("0.00;@"); with two the
  // choice would be a guess, so the text is shown as it is.
  const FormatSection* found = nullptr;
  for (const FormatSection& section : sections) {
    if (section.kind != FormatSection::Kind::text) continue;
    // Two text sections give no choice, so the caller gets null, as it does when there is none.
    if (found != nullptr) return nullptr;
    found = &section;
  }
  return found;
}

}  // namespace tavlo
