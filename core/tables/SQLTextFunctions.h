#pragma once
// instr, replace, trim, ltrim, rtrim, like and glob (the LIKE and GLOB
// operators) for the query database, giving what SQLite's own give, but able
// to stop. The built-in versions take time in proportion to the product of
// their arguments' lengths inside one step, which no progress handler
// interrupts: instr of a 2 MB text and a 1 MB one runs for half a minute, a
// LIKE of a 16 MB text against a pattern of 40,000 characters for many
// minutes. These check the deadline as they go and fail with
// `SQLTextFunctions::stopped` once it has passed.

#include <sqlite3.h>

#include <chrono>

namespace tavlo::SQLTextFunctions {

// What the functions look at; outlives the connection's statements.
struct Deadline {
  bool armed = false;
  std::chrono::steady_clock::time_point at;
  bool passed = false;  // set when a function stopped for it

  // True (and `passed` set) once the armed deadline is behind us.
  bool check();
};

inline constexpr const char* stopped = "interrupted";

// Registers the functions on the connection, in place of the built-in ones.
void install(sqlite3* db, Deadline& deadline);

}  // namespace tavlo::SQLTextFunctions
