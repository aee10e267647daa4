/*
 * Merges the eight family tables into one hash map keyed by function name, built on first use, and
 * answers single lookups and the sorted name list from it. The map stores pointers into the spans
 * each family returns, not copies of the specs.
 */
#include "core/formula/FunctionLibrary.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "core/functions/FunctionFamilies.h"

namespace tavlo {

namespace {

using Table = std::unordered_map<std::string_view, const FunctionSpec*>;

Table buildTable() {
  Table table;
  for (auto family : {mathFunctions, aggregateFunctions, conditionalFunctions, logicalFunctions,
                      lookupFunctions, dateFunctions, textFunctions, financialFunctions}) {
    for (const FunctionSpec& spec : family()) {
      // emplace leaves the first entry in place and reports false when the name is already taken.
      if (!table.emplace(spec.name, &spec).second) {
        // Two functions under one name is a programming error that no test
        // run can miss; stopping beats silently keeping either.
        std::fprintf(stderr, "function %.*s registered twice\n", static_cast<int>(spec.name.size()),
                     spec.name.data());
        std::abort();
      }
    }
  }
  return table;
}

const Table& table() {
  // This runs on the first call to spec or names, so a duplicate name aborts there.
  static const Table instance = buildTable();  // thread-safe one-time initialisation
  return instance;
}

}  // namespace

namespace FunctionLibrary {

const FunctionSpec* spec(std::string_view name) {
  const Table& functions = table();
  auto found = functions.find(name);
  return found == functions.end() ? nullptr : found->second;
}

std::vector<std::string_view> names() {
  std::vector<std::string_view> result;
  for (const auto& [name, spec] : table()) result.push_back(name);
  // Sorted because the hash map's iteration order is unspecified; this gives callers a stable
  // alphabetical list.
  std::sort(result.begin(), result.end());
  return result;
}

std::string canonicalName(std::string_view name) {
  return canonicalFunctionName(name);
}

}  // namespace FunctionLibrary

}  // namespace tavlo
