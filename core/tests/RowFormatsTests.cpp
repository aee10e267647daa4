#include <gtest/gtest.h>

#include <cmath>

#include "core/model/RowFormats.h"

namespace tavlo {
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
  formats.update({0, CellAddress::maxRows - 1}, [](RowFormat& f) { f.hidden = true; });
  // The run of sized row 4 stays apart: three runs in all, not a million entries.
  ASSERT_EQ(formats.runs().size(), 3u);
  EXPECT_EQ(formats.rowCount(), CellAddress::maxRows);
  EXPECT_TRUE(formats.find(1'048'575)->hidden);
  EXPECT_EQ(formats.find(4)->height, 30.0);

  formats.update({0, CellAddress::maxRows - 1}, [](RowFormat& f) { f.hidden = false; });
  EXPECT_EQ(formats, original);
  ASSERT_EQ(formats.runs().size(), 1u);
}

TEST(RowFormats, SingleRowsSplitAndJoinRuns) {
  RowFormats formats;
  formats.assign({10, 19}, heightFormat(20));
  formats.set(15, heightFormat(40));
  ASSERT_EQ(formats.runs(),
            (std::vector<RowRun>{
                {10, 14, heightFormat(20)}, {15, 15, heightFormat(40)}, {16, 19, heightFormat(20)}}));
  formats.set(15, heightFormat(20));
  ASSERT_EQ(formats.runs(), (std::vector<RowRun>{{10, 19, heightFormat(20)}}));
  // A touching equal row joins; a gap of one keeps runs apart.
  formats.set(20, heightFormat(20));
  formats.set(22, heightFormat(20));
  ASSERT_EQ(formats.runs(), (std::vector<RowRun>{{10, 20, heightFormat(20)}, {22, 22, heightFormat(20)}}));
  // A format that says nothing removes the row.
  formats.set(22, RowFormat{});
  formats.set(10, std::nullopt);
  ASSERT_EQ(formats.runs(), (std::vector<RowRun>{{11, 20, heightFormat(20)}}));
  EXPECT_EQ(formats.find(10), nullptr);
  EXPECT_EQ(formats.get(11), heightFormat(20));
}

TEST(RowFormats, UpdateKeepsSharingWhenNothingChanges) {
  RowFormats formats;
  formats.assign({0, 99}, hiddenFormat());
  RowFormats copy = formats;
  copy.update({10, 20}, [](RowFormat& f) { f.hidden = true; });
  EXPECT_TRUE(copy.sharesStorageWith(formats));
  copy.update({10, 20}, [](RowFormat& f) { f.height = 12; });
  EXPECT_FALSE(copy.sharesStorageWith(formats));
  EXPECT_EQ(formats.runs().size(), 1u);
  EXPECT_EQ(copy.runs().size(), 3u);
}

TEST(RowFormats, FromRunsAndHiddenRows) {
  RowFormats formats =
      RowFormats::fromRuns({{5, 6, hiddenFormat()}, {1, 2, hiddenFormat()}, {3, 4, hiddenFormat()}});
  ASSERT_EQ(formats.runs(), (std::vector<RowRun>{{1, 6, hiddenFormat()}}));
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

}  // namespace
}  // namespace tavlo
