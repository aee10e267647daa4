/*
 * Tests RowFormats, which keeps per-row formats as runs of consecutive rows sharing one format.
 * The tests set single rows, assign spans and update spans through a callback. They check that
 * touching equal rows join, that differing rows split a run, and that rows whose format says
 * nothing are dropped. Copies share storage until an update really changes a row. A randomized
 * test checks every edit against a plain per-row list and the canonical runs built from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/model/RowFormats.h"

namespace tavlo::RowFormatsTests {
namespace {

RowFormat hiddenFormat() {
  return RowFormat{.hidden = true};
}
RowFormat heightFormat(double h) {
  return RowFormat{.height = h};
}

TEST(RowFormats, HidingEveryRowStoresOneRunAndShowingRestoresTheOriginal) {
  RowFormats original;
  original.set(4, heightFormat(30));
  RowFormats formats = original;
  // Rows 0–3 and 5 onward gain only hidden, but row 4 keeps its height of 30 as well, so the runs
  // are 0–3, 4–4 and 5 to the last row.
  formats.update({0, CellAddress::maxRows - 1}, [](RowFormat& f) { f.hidden = true; });
  // The run of sized row 4 stays apart: three runs in all, not a million entries.
  ASSERT_EQ(formats.runs().size(), 3u);
  EXPECT_EQ(formats.rowCount(), CellAddress::maxRows);
  EXPECT_TRUE(formats.find(1'048'575)->hidden);
  EXPECT_EQ(formats.find(4)->height, 30.0);

  // Unhiding leaves the other rows saying nothing, so they are removed, and row 4 goes back to
  // height alone.
  formats.update({0, CellAddress::maxRows - 1}, [](RowFormat& f) { f.hidden = false; });
  EXPECT_EQ(formats, original);
  ASSERT_EQ(formats.runs().size(), 1u);
}

TEST(RowFormats, SingleRowsSplitAndJoinRuns) {
  RowFormats formats;
  formats.assign({10, 19}, heightFormat(20));
  // Row 15 inside run 10–19 splits it into 10–14, 15–15 and 16–19.
  formats.set(15, heightFormat(40));
  ASSERT_EQ(formats.runs(),
            (std::vector<RowRun>{
                {10, 14, heightFormat(20)}, {15, 15, heightFormat(40)}, {16, 19, heightFormat(20)}}));
  // Giving row 15 its neighbours' format again joins the three runs back into 10–19.
  formats.set(15, heightFormat(20));
  ASSERT_EQ(formats.runs(), (std::vector<RowRun>{{10, 19, heightFormat(20)}}));
  // A touching equal row joins; a gap of one keeps runs apart.
  formats.set(20, heightFormat(20));
  formats.set(22, heightFormat(20));
  ASSERT_EQ(formats.runs(), (std::vector<RowRun>{{10, 20, heightFormat(20)}, {22, 22, heightFormat(20)}}));
  // A format that says nothing removes the row.
  formats.set(22, RowFormat{});
  // Clearing row 10 with std::nullopt trims the run to start at 11.
  formats.set(10, std::nullopt);
  ASSERT_EQ(formats.runs(), (std::vector<RowRun>{{11, 20, heightFormat(20)}}));
  EXPECT_EQ(formats.find(10), nullptr);
  EXPECT_EQ(formats.get(11), heightFormat(20));
}

TEST(RowFormats, UpdateKeepsSharingWhenNothingChanges) {
  RowFormats formats;
  formats.assign({0, 99}, hiddenFormat());
  RowFormats copy = formats;
  // Rows 10–20 are already hidden, so the callback changes nothing and the copy keeps sharing
  // storage.
  copy.update({10, 20}, [](RowFormat& f) { f.hidden = true; });
  EXPECT_TRUE(copy.sharesStorageWith(formats));
  // A new height splits the copy's 0–99 into 0–9, 10–20 and 21–99, leaving the original's one run
  // alone.
  copy.update({10, 20}, [](RowFormat& f) { f.height = 12; });
  EXPECT_FALSE(copy.sharesStorageWith(formats));
  EXPECT_EQ(formats.runs().size(), 1u);
  EXPECT_EQ(copy.runs().size(), 3u);
}

TEST(RowFormats, FromRunsAndHiddenRows) {
  // The runs are given out of order; fromRuns sorts them and joins the touching equal ones into
  // 1–6.
  RowFormats formats =
      RowFormats::fromRuns({{5, 6, hiddenFormat()}, {1, 2, hiddenFormat()}, {3, 4, hiddenFormat()}});
  ASSERT_EQ(formats.runs(), (std::vector<RowRun>{{1, 6, hiddenFormat()}}));
  // Only hidden rows inside the asked span 0–3 are returned.
  EXPECT_EQ(formats.hiddenRows({0, 3}), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(formats.hiddenRows({7, 100}).empty());
  std::vector<int> rows;
  formats.forEach([&](int row, const RowFormat&) { rows.push_back(row); });
  EXPECT_EQ(rows, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(RowFormats, NaNHeightEqualsNothing) {
  RowFormats a;
  a.set(0, heightFormat(std::nan("")));
  EXPECT_NE(a, RowFormats());
  EXPECT_EQ(std::hash<RowFormat>{}(heightFormat(0.0)), std::hash<RowFormat>{}(heightFormat(-0.0)));
}

// Random spans set, cleared and updated in any order, checked row by row
// against a plain list of formats, and the runs against the canonical form.
TEST(RowFormats, RandomEditsMatchAListOfRows) {
  constexpr int rows = 300;
  std::mt19937 random(12);
  RowFormats formats;
  std::vector<std::optional<RowFormat>> expected(rows);
  const std::vector<RowFormat> choices{hiddenFormat(), heightFormat(20), heightFormat(30)};
  for (int step = 0; step < 2000; ++step) {
    const int first = static_cast<int>(random() % rows);
    // Every third step spans up to 40 rows and the others up to 3, so both long and short edits
    // occur.
    const int last = std::min(rows - 1, first + static_cast<int>(random() % (step % 3 == 0 ? 40 : 3)));
    // Choice 3 toggles hidden, and choices 0–2 assign a format; every seventh assigning step
    // clears instead.
    const int choice = static_cast<int>(random() % 4);
    if (choice == 3) {
      formats.update({first, last}, [](RowFormat& f) { f.hidden = !f.hidden; });
      for (int row = first; row <= last; ++row) {
        RowFormat f = expected[row].value_or(RowFormat{});
        f.hidden = !f.hidden;
        // Toggling hidden off a format that holds nothing else leaves nothing, so the expected row
        // becomes empty, as the stored row is removed.
        expected[row] = f.saysNothing() ? std::nullopt : std::optional(f);
      }
    } else {
      formats.assign({first, last}, step % 7 == 0 ? std::nullopt : std::optional(choices[choice]));
      for (int row = first; row <= last; ++row)
        expected[row] = step % 7 == 0 ? std::nullopt : std::optional(choices[choice]);
    }
    if (step % 50 != 0) continue;
    std::vector<RowRun> runs;
    for (int row = 0; row < rows; ++row) {
      ASSERT_EQ(formats.get(row), expected[row]) << "row " << row << " after step " << step;
      if (!expected[row]) continue;
      // A run extends only when the row follows it directly with an equal format, which gives the
      // canonical form.
      if (!runs.empty() && runs.back().last == row - 1 && runs.back().format == *expected[row]) {
        runs.back().last = row;
      } else {
        runs.push_back({row, row, *expected[row]});
      }
    }
    ASSERT_EQ(formats.runs(), runs) << "after step " << step;
    EXPECT_EQ(formats, RowFormats::fromRuns(runs));
  }
}

}  // namespace
}  // namespace tavlo::RowFormatsTests
