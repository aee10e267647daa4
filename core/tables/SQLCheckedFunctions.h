#pragma once
// printf and format, json_set and json_insert for the query database:
// SQLite's own, behind a check of what their cost follows. printf repeats a %c
// as often as its precision says (up to 2^31 times) and works out a %g's
// digits up to its precision, both even after its result has outgrown the
// length limit, and each conversion of a long format costs up to a
// microsecond; json_set and json_insert nest one level per step of a path, on
// the stack, and a long enough path ends the process. The statement's
// process is killed at its time-out whatever runs, so these checks are not
// what bounds a statement: they answer early, with a message that says why,
// where the call would only run into the time-out or crash. A call that passes
// its check goes, arguments unchanged, to SQLite's own function on a private
// connection that has none of these in its place, so its answer is SQLite's.
// The date and time functions are not among them: they must read 'now' in
// the statement's own connection, which gives one time per statement.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavlo::SQLCheckedFunctions {

// Conversions (a "%" and what follows it) in one call of printf or format.
inline constexpr std::int64_t maxConversions = 10'000;
// Steps ("." or "[") of one path of json_set or json_insert.
inline constexpr std::int64_t maxPathSteps = 1'000;

class Functions;

// The user data of each function: who forwards the call, and to which of SQLite's own.
struct Registered {
  Functions* functions;
  const char* name;
  bool json;  // its values may be JSON (every other argument from the third)
};

class Functions {
 public:
  // Registers the functions on `db` in place of SQLite's own. Widths and
  // precisions of one printf call may add up to `length`, the longest text
  // the statement may make. Must outlive the statements of `db`.
  Functions(sqlite3* db, int length);
  ~Functions();
  Functions(const Functions&) = delete;
  Functions& operator=(const Functions&) = delete;

  // Runs SQLite's own `name` on the arguments and gives its result to
  // `context`; with `json`, values from the third argument on keep their JSON.
  void forward(sqlite3_context* context, const char* name, bool json, int argc, sqlite3_value** argv);

  std::int64_t length() const { return length_; }

 private:
  sqlite3_stmt* statement(const char* name, bool json, int argc, sqlite3_value** argv);

  sqlite3* own_ = nullptr;  // the private connection, without these in place of SQLite's
  bool opened_ = false;     // own_ was opened (or failed to open)
  std::int64_t length_;
  std::vector<std::unique_ptr<Registered>> registered_;
  // One prepared call per function, number of arguments and which of them are JSON, by its text.
  std::map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace tavlo::SQLCheckedFunctions
