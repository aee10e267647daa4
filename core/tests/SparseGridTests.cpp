#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/model/SparseGrid.h"

namespace tavlo::SparseGridTests {
namespace {

using Grid = SparseGrid<std::string>;
using Index = Grid::Index;
using Model = std::map<std::pair<Index, Index>, std::string>;

std::vector<std::tuple<Index, Index, std::string>> entriesOf(const Grid& grid) {
  std::vector<std::tuple<Index, Index, std::string>> out;
  grid.forEachEntry([&](Index r, Index c, const std::string& v) { out.emplace_back(r, c, v); });
  return out;
}

std::vector<std::tuple<Index, Index, std::string>> entriesOf(const Model& model) {
  std::vector<std::tuple<Index, Index, std::string>> out;
  for (const auto& [key, value] : model) out.emplace_back(key.first, key.second, value);
  return out;
}

TEST(SparseGrid, StoresReplacesAndRemoves) {
  Grid grid;
  EXPECT_TRUE(grid.isEmpty());
  grid.set(2, 3, std::string("a"));
  EXPECT_EQ(grid.count(), 1);
  grid.set(2, 3, std::string("b"));
  EXPECT_EQ(grid.count(), 1);
  EXPECT_EQ(grid.get(2, 3), "b");
  EXPECT_EQ(grid.get(2, 4), std::nullopt);
  EXPECT_EQ(grid.get(3, 3), std::nullopt);

  // Removing where nothing is stored changes nothing, in a present or an absent row.
  grid.erase(2, 9);
  grid.erase(7, 3);
  EXPECT_EQ(grid.count(), 1);

  grid.set(2, 3, std::nullopt);
  EXPECT_TRUE(grid.isEmpty());
  EXPECT_TRUE(grid.rowIndices().empty());
  EXPECT_TRUE(grid.row(2).empty());
  EXPECT_EQ(grid, Grid());
}

TEST(SparseGrid, ModifyWritesBackAndRemovesOnNone) {
  Grid grid;
  grid.modify(1, 1, [](std::optional<std::string>& v) { v = "x"; });
  grid.modify(1, 1, [](std::optional<std::string>& v) { *v += "y"; });
  EXPECT_EQ(grid.get(1, 1), "xy");
  grid.modify(1, 1, [](std::optional<std::string>& v) { v.reset(); });
  EXPECT_TRUE(grid.isEmpty());
}

TEST(SparseGrid, RowsAndBounds) {
  Grid grid;
  EXPECT_EQ(grid.bounds(), std::nullopt);
  grid.set(2, 1, std::string("B3"));
  EXPECT_EQ(grid.bounds(), (Grid::Bounds{2, 1, 2, 1}));
  grid.erase(2, 1);
  grid.set(6, 1, std::string("B7"));
  grid.set(1, 4, std::string("E2"));
  grid.set(6, 0, std::string("A7"));
  EXPECT_EQ(grid.bounds(), (Grid::Bounds{1, 0, 6, 4}));
  EXPECT_EQ(grid.rowIndices(), (std::vector<Index>{1, 6}));
  auto row = grid.row(6);
  ASSERT_EQ(row.size(), 2u);
  EXPECT_EQ(row[0], (std::pair<Index, std::string>{0, "A7"}));
  EXPECT_EQ(row[1], (std::pair<Index, std::string>{1, "B7"}));
}

TEST(SparseGrid, AcceptsAnyIntegerPosition) {
  Grid grid;
  const Index big = std::numeric_limits<Index>::max();
  const Index small = std::numeric_limits<Index>::min();
  grid.set(0, 5, std::string("narrow"));
  grid.set(0, big, std::string("max"));
  grid.set(0, small, std::string("min"));
  grid.set(-3, -4, std::string("negative"));
  grid.set(big, 0, std::string("last row"));
  EXPECT_EQ(grid.get(0, big), "max");
  EXPECT_EQ(grid.get(0, small), "min");
  EXPECT_EQ(grid.get(0, 5), "narrow");
  EXPECT_EQ(grid.get(-3, -4), "negative");
  EXPECT_EQ(grid.bounds(), (Grid::Bounds{-3, small, big, big}));
  EXPECT_EQ(grid.row(0).front().second, "min");
  EXPECT_EQ(grid.row(0).back().second, "max");
}

// One leaf stores its numbers in the narrowest width that holds them all, and
// widens in place when a number needs more room.
TEST(SparseGrid, KeepsPositionsOfEveryWidthInOneRow) {
  Grid grid;
  const std::vector<Index> columns{
      3, 65535, 65536, -1, Index{1} << 40, 40000, std::numeric_limits<Index>::min()};
  for (Index c : columns) grid.set(70'000, c, std::to_string(c));
  for (Index c : columns) EXPECT_EQ(grid.get(70'000, c), std::to_string(c));
  std::vector<Index> sorted = columns;
  std::sort(sorted.begin(), sorted.end());
  std::vector<Index> seen;
  for (const auto& [c, v] : grid.row(70'000)) seen.push_back(c);
  EXPECT_EQ(seen, sorted);
  grid.erase(70'000, 65536);
  EXPECT_FALSE(grid.find(70'000, 65536));
  EXPECT_EQ(grid.get(70'000, 40000), "40000");
  EXPECT_EQ(grid.count(), static_cast<Index>(columns.size() - 1));
}

TEST(SparseGrid, RangeWalkIsRowMajorAndStopsWhenAsked) {
  Grid grid;
  for (auto [r, c] : std::vector<std::pair<Index, Index>>{{5, 2}, {0, 0}, {5, 0}, {1048575, 16383}}) {
    grid.set(r, c, std::to_string(r) + ":" + std::to_string(c));
  }
  std::vector<std::string> seen;
  grid.forEachIn(0, 1048575, 0, 16383, [&](Index, Index, const std::string& v) { seen.push_back(v); });
  EXPECT_EQ(seen, (std::vector<std::string>{"0:0", "5:0", "5:2", "1048575:16383"}));

  seen.clear();
  grid.forEachIn(1, 6, 1, 3, [&](Index, Index, const std::string& v) { seen.push_back(v); });
  EXPECT_EQ(seen, (std::vector<std::string>{"5:2"}));

  seen.clear();
  grid.forEachIn(2, 4, 0, 16383, [&](Index, Index, const std::string& v) { seen.push_back(v); });
  EXPECT_TRUE(seen.empty());

  int visits = 0;
  grid.forEachEntry([&](Index, Index, const std::string&) { return ++visits < 2; });
  EXPECT_EQ(visits, 2);

  // A failing body stops the walk and its failure reaches the caller.
  visits = 0;
  EXPECT_THROW(grid.forEachEntry([&](Index, Index, const std::string&) {
    if (++visits == 2) throw std::runtime_error("stop");
  }),
               std::runtime_error);
  EXPECT_EQ(visits, 2);
}

TEST(SparseGrid, EqualityIgnoresOrderOfStoring) {
  Grid a, b;
  for (Index i = 0; i < 2000; ++i) a.set(i / 7, i % 7, std::to_string(i));
  for (Index i = 1999; i >= 0; --i) b.set(i / 7, i % 7, std::to_string(i));
  EXPECT_EQ(a, b);
  auto hash = [](const std::string& s) { return std::hash<std::string>{}(s); };
  EXPECT_EQ(a.hash(hash), b.hash(hash));
  b.set(100, 3, std::string("other"));
  EXPECT_NE(a, b);
  for (Index i = 0; i < 2000; ++i) b.erase(i / 7, i % 7);
  EXPECT_EQ(b, Grid());
}

TEST(SparseGrid, CopiesShareUntilChangedAndChangeOnlyThemselves) {
  Grid original;
  for (Index r = 0; r < 3000; ++r) original.append(r, r % 3, std::to_string(r));
  Grid copy = original;
  EXPECT_TRUE(copy.sharesStorageWith(original));

  copy.set(10, 1, std::string("10"));  // equal to the stored value: still shared
  EXPECT_TRUE(copy.sharesStorageWith(original));

  copy.set(10, 1, std::string("changed"));
  EXPECT_FALSE(copy.sharesStorageWith(original));
  EXPECT_EQ(original.get(10, 1), "10");
  EXPECT_EQ(copy.get(10, 1), "changed");
  EXPECT_NE(copy, original);
  copy.set(10, 1, std::string("10"));
  EXPECT_EQ(copy, original);

  copy.erase(20, 2);
  EXPECT_EQ(original.count(), 3000);
  EXPECT_EQ(copy.count(), 2999);
}

// A copy handed to another thread stays as it was while the original changes:
// the original never writes into storage the copy still holds.
TEST(SparseGrid, CopyReadOnAnotherThreadWhileTheOriginalChanges) {
  Grid grid;
  for (Index r = 0; r < 20000; ++r) grid.append(r, r % 5, "v");
  const auto expected = entriesOf(grid);
  std::thread reader([snapshot = grid, &expected] {
    for (int round = 0; round < 20; ++round) EXPECT_EQ(entriesOf(snapshot), expected);
  });
  for (Index r = 0; r < 20000; r += 3) grid.set(r, r % 5, std::string("changed"));
  for (Index r = 1; r < 20000; r += 3) grid.erase(r, r % 5);
  reader.join();
  EXPECT_EQ(grid.count(), 20000 - 6667);
}

// Random edits on a grid, its copies and a plain ordered map must agree on every
// read; this drives leaf and inner splits and merges in every shape.
TEST(SparseGrid, AgreesWithAnOrderedMapUnderRandomEdits) {
  std::mt19937_64 random(42);
  Grid grid;
  Model model;
  std::vector<std::pair<Grid, Model>> snapshots;
  for (int step = 0; step < 60000; ++step) {
    const Index row = static_cast<Index>(random() % 700);
    const Index column = static_cast<Index>(random() % 40);
    const auto choice = random() % 10;
    if (choice < 6) {
      std::string value = std::to_string(random() % 5);
      grid.set(row, column, value);
      model[{row, column}] = value;
    } else {
      grid.erase(row, column);
      model.erase({row, column});
    }
    if (step % 5000 == 0) snapshots.emplace_back(grid, model);
  }
  EXPECT_EQ(grid.count(), static_cast<Index>(model.size()));
  EXPECT_EQ(entriesOf(grid), entriesOf(model));

  for (const auto& [snapshot, snapshotModel] : snapshots) {
    EXPECT_EQ(entriesOf(snapshot), entriesOf(snapshotModel));
    EXPECT_EQ(snapshot == grid, snapshotModel == model);
    // The differences against the final grid are those of the two maps.
    std::vector<std::tuple<Index, Index, std::string, std::string>> expected, actual;
    std::map<std::pair<Index, Index>, std::pair<std::string, std::string>> both;
    for (const auto& [key, value] : snapshotModel) both[key].first = "=" + value;
    for (const auto& [key, value] : model) both[key].second = "=" + value;
    for (const auto& [key, values] : both) {
      if (values.first != values.second)
        expected.emplace_back(key.first, key.second, values.first, values.second);
    }
    snapshot.forEachDifference(grid, [&](Index r, Index c, const std::string* a, const std::string* b) {
      actual.emplace_back(r, c, a ? "=" + *a : "", b ? "=" + *b : "");
    });
    EXPECT_EQ(actual, expected);
  }
  // A copy edited in two places differs in those two, found without a full walk.
  Grid edited = grid;
  edited.set(1000, 1000, std::string("new"));  // beyond every stored row
  edited.erase(model.begin()->first.first, model.begin()->first.second);
  std::vector<std::pair<Index, Index>> changed;
  grid.forEachDifference(
      edited, [&](Index r, Index c, const std::string*, const std::string*) { changed.emplace_back(r, c); });
  EXPECT_EQ(changed, (std::vector<std::pair<Index, Index>>{model.begin()->first, {1000, 1000}}));
  int visits = 0;
  EXPECT_FALSE(grid.forEachDifference(edited, [&](Index, Index, const std::string*, const std::string*) {
    ++visits;
    return false;
  }));
  EXPECT_EQ(visits, 1);

  // Rectangles, whole rows and rectangles that miss everything.
  for (int k = 0; k < 200; ++k) {
    Index r0 = static_cast<Index>(random() % 750), r1 = r0 + static_cast<Index>(random() % 60);
    Index c0 = static_cast<Index>(random() % 45), c1 = c0 + static_cast<Index>(random() % 10);
    std::vector<std::tuple<Index, Index, std::string>> expected, actual;
    for (auto it = model.lower_bound({r0, c0}); it != model.end() && it->first.first <= r1; ++it) {
      if (it->first.second >= c0 && it->first.second <= c1) {
        expected.emplace_back(it->first.first, it->first.second, it->second);
      }
    }
    grid.forEachIn(r0, r1, c0, c1,
                   [&](Index r, Index c, const std::string& v) { actual.emplace_back(r, c, v); });
    EXPECT_EQ(actual, expected);
  }

  // Emptying the grid in random order leaves an empty grid.
  std::vector<std::pair<Index, Index>> keys;
  for (const auto& [key, value] : model) keys.push_back(key);
  std::shuffle(keys.begin(), keys.end(), random);
  for (auto [r, c] : keys) grid.erase(r, c);
  EXPECT_TRUE(grid.isEmpty());
  EXPECT_EQ(grid, Grid());
}

TEST(SparseGrid, AppendMatchesSetAndFallsBackOutOfOrder) {
  Grid appended, stored;
  for (Index r = 0; r < 500; ++r) {
    for (Index c = 0; c < 10; ++c) {
      appended.append(r, c, std::to_string(r * 10 + c));
      stored.set(r, c, std::to_string(r * 10 + c));
    }
  }
  appended.append(3, 3, std::string("late"));  // not after the last: an ordinary store
  stored.set(3, 3, std::string("late"));
  EXPECT_EQ(appended, stored);
  EXPECT_EQ(entriesOf(appended), entriesOf(stored));
  EXPECT_EQ(appended.count(), 5000);
}

using Positions = std::vector<std::pair<Index, Index>>;

// Everything a reader can ask of a grid, so that two grids that answer alike
// are the same to every caller.
void expectSameToEveryWalk(const Grid& a, const Grid& b, const Positions& probes) {
  EXPECT_EQ(a, b);
  EXPECT_EQ(b, a);
  const auto hash = [](const std::string& s) { return std::hash<std::string>{}(s); };
  EXPECT_EQ(a.hash(hash), b.hash(hash));
  EXPECT_EQ(a.count(), b.count());
  EXPECT_EQ(entriesOf(a), entriesOf(b));
  EXPECT_EQ(a.rowIndices(), b.rowIndices());
  EXPECT_EQ(a.bounds(), b.bounds());
  EXPECT_TRUE(a.forEachDifference(b, [](Index r, Index c, const std::string*, const std::string*) {
    ADD_FAILURE() << "differs at " << r << "," << c;
  }));
  const auto located = [](const Grid& g, Index r, Index c) {
    const auto found = g.lastAtOrBefore(r, c);
    return found ? std::optional(std::tuple(found->row, found->column, *found->value)) : std::nullopt;
  };
  constexpr Index lo = std::numeric_limits<Index>::min();
  constexpr Index hi = std::numeric_limits<Index>::max();
  for (const auto& [r, c] : probes) {
    EXPECT_EQ(a.get(r, c), b.get(r, c)) << r << "," << c;
    EXPECT_EQ(a.row(r), b.row(r)) << r;
    EXPECT_EQ(located(a, r, c), located(b, r, c)) << r << "," << c;
    // Rectangles around the probe: columns skipped by the walk must agree too.
    for (const auto& [rows, columns] :
         std::vector<std::pair<Index, Index>>{{0, 0}, {3, 2}, {200, 1}, {1, hi}, {hi, 0}}) {
      const Index firstRow = r < lo + rows ? lo : r - rows, lastRow = r > hi - rows ? hi : r + rows;
      const Index firstColumn = c < lo + columns ? lo : c - columns;
      const Index lastColumn = c > hi - columns ? hi : c + columns;
      std::vector<std::tuple<Index, Index, std::string>> inA, inB;
      a.forEachIn(firstRow, lastRow, firstColumn, lastColumn,
                  [&](Index er, Index ec, const std::string& v) { inA.emplace_back(er, ec, v); });
      b.forEachIn(firstRow, lastRow, firstColumn, lastColumn,
                  [&](Index er, Index ec, const std::string& v) { inB.emplace_back(er, ec, v); });
      EXPECT_EQ(inA, inB) << r << "," << c << " within " << rows << "x" << columns;
    }
  }
}

// A grid filled by the appender is the grid that storing each value by set
// makes, whatever order the values come in: row-major, with some out of
// order, with positions given twice, and with numbers of every width.
TEST(SparseGrid, AppenderMakesTheGridThatSetMakes) {
  constexpr Index lo = std::numeric_limits<Index>::min();
  constexpr Index hi = std::numeric_limits<Index>::max();
  Positions rowMajor;  // several levels of inner nodes, rows of varying length
  for (Index r = 0; r < 2500; ++r) {
    for (Index c = r % 3; c < 16 + r % 7; c += 1 + r % 2) rowMajor.emplace_back(r, c);
  }
  Positions outOfOrder = rowMajor;
  std::swap(outOfOrder[15'000], outOfOrder[15'010]);
  outOfOrder.insert(outOfOrder.begin() + 18'000, {5, 1000});
  Positions repeated = rowMajor;
  const auto again = repeated[499];
  repeated.insert(repeated.begin() + 500, again);  // the same position at once
  repeated.push_back(rowMajor[1234]);              // and one far back, last
  Positions wide;                                  // 16-, 32- and 64-bit rows and columns, in row-major order
  for (Index r : {lo, lo + 1, Index{-70'000}, Index{-1}, Index{0}, Index{65'535}, Index{65'536},
                  Index{2'147'483'647}, Index{2'147'483'648}, Index{1} << 40, hi - 1, hi}) {
    for (Index c : {lo, Index{-2'147'483'648}, Index{-1}, Index{0}, Index{1}, Index{65'535}, Index{65'536},
                    Index{4'000'000'000}, hi}) {
      wide.emplace_back(r, c);
    }
    for (Index c = 100; c < 160; ++c) wide.emplace_back(r, c + (r & 0xFFFF));
  }
  std::sort(wide.begin(), wide.end());
  wide.erase(std::unique(wide.begin(), wide.end()), wide.end());
  Positions narrowThenWide;  // full leaves of narrow columns, then a wide one in their row
  for (Index c = 0; c < 200; ++c) narrowThenWide.emplace_back(7, c);
  narrowThenWide.emplace_back(7, Index{1} << 33);
  narrowThenWide.emplace_back(Index{1} << 33, 0);
  Positions descending(rowMajor.rbegin(), rowMajor.rbegin() + 3000);

  const std::vector<std::pair<const char*, Positions>> cases{{"row-major", rowMajor},
                                                             {"out of order", outOfOrder},
                                                             {"repeated", repeated},
                                                             {"wide numbers", wide},
                                                             {"narrow then wide", narrowThenWide},
                                                             {"descending", descending},
                                                             {"one", Positions{{3, 4}}},
                                                             {"none", Positions{}}};
  for (const auto& [name, positions] : cases) {
    SCOPED_TRACE(name);
    Grid::Appender appender;
    Grid stored;
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const auto [r, c] = positions[i];
      appender.append(r, c, std::to_string(i));
      stored.set(r, c, std::to_string(i));
    }
    Grid appended = std::move(appender).finish();
    Positions probes(positions.begin(), positions.begin() + std::min<std::size_t>(positions.size(), 12));
    for (std::size_t i = 12; i < positions.size(); i += positions.size() / 12) probes.push_back(positions[i]);
    if (!positions.empty()) probes.push_back(positions.back());
    probes.insert(probes.end(), {{lo, lo}, {-1, 5}, {4, hi}, {hi, hi}, {65'536, 65'535}});
    expectSameToEveryWalk(appended, stored, probes);

    // The grid takes later changes like any other.
    for (std::size_t i = 0; i < positions.size(); i += 7) {
      const auto [r, c] = positions[i];
      if (i % 2) {
        appended.erase(r, c);
        stored.erase(r, c);
      } else {
        appended.set(r, c, std::string("changed"));
        stored.set(r, c, std::string("changed"));
      }
    }
    appended.set(2, hi, std::string("new"));
    stored.set(2, hi, std::string("new"));
    expectSameToEveryWalk(appended, stored, probes);
  }
}

// An appender that goes on from a grid holding values stores through it.
TEST(SparseGrid, AppenderGoesOnFromAGridThatHoldsValues) {
  Grid start;
  start.set(10, 0, std::string("kept"));
  const Grid before = start;
  Grid::Appender appender(start);
  appender.append(0, 0, std::string("before"));
  appender.append(10, 0, std::string("replaced"));
  appender.append(11, 3, std::string("after"));
  const Grid grid = std::move(appender).finish();
  EXPECT_EQ(entriesOf(grid), (std::vector<std::tuple<Index, Index, std::string>>{
                                 {0, 0, "before"}, {10, 0, "replaced"}, {11, 3, "after"}}));
  EXPECT_EQ(start, before);  // the appender took a copy
}

// The builder and remap make ordinary grids: they read, compare and take
// changes like grids built by set, whatever mix of shared, moved and copied
// leaves they hold, and a remap that keeps every leaf is the same grid.
TEST(SparseGrid, RemapSharesKeptLeavesMovesOthersAndStaysAnOrdinaryGrid) {
  Grid grid;
  Model model;
  for (Index r = 0; r < 2000; ++r) {
    for (Index c = 0; c < 3; ++c) {
      grid.append(r, c * 2, std::to_string(r) + "/" + std::to_string(c));
      model[{r, c * 2}] = std::to_string(r) + "/" + std::to_string(c);
    }
  }
  const Grid original = grid;
  auto keepAll = [](const Grid::LeafSpan&) { return std::optional<Index>(0); };
  auto never = [](Index, Index, const std::string&, Grid::Builder&) { FAIL() << "no leaf is copied"; };
  EXPECT_TRUE(grid.remap(keepAll, never).sharesStorageWith(grid));

  // Rows from 700 on move down by 5: whole leaves move, the one holding row 700 goes cell by cell;
  // column 2 of row 1500 is dropped.
  const Grid moved = grid.remap(
      [](const Grid::LeafSpan& leaf) -> std::optional<Index> {
        if (leaf.lastRow < 700) return 0;
        if (leaf.firstRow >= 700 && !(leaf.firstRow <= 1500 && 1500 <= leaf.lastRow)) return 5;
        return std::nullopt;
      },
      [](Index r, Index c, const std::string& v, Grid::Builder& out) {
        if (r == 1500 && c == 2) return;
        out.append(r >= 700 ? r + 5 : r, c, v);
      });
  Model expected;
  for (const auto& [key, value] : model) {
    if (key != std::pair<Index, Index>{1500, 2})
      expected[{key.first >= 700 ? key.first + 5 : key.first, key.second}] = value;
  }
  EXPECT_EQ(entriesOf(moved), entriesOf(expected));
  EXPECT_EQ(moved.count(), static_cast<Index>(expected.size()));
  EXPECT_EQ(moved.bounds(), (Grid::Bounds{0, 0, 2004, 4}));
  EXPECT_EQ(*moved.find(699, 4), "699/2");
  EXPECT_EQ(*moved.find(705, 4), "700/2");
  EXPECT_EQ(moved.find(702, 0), nullptr);
  EXPECT_EQ(grid, original) << "the source grid is unchanged";

  // Changes to the result (in shared, moved and copied leaves) leave the source alone.
  Grid changed = moved;
  Model changedModel = expected;
  std::mt19937 random(7);
  for (int i = 0; i < 3000; ++i) {
    const Index r = static_cast<Index>(random() % 2100), c = static_cast<Index>(random() % 7);
    if (random() % 3 == 0) {
      changed.erase(r, c);
      changedModel.erase({r, c});
    } else {
      changed.set(r, c, std::to_string(i));
      changedModel[{r, c}] = std::to_string(i);
    }
  }
  EXPECT_EQ(entriesOf(changed), entriesOf(changedModel));
  EXPECT_EQ(entriesOf(moved), entriesOf(expected));
  EXPECT_EQ(grid, original);

  // A grid built in order equals the same cells stored one by one.
  Grid::Builder builder;
  for (const auto& [key, value] : expected) builder.append(key.first, key.second, value);
  EXPECT_EQ(std::move(builder).finish(), moved);
}

TEST(SparseGrid, LastAtOrBeforeFindsTheNearestEarlierPosition) {
  Grid grid;
  for (Index r = 0; r < 3000; r += 3) grid.append(r, r % 5, std::to_string(r));
  EXPECT_FALSE(grid.lastAtOrBefore(-1, 0));
  EXPECT_FALSE(Grid().lastAtOrBefore(5, 5));
  for (Index r : {Index{0}, Index{1}, Index{3}, Index{767}, Index{768}, Index{2999}, Index{100000}}) {
    for (Index c : {Index{-1}, Index{0}, Index{2}, std::numeric_limits<Index>::max()}) {
      std::optional<std::pair<Index, Index>> expected;
      grid.forEachEntry([&](Index er, Index ec, const std::string&) {
        if (std::pair{er, ec} <= std::pair{r, c}) expected = std::pair{er, ec};
      });
      const auto found = grid.lastAtOrBefore(r, c);
      ASSERT_EQ(found.has_value(), expected.has_value()) << r << "," << c;
      if (!found) continue;
      EXPECT_EQ(std::pair(found->row, found->column), *expected) << r << "," << c;
      EXPECT_EQ(*found->value, std::to_string(found->row));
    }
  }
}

}  // namespace
}  // namespace tavlo::SparseGridTests
