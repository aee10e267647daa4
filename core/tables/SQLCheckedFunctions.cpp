/*
 * Replaces printf, format, json_set and json_insert on a connection with checked versions that
 * refuse a call whose format pads or repeats past the length limit, uses too many conversions, or
 * whose JSON path has too many steps. A call that passes runs again unchanged on a private
 * in-memory connection with the built-in functions and the same length limit, and its result is
 * copied back. Each registered name carries a Registered record pointing at the Functions object,
 * so that object must outlive the connection's use of them. Private statements are prepared once
 * per argument shape and cached.
 */
#include "core/tables/SQLCheckedFunctions.h"

#include <algorithm>
#include <memory>
#include <string_view>

namespace tavlo::SQLCheckedFunctions {
namespace {

// The subtype SQLite's JSON functions give a value that is JSON, not text.
constexpr unsigned int jsonSubtype = 'J';

// What a printf format asks for, read as SQLite reads it: how many
// conversions, and how many characters their widths and precisions make it
// pad or repeat (a precision counts where it makes digits or repeats a
// character, not where it only cuts a text). Reading stops where SQLite stops
// formatting, and, once past a limit, where the answer is known.
struct FormatCost {
  std::int64_t conversions = 0;
  std::int64_t characters = 0;
};

FormatCost formatCost(const unsigned char* format, int argc, sqlite3_value** argv, std::int64_t length) {
  int used = 1;  // argv[0] is the format
  // Arguments are consumed in the order SQLite consumes them, so each '*' reads the right one;
  // past the last argument a width or precision is 0.
  auto intArgument = [&]() -> std::int64_t { return used < argc ? sqlite3_value_int64(argv[used++]) : 0; };
  auto skipArgument = [&] { used += used < argc ? 1 : 0; };
  FormatCost cost;
  for (const unsigned char* p = format; *p; ++p) {
    if (*p != '%') continue;
    unsigned char c = *++p;
    if (c == 0) break;
    // Every '%', "%%" included, counts as a conversion, and the scan ends as soon as the count
    // passes the cap.
    if (++cost.conversions > maxConversions) return cost;
    std::int64_t width = 0;
    std::int64_t precision = 0;
    bool done = false;
    do {
      switch (c) {
        case '-':
        case '+':
        case ' ':
        case '#':
        case '!':
        case '0':
        case ',':
          break;
        case 'l':
          c = *++p;
          if (c == 'l') c = *++p;
          done = true;
          break;
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': {
          unsigned digits = c - '0';
          while ((c = *++p) >= '0' && c <= '9') digits = digits * 10 + (c - '0');
          // The mask keeps the width non-negative and within 31 bits.
          width = digits & 0x7fffffff;
          if (c != '.' && c != 'l') {
            done = true;
          } else {
            // Backs up one so the loop's advance lands on the '.' or 'l' that follows.
            --p;
          }
          break;
        }
        case '*': {
          // SQLite takes the argument as an int; a negative width is a left-justified one.
          const int w = static_cast<int>(intArgument());
          // A width of -20 counts as 20; the lowest int, with no positive counterpart, counts as
          // 0.
          width = w >= 0 ? w : (w >= -2147483647 ? -std::int64_t{w} : 0);
          // Peeks ahead: unless a precision or length modifier follows, steps onto the conversion
          // letter and ends.
          if ((c = p[1]) != '.' && c != 'l') {
            c = *++p;
            done = true;
          }
          break;
        }
        case '.': {
          c = *++p;
          if (c == '*') {
            const int given = static_cast<int>(intArgument());
            precision = given >= 0 ? given : (given >= -2147483647 ? -std::int64_t{given} : 0);
            c = *++p;
          } else {
            unsigned digits = 0;
            while (c >= '0' && c <= '9') {
              digits = digits * 10 + (c - '0');
              c = *++p;
            }
            precision = digits & 0x7fffffff;
          }
          if (c == 'l') {
            --p;
          } else {
            done = true;
          }
          break;
        }
        default:
          done = true;
          break;
      }
    } while (!done && (c = *++p) != 0);

    switch (c) {
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o':
      case 'p':
      case 'r':
      case 'c':
      case 'f':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
        // Digits, or a character, as many as the precision.
        skipArgument();
        // "%5.2f" adds 5 + 2 = 7; "%*.*d" with arguments 100 and 5 adds 105, then skips the
        // integer being formatted.
        cost.characters += width + precision;
        break;
      case 's':
      case 'z':
      case 'q':
      case 'Q':
      case 'w':
        // The precision only cuts the text.
        skipArgument();
        cost.characters += width;
        break;
      case '%':
      case 'n':
        cost.characters += width;
        break;
      default:
        return cost;  // SQLite stops formatting here
    }
    // Once the padding passes the limit the refusal is certain, so reading stops.
    if (cost.characters > length) return cost;
  }
  return cost;
}

void forward(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const Registered& registered = *static_cast<const Registered*>(sqlite3_user_data(context));
  registered.functions->forward(context, registered.name, registered.json, argc, argv);
}

std::int64_t lengthLimit(sqlite3_context* context) {
  return static_cast<const Registered*>(sqlite3_user_data(context))->functions->length();
}

void refuse(sqlite3_context* context, const std::string& message) {
  sqlite3_result_error(context, message.c_str(), -1);
}

void printf(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const std::int64_t length = lengthLimit(context);
  // With no arguments or a NULL format the call goes through unchecked.
  if (argc >= 1) {
    if (const unsigned char* format = sqlite3_value_text(argv[0])) {
      const FormatCost cost = formatCost(format, argc, argv, length);
      if (cost.conversions > maxConversions) {
        return refuse(context, "printf and format take at most " + std::to_string(maxConversions) +
                                   " conversions in one call");
      }
      if (cost.characters > length) {
        return refuse(context,
                      "the widths and precisions of one printf or format call may add up to at most " +
                          std::to_string(length));
      }
    }
  }
  forward(context, argc, argv);
}

void jsonEdit(sqlite3_context* context, int argc, sqlite3_value** argv) {
  // The paths are the arguments after the document, every other one.
  for (int i = 1; i < argc; i += 2) {
    const auto* path = reinterpret_cast<const char*>(sqlite3_value_text(argv[i]));
    if (!path) continue;
    const std::string_view text(path, static_cast<std::size_t>(sqlite3_value_bytes(argv[i])));
    // Each '.' and '[' counts as a step, so "$.a.b[0]" has three; value arguments are not checked.
    if (std::count(text.begin(), text.end(), '.') + std::count(text.begin(), text.end(), '[') >
        maxPathSteps) {
      return refuse(context, "a JSON path may have at most " + std::to_string(maxPathSteps) + " steps");
    }
  }
  forward(context, argc, argv);
}

}  // namespace

Functions::Functions(sqlite3* db, int length) : length_(length) {
  using Function = void (*)(sqlite3_context*, int, sqlite3_value**);
  struct Entry {
    const char* name;
    Function function;
    int flags;
  };
  constexpr int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  static constexpr Entry entries[] = {
      {"printf", printf, pure},
      {"format", printf, pure},
      {"json_set", jsonEdit, pure},
      {"json_insert", jsonEdit, pure},
  };
  for (const Entry& entry : entries) {
    const bool json = entry.function == jsonEdit;
    // Each record lives on the heap so the pointer SQLite holds stays put as the vector grows; -1
    // below accepts any argument count.
    auto& registered =
        registered_.emplace_back(std::make_unique<Registered>(Registered{this, entry.name, json}));
    sqlite3_create_function_v2(db, entry.name, -1, entry.flags, registered.get(), entry.function, nullptr,
                               nullptr, nullptr);
  }
}

Functions::~Functions() {
  // Statements go first, since sqlite3_close does not close a connection that still has
  // unfinalized statements.
  for (auto& [key, statement] : statements_) sqlite3_finalize(statement);
  sqlite3_close(own_);
}

void Functions::forward(sqlite3_context* context, const char* name, bool json, int argc,
                        sqlite3_value** argv) {
  sqlite3_stmt* call = statement(name, json, argc, argv);
  if (!call) {
    // When the private connection never opened, the error reads "out of memory".
    sqlite3_result_error(context, own_ ? sqlite3_errmsg(own_) : "out of memory", -1);
    return;
  }
  for (int i = 0; i < argc; ++i) sqlite3_bind_value(call, i + 1, argv[i]);
  const int status = sqlite3_step(call);
  if (status == SQLITE_ROW) {
    // sqlite3_result_value copies the value, so the reset below leaves the result intact.
    sqlite3_result_value(context, sqlite3_column_value(call, 0));
  } else if (status == SQLITE_TOOBIG) {
    sqlite3_result_error_toobig(context);
  } else if (status == SQLITE_NOMEM) {
    sqlite3_result_error_nomem(context);
  } else {
    sqlite3_result_error(context, sqlite3_errmsg(own_), -1);
  }
  // Resetting lets the cached statement run again on the next call.
  sqlite3_reset(call);
}

sqlite3_stmt* Functions::statement(const char* name, bool json, int argc, sqlite3_value** argv) {
  // Opened at the first call: most statements make none.
  if (!opened_) {
    opened_ = true;
    if (sqlite3_open_v2(":memory:", &own_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK)
      sqlite3_limit(own_, SQLITE_LIMIT_LENGTH, static_cast<int>(length_));
  }
  if (!own_) return nullptr;
  // A JSON value keeps its kind only through json(): a bound value is text.
  std::string sql = std::string("SELECT ") + name + "(";
  for (int i = 0; i < argc; ++i) {
    // Only JSON-typed value arguments (indices 2, 4, ...) are wrapped: three arguments with a JSON
    // value give "SELECT json_set(?1, ?2, json(?3))".
    const bool asJSON = json && i >= 2 && i % 2 == 0 && sqlite3_value_subtype(argv[i]) == jsonSubtype;
    sql +=
        (i ? ", " : "") + std::string(asJSON ? "json(?" : "?") + std::to_string(i + 1) + (asJSON ? ")" : "");
  }
  sql += ")";
  // The SQL text is the cache key, so each argument count and JSON pattern is prepared once.
  auto [found, added] = statements_.try_emplace(sql, nullptr);
  if (added && sqlite3_prepare_v3(own_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &found->second,
                                  nullptr) != SQLITE_OK) {
    // A failed prepare leaves the cache so a later call tries again.
    sqlite3_finalize(found->second);
    statements_.erase(found);
    return nullptr;
  }
  return found->second;
}

}  // namespace tavlo::SQLCheckedFunctions
