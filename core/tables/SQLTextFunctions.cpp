#include "core/tables/SQLTextFunctions.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace tavlo::SQLTextFunctions {
namespace {

// Counts the bytes a function has compared and looks at the clock every few
// million, so a check costs nothing next to the work between two.
class Meter {
 public:
  explicit Meter(sqlite3_context* context)
      : context_(context), deadline_(*static_cast<Deadline*>(sqlite3_user_data(context))) {}

  // False once the deadline has passed; the function's result is then an error.
  bool spend(std::int64_t bytes) {
    spent_ += bytes;
    if (spent_ < (std::int64_t{1} << 22)) return true;
    spent_ = 0;
    if (!deadline_.check()) return true;
    sqlite3_result_error(context_, stopped, -1);
    return false;
  }

 private:
  sqlite3_context* context_;
  Deadline& deadline_;
  std::int64_t spent_ = 0;
};

bool isContinuationByte(unsigned char c) {
  return (c & 0xc0) == 0x80;
}

// instr(X, Y): the 1-based character (blobs: byte) position of the first Y in
// X, 0 when there is none, NULL when either is NULL. A blob and a text are
// compared as texts.
void instr(sqlite3_context* context, int, sqlite3_value** argv) {
  const int typeHaystack = sqlite3_value_type(argv[0]);
  const int typeNeedle = sqlite3_value_type(argv[1]);
  if (typeHaystack == SQLITE_NULL || typeNeedle == SQLITE_NULL) return;
  sqlite3_value* haystackValue = argv[0];
  sqlite3_value* needleValue = argv[1];
  sqlite3_value* copies[2] = {nullptr, nullptr};
  const bool blobs = typeHaystack == SQLITE_BLOB && typeNeedle == SQLITE_BLOB;
  if (!blobs && (typeHaystack == SQLITE_BLOB || typeNeedle == SQLITE_BLOB)) {
    // Reading one as text must not change the caller's value.
    haystackValue = copies[0] = sqlite3_value_dup(argv[0]);
    needleValue = copies[1] = sqlite3_value_dup(argv[1]);
  }
  auto done = [&] {
    sqlite3_value_free(copies[0]);
    sqlite3_value_free(copies[1]);
  };
  if (!haystackValue || !needleValue) {
    sqlite3_result_error_nomem(context);
    return done();
  }
  const auto* haystack = static_cast<const unsigned char*>(blobs ? sqlite3_value_blob(haystackValue)
                                                                 : sqlite3_value_text(haystackValue));
  std::int64_t haystackSize = sqlite3_value_bytes(haystackValue);
  const auto* needle = static_cast<const unsigned char*>(blobs ? sqlite3_value_blob(needleValue)
                                                               : sqlite3_value_text(needleValue));
  const std::int64_t needleSize = sqlite3_value_bytes(needleValue);
  std::int64_t position = 1;
  if (needleSize > 0) {
    if (!needle || (haystackSize > 0 && !haystack)) {
      sqlite3_result_error_nomem(context);
      return done();
    }
    Meter meter(context);
    const auto needleBytes = static_cast<std::size_t>(needleSize);
    while (needleSize <= haystackSize &&
           (haystack[0] != needle[0] || std::memcmp(haystack, needle, needleBytes) != 0)) {
      if (!meter.spend(haystack[0] == needle[0] ? needleSize : 1)) return done();
      ++position;
      do {
        --haystackSize;
        ++haystack;
      } while (!blobs && haystackSize > 0 && isContinuationByte(haystack[0]));
    }
    if (needleSize > haystackSize) position = 0;
  }
  sqlite3_result_int64(context, position);
  done();
}

// replace(X, Y, Z): X as text with every Y replaced by Z, left to right; NULL
// when any is NULL; X unchanged when Y is empty.
void replace(sqlite3_context* context, int, sqlite3_value** argv) {
  const auto* text = sqlite3_value_text(argv[0]);
  if (!text) return;
  const std::int64_t textSize = sqlite3_value_bytes(argv[0]);
  const auto* pattern = sqlite3_value_text(argv[1]);
  if (!pattern) return;
  if (pattern[0] == 0) {
    sqlite3_result_text64(context, reinterpret_cast<const char*>(text), static_cast<sqlite3_uint64>(textSize),
                          SQLITE_TRANSIENT, SQLITE_UTF8);
    return;
  }
  const std::int64_t patternSize = sqlite3_value_bytes(argv[1]);
  const auto* replacement = sqlite3_value_text(argv[2]);
  if (!replacement) return;
  const std::int64_t replacementSize = sqlite3_value_bytes(argv[2]);
  const std::int64_t maxLength = sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LENGTH, -1);

  std::vector<char> out;
  out.reserve(static_cast<std::size_t>(textSize));
  Meter meter(context);
  std::int64_t i = 0;
  for (; i <= textSize - patternSize; ++i) {
    const bool first = text[i] == pattern[0];
    if (!meter.spend(first ? patternSize : 1)) return;
    if (!first || std::memcmp(text + i, pattern, static_cast<std::size_t>(patternSize)) != 0) {
      out.push_back(static_cast<char>(text[i]));
      continue;
    }
    if (replacementSize > patternSize &&
        static_cast<std::int64_t>(out.size()) + replacementSize + (textSize - i - patternSize) > maxLength) {
      sqlite3_result_error_toobig(context);
      return;
    }
    out.insert(out.end(), replacement, replacement + replacementSize);
    i += patternSize - 1;
  }
  out.insert(out.end(), text + i, text + textSize);
  sqlite3_result_text64(context, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// trim(X[, Y]), ltrim, rtrim: X as text without the characters of Y (a blank
// when Y is not given) at the start, the end or both; NULL when X or Y is NULL.
void trim(sqlite3_context* context, int argc, sqlite3_value** argv, bool left, bool right) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  const auto* in = sqlite3_value_text(argv[0]);
  if (!in) return;
  std::int64_t size = sqlite3_value_bytes(argv[0]);
  // The characters of the set, each as its UTF-8 bytes, up to its first NUL.
  std::vector<std::pair<const unsigned char*, std::int64_t>> characters;
  if (argc == 1) {
    characters.emplace_back(reinterpret_cast<const unsigned char*>(" "), 1);
  } else {
    const auto* set = sqlite3_value_text(argv[1]);
    if (!set) return;
    for (const unsigned char* z = set; *z;) {
      const unsigned char* start = z;
      // As SQLite steps over a character: a lead byte of 0xc0 or above takes
      // every continuation byte after it.
      if (*z++ >= 0xc0) {
        while (isContinuationByte(*z)) ++z;
      }
      characters.emplace_back(start, z - start);
    }
  }
  if (!characters.empty()) {
    Meter meter(context);
    // The first character of the set found at the start (or the end) of what is left.
    auto matchAt = [&](bool atEnd) -> std::int64_t {
      for (const auto& [bytes, length] : characters) {
        if (length <= size &&
            std::memcmp(atEnd ? in + size - length : in, bytes, static_cast<std::size_t>(length)) == 0)
          return length;
      }
      return 0;
    };
    for (bool atEnd : {false, true}) {
      if (atEnd ? !right : !left) continue;
      while (size > 0) {
        if (!meter.spend(static_cast<std::int64_t>(characters.size()))) return;
        const std::int64_t length = matchAt(atEnd);
        if (length == 0) break;
        if (!atEnd) in += length;
        size -= length;
      }
    }
  }
  sqlite3_result_text64(context, reinterpret_cast<const char*>(in), static_cast<sqlite3_uint64>(size),
                        SQLITE_TRANSIENT, SQLITE_UTF8);
}

void trimBoth(sqlite3_context* context, int argc, sqlite3_value** argv) {
  trim(context, argc, argv, true, true);
}
void trimLeft(sqlite3_context* context, int argc, sqlite3_value** argv) {
  trim(context, argc, argv, true, false);
}
void trimRight(sqlite3_context* context, int argc, sqlite3_value** argv) {
  trim(context, argc, argv, false, true);
}

// LIKE and GLOB, matched as SQLite matches them (its pattern rules, its way
// of reading UTF-8, case ignored for ASCII letters only), so that answers do
// not change; only the work is metered. SQLite's own tries a wildcard at every
// position of the text within one step: a 16 MB text against a long pattern
// runs for many minutes.
struct PatternRules {
  char32_t matchAll;  // "%" or "*"
  char32_t matchOne;  // "_" or "?"
  char32_t matchSet;  // "[" for GLOB, 0 for LIKE
  bool noCase;
};
constexpr PatternRules likeRules{'%', '_', 0, true};
constexpr PatternRules globRules{'*', '?', '[', false};

enum class Match { matched, noMatch, noWildcardMatch, stopped };

// One character as SQLite reads it: a lead byte takes every continuation byte
// after it; overlong forms, surrogates and U+FFFE/U+FFFF read as U+FFFD.
char32_t readCharacter(const unsigned char*& z) {
  static constexpr unsigned char leadBits[64] = {
      0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
      0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
      0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
      0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
  };
  char32_t c = *z++;
  if (c < 0xc0) return c;
  c = leadBits[c - 0xc0];
  while (isContinuationByte(*z)) c = (c << 6) + (0x3f & *z++);
  if (c < 0x80 || (c & 0xfffff800) == 0xd800 || (c & 0xfffffffe) == 0xfffe) c = 0xfffd;
  return c;
}

void skipCharacter(const unsigned char*& z) {
  if (*z++ >= 0xc0) {
    while (isContinuationByte(*z)) ++z;
  }
}

char32_t asciiLower(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}
char32_t asciiUpper(char32_t c) {
  return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

// Both texts end at their first NUL, as SQLite's do. `other` is the escape
// character (LIKE) or "[" (GLOB).
Match matchPattern(const unsigned char* pattern, const unsigned char* text, const PatternRules& rules,
                   char32_t other, Meter& meter) {
  const unsigned char* escaped = nullptr;  // one past the last escaped pattern character
  char32_t c;
  while ((c = readCharacter(pattern)) != 0) {
    if (!meter.spend(1)) return Match::stopped;
    if (c == rules.matchAll) {
      // Runs of wildcards: each single-character one takes a character of the text.
      while ((c = readCharacter(pattern)) == rules.matchAll || (c == rules.matchOne && rules.matchOne != 0)) {
        if (c == rules.matchOne && readCharacter(text) == 0) return Match::noWildcardMatch;
      }
      if (c == 0) return Match::matched;
      if (c == other) {
        if (rules.matchSet == 0) {
          c = readCharacter(pattern);
          if (c == 0) return Match::noWildcardMatch;
        } else {
          // A set right after the wildcard: try it at every position.
          while (*text) {
            const Match match = matchPattern(pattern - 1, text, rules, other, meter);
            if (match != Match::noMatch) return match;
            skipCharacter(text);
          }
          return Match::noWildcardMatch;
        }
      }
      // Try the rest of the pattern after every occurrence of its first character.
      if (c < 0x80) {
        const auto lower = static_cast<unsigned char>(rules.noCase ? asciiLower(c) : c);
        const auto upper = static_cast<unsigned char>(rules.noCase ? asciiUpper(c) : c);
        while (true) {
          const unsigned char* start = text;
          while (*text && *text != lower && *text != upper) ++text;
          if (!meter.spend(text - start + 1)) return Match::stopped;
          if (*text == 0) break;
          ++text;
          const Match match = matchPattern(pattern, text, rules, other, meter);
          if (match != Match::noMatch) return match;
        }
      } else {
        char32_t t;
        while ((t = readCharacter(text)) != 0) {
          if (!meter.spend(1)) return Match::stopped;
          if (t != c) continue;
          const Match match = matchPattern(pattern, text, rules, other, meter);
          if (match != Match::noMatch) return match;
        }
      }
      return Match::noWildcardMatch;
    }
    if (c == other) {
      if (rules.matchSet == 0) {
        c = readCharacter(pattern);
        if (c == 0) return Match::noMatch;
        escaped = pattern;
      } else {
        // A set: [abc], [a-z], [^...], with "]" first meaning itself.
        char32_t prior = 0;
        bool seen = false;
        bool invert = false;
        const char32_t t = readCharacter(text);
        if (t == 0) return Match::noMatch;
        char32_t p = readCharacter(pattern);
        if (p == '^') {
          invert = true;
          p = readCharacter(pattern);
        }
        if (p == ']') {
          if (t == ']') seen = true;
          p = readCharacter(pattern);
        }
        while (p && p != ']') {
          if (!meter.spend(1)) return Match::stopped;
          if (p == '-' && pattern[0] != ']' && pattern[0] != 0 && prior > 0) {
            p = readCharacter(pattern);
            if (t >= prior && t <= p) seen = true;
            prior = 0;
          } else {
            if (t == p) seen = true;
            prior = p;
          }
          p = readCharacter(pattern);
        }
        if (p == 0 || seen == invert) return Match::noMatch;
        continue;
      }
    }
    const char32_t t = readCharacter(text);
    if (c == t) continue;
    if (rules.noCase && c < 0x80 && t < 0x80 && asciiLower(c) == asciiLower(t)) continue;
    if (c == rules.matchOne && pattern != escaped && t != 0) continue;
    return Match::noMatch;
  }
  return *text == 0 ? Match::matched : Match::noMatch;
}

// like(P, S[, E]) and glob(P, S): whether S matches the pattern P.
void patternFunction(sqlite3_context* context, int argc, sqlite3_value** argv, PatternRules rules) {
  static const bool blobsNeverMatch = sqlite3_compileoption_used("LIKE_DOESNT_MATCH_BLOBS") != 0;
  if (blobsNeverMatch &&
      (sqlite3_value_type(argv[0]) == SQLITE_BLOB || sqlite3_value_type(argv[1]) == SQLITE_BLOB)) {
    sqlite3_result_int(context, 0);
    return;
  }
  sqlite3* db = sqlite3_context_db_handle(context);
  if (sqlite3_value_bytes(argv[0]) > sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
    sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
    return;
  }
  char32_t other = rules.matchSet;
  if (argc == 3) {
    const unsigned char* escape = sqlite3_value_text(argv[2]);
    if (!escape) return;
    const unsigned char* after = escape;
    if (*after) skipCharacter(after);
    if (*escape == 0 || *after != 0) {
      sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
      return;
    }
    other = readCharacter(escape);
    if (other == rules.matchAll) rules.matchAll = 0;
    if (other == rules.matchOne) rules.matchOne = 0;
  }
  const unsigned char* pattern = sqlite3_value_text(argv[0]);
  const unsigned char* text = sqlite3_value_text(argv[1]);
  if (!pattern || !text) return;
  Meter meter(context);
  const Match match = matchPattern(pattern, text, rules, other, meter);
  if (match != Match::stopped) sqlite3_result_int(context, match == Match::matched);
}

void like(sqlite3_context* context, int argc, sqlite3_value** argv) {
  patternFunction(context, argc, argv, likeRules);
}
void glob(sqlite3_context* context, int argc, sqlite3_value** argv) {
  patternFunction(context, argc, argv, globRules);
}

}  // namespace

bool Deadline::check() {
  if (!armed || std::chrono::steady_clock::now() <= at) return false;
  passed = true;
  return true;
}

void install(sqlite3* db, Deadline& deadline) {
  constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  using Function = void (*)(sqlite3_context*, int, sqlite3_value**);
  struct Entry {
    const char* name;
    int arguments;
    Function function;
  };
  // The LIKE and GLOB operators call like and glob.
  const Entry entries[] = {
      {"instr", 2, instr},    {"replace", 3, replace}, {"trim", 1, trimBoth},   {"trim", 2, trimBoth},
      {"ltrim", 1, trimLeft}, {"ltrim", 2, trimLeft},  {"rtrim", 1, trimRight}, {"rtrim", 2, trimRight},
      {"like", 2, like},      {"like", 3, like},       {"glob", 2, glob},
  };
  for (const Entry& entry : entries) {
    sqlite3_create_function_v2(db, entry.name, entry.arguments, flags, &deadline, entry.function, nullptr,
                               nullptr, nullptr);
  }
}

}  // namespace tavlo::SQLTextFunctions
