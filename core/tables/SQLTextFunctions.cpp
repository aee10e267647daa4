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
  const Entry entries[] = {
      {"instr", 2, instr},    {"replace", 3, replace}, {"trim", 1, trimBoth},   {"trim", 2, trimBoth},
      {"ltrim", 1, trimLeft}, {"ltrim", 2, trimLeft},  {"rtrim", 1, trimRight}, {"rtrim", 2, trimRight},
  };
  for (const Entry& entry : entries) {
    sqlite3_create_function_v2(db, entry.name, entry.arguments, flags, &deadline, entry.function, nullptr,
                               nullptr, nullptr);
  }
}

}  // namespace tavlo::SQLTextFunctions
