#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/formula/RectangleIndex.h"

namespace tavlo::RectangleIndexTests {
namespace {

struct Filed {
  int sheet;
  CellRange range;
  int value;
};

// Rectangles of every shape (cells, short and long spans, whole columns,
// wide blocks), some filed twice, some added between questions: each cell
// finds exactly the rectangles holding it, as often as they were filed.
TEST(RectangleIndex, FindsEveryRectangleHoldingACellAndNoOther) {
  std::mt19937 random(7);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  RectangleIndex<int> index;
  std::vector<Filed> filed;
  auto add = [&](int count) {
    for (int k = 0; k < count; ++k) {
      const int sheet = below(2);
      const int top = below(200), left = below(24);
      int height = 1;
      switch (below(4)) {
        case 0:
          height = 1 + below(3);
          break;
        case 1:
          height = 1 + below(60);
          break;
        case 2:
          height = CellAddress::maxRows - top;
          break;
        default:
          break;
      }
      const int width = below(5) == 0 ? 1 + below(30) : 1 + below(3);
      const CellRange range(
          CellAddress(top, left),
          CellAddress(top + height - 1, std::min(left + width - 1, CellAddress::maxColumns - 1)));
      const int value = static_cast<int>(filed.size());
      const int times = below(10) == 0 ? 2 : 1;
      for (int t = 0; t < times; ++t) {
        index.add(sheet, range, value);
        filed.push_back({sheet, range, value});
      }
    }
  };
  auto expectFound = [&](int questions) {
    for (int q = 0; q < questions; ++q) {
      const int sheet = below(3), row = below(260), column = below(30);
      std::vector<int> found, expected;
      index.forEachHolding(sheet, row, column, [&](int value) { found.push_back(value); });
      for (const Filed& f : filed) {
        if (f.sheet == sheet && f.range.contains({row, column})) expected.push_back(f.value);
      }
      std::sort(found.begin(), found.end());
      std::sort(expected.begin(), expected.end());
      ASSERT_EQ(found, expected) << "sheet " << sheet << " " << CellAddress(row, column).a1();
    }
  };
  // Few and many rectangles between questions, and all of them sorted in at
  // once, so that new entries are both tried one by one and merged into
  // entries already sorted.
  for (int count : {150, 5, 400, 1, 2000, 60}) {
    add(count);
    expectFound(400);
  }
  add(300);
  index.arrange();
  expectFound(400);
}

}  // namespace
}  // namespace tavlo::RectangleIndexTests
