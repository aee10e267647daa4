#pragma once
// A table of formulas and the value each should give, for the function
// tests: every mismatch is reported with its formula, and the rest still run.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "FormulaTestContext.h"

namespace tavlo::testing {

struct FormulaCase {
  std::string formula;
  CellValue expected;
};

// Evaluates each case at the cell `at`, or, without one, at the context's
// current cell.
inline void expectAll(FormulaTestContext& context, std::initializer_list<FormulaCase> cases,
                      const char* at = nullptr) {
  for (const FormulaCase& c : cases) EXPECT_EQ(context.evaluate(c.formula, at), c.expected) << c.formula;
}

}  // namespace tavlo::testing
