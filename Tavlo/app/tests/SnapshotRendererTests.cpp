/*
 * These tests build three fixture workbooks, draw each through a fresh SheetSession at a fixed
 * size and compare the result with its golden picture. The fixtures cover formats, borders, spill,
 * merges, hidden rows and columns, frozen panes, Chinese fonts and zoom. draw() gives the session
 * the fixture's sheet, zoom and AI marks, then the selection chosen by the test, and renders with
 * the fixture's FontBook. The last test checks the picture's size and the PNG writer's success and
 * failure paths.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <string>

#include "Tavlo/app/SnapshotRenderer.h"
#include "Tavlo/app/tests/GoldenImage.h"
#include "Tavlo/app/tests/QtTestApp.h"
#include "Tavlo/view/tests/CanvasFixture.h"

// Golden pictures: each fixture workbook is drawn and compared with the PNG
// committed under tests/goldens. Run with TAVLO_UPDATE_GOLDENS=1 to write
// them anew after a deliberate change, then look at them before committing.

namespace tavlo::SnapshotRendererTests {
namespace {

using testing::CanvasFixture;
using Change = Workbook::CellStyleChange;
using H = Change::Horizontal;

// Style names such as thin, dashed or double are passed as given. The colour is FF000000 unless a
// second argument names another.
BorderEdge edge(const char* style, const char* hex = "FF000000") {
  return BorderEdge{style, StyleColor::rgb(hex)};
}

// Number formats, fills, borders of every pattern, wrapped and spilling
// text, underlined and struck text, a merge, a hidden row, AI marks and a
// cell range selected.
CanvasFixture formatsWorkbook() {
  CanvasFixture f;
  const char* header[] = {"Region", "Units", "Price", "Share", "Date", "Note"};
  // Addresses are zero-based (row, column), so column indexes 0 to 5 give the headers A1 to F1.
  for (int c = 0; c < 6; ++c) f.put(CellAddress(0, c).a1(), header[c]);
  f.restyle("A1:F1", {.bold = true, .fillColor = Change::Color::rgb("DDEBF7"), .horizontal = H::center});
  const char* rows[][5] = {{"North", "1234", "19.99", "12.5%", "2024-01-05"},
                           {"South", "87", "-1250.5", "3%", "2024-02-29"},
                           {"East", "45021", "0.5", "100%", "2023-12-31"},
                           {"West", "7", "1234567.891", "-0.25%", "2025-06-01"}};
  for (int r = 0; r < 4; ++r) {
    // Data rows start at row index 1, so the four rows fill A2:E5 and the prices land in C2:C5,
    // which is restyled below.
    for (int c = 0; c < 5; ++c) f.put(CellAddress(r + 1, c).a1(), rows[r][c]);
  }
  f.restyle("C2:C5", {.numberFormat = "#,##0.00;[Red]-#,##0.00"});
  f.border("A7", {.left = edge("thin"),
                  .right = edge("medium", "FF0070C0"),
                  .top = edge("dashed"),
                  .bottom = edge("dotted")});
  f.border("C7", {.top = edge("thick", "FFC00000"), .bottom = edge("double")});
  f.put("A7", "edges");
  f.put("F2", "A longer note that wraps inside its cell");
  f.restyle("F2", {.vertical = Change::Vertical::top, .wrapText = true});
  // Row index 1 is row 2, made taller so the wrapped note in F2 has several lines to show.
  f.sheet().setRowHeight(45.0, {1, 1});
  f.put("A9", "This text spills over the empty cells to its right");
  f.put("E10", "centred spill");
  f.restyle("E10", {.horizontal = H::center});
  f.put("F11", "right-aligned spill");
  f.restyle("F11", {.horizontal = H::right});
  f.put("B9", "");
  // B9 is put and then erased at (8, 1), so no cell is left to the right of A9 and its text can
  // spill.
  f.sheet().cells.erase(8, 1);
  f.put("A12", "Merged and centred");
  f.merge("A12:C13");
  f.restyle("A12", {.fillColor = Change::Color::rgb("FFF2CC"),
                    .horizontal = H::center,
                    .vertical = Change::Vertical::center});
  f.put("E12", "bold italic");
  f.restyle("E12", {.bold = true, .italic = true, .fontColor = Change::Color::rgb("7030A0")});
  f.put("G5", "123456789012345");
  f.put("G6", "9.87654321E+20");
  // Column G, at index 6, gets width 6.0 while G5 and G6 hold numbers of 15 and 14 characters.
  f.sheet().setColumnWidth(6.0, {6, 6});
  f.put("A8", "hidden row");
  // Row index 7 is row 8, so the "hidden row" text in A8 should not appear.
  f.sheet().setHidden(true, SheetAxis::rows, {7, 7});
  f.put("A15", "underlined");
  f.font("A15", FontStyle{.name = "Calibri", .size = 11.0, .underline = true});
  f.put("B15", "struck");
  f.font("B15", FontStyle{.name = "Calibri", .size = 11.0, .strikethrough = true});
  // Underlined non-Latin text shows how the underline is drawn under another script.
  f.put("C15", "\u4E0B\u5212\u7EBF");
  f.font("C15", FontStyle{.name = "Calibri", .size = 11.0, .underline = true});
  // draw() passes these marks to the session unchanged.
  f.aiTouched[1] = {{2, 1}, {2, 2}, {11, 0}, {12, 1}};
  return f;
}

// Frozen first row and column, Chinese text in the mapped Chinese fonts, a
// hidden column and a whole column selected far down the sheet.
CanvasFixture frozenChineseWorkbook() {
  CanvasFixture f;
  f.put("A1", "项目");
  f.put("B1", "金额");
  f.put("C1", "hidden");
  f.put("D1", "备注");
  for (int r = 1; r < 60; ++r) {
    // r runs from 1 to 59, which fills rows 2 to 60 and matches the ranges D2:D60 and B2:B60
    // styled below. For example, row 60 shows 59 × 1250 = 73750 in column B.
    f.put(CellAddress(r, 0).a1(), "第" + std::to_string(r) + "行");
    f.put(CellAddress(r, 1).a1(), std::to_string(r * 1250));
    // Odd rows get the longer text and even rows the short one, so both fonts show.
    f.put(CellAddress(r, 3).a1(), r % 2 ? "微软雅黑的说明文字" : "宋体");
  }
  f.font("A1:D1", FontStyle{.name = "微软雅黑", .size = 11.0, .bold = true});
  f.font("D2:D60", FontStyle{.name = "宋体", .size = 11.0});
  f.restyle("B2:B60", {.numberFormat = "#,##0"});
  f.restyle("A1:D1", {.fillColor = Change::Color::rgb("E2EFDA")});
  // Column index 2 is C, which holds the "hidden" header.
  f.sheet().setHidden(true, SheetAxis::columns, {2, 2});
  f.sheet().freeze(1, 1);
  return f;
}

// The same kind of content at 150%.
CanvasFixture zoomedWorkbook() {
  CanvasFixture f;
  // A zoom of 1.5 scales the whole grid.
  f.zoom = 1.5;
  f.put("A1", "Zoomed");
  f.put("B2", "3.14159");
  f.border("B2",
           {.left = edge("thin"), .right = edge("hair"), .top = edge("thin"), .bottom = edge("dashed")});
  f.put("B2", "3.14159");
  f.fill("C3", "FCE4D6");
  f.put("A4", "text spilling at one and a half times");
  return f;
}

class SnapshotRendererTests : public ::testing::Test {
 protected:
  void SetUp() override { testing::qtTestApp(); }

  // The picture snapshot mode takes: the whole window content of a session on the fixture.
  QImage draw(const CanvasFixture& f, const Selection& selection, QSize size) {
    auto session = std::make_shared<SheetSession>(f.workbook);
    session->selectSheet(f.sheetIndex);
    session->setZoom(f.zoom);
    session->setAITouched(f.aiTouched);
    session->setSelection(selection);
    return SnapshotRenderer::renderWorkbook(session, size, fonts);
  }

  void expectMatchesGolden(const QImage& image, const std::string& name) {
    testing::expectMatchesGolden(image, name);
  }

  // Each test gets its own FontBook, and every draw in that test shares it.
  std::shared_ptr<FontBook> fonts = std::make_shared<FontBook>();
};

TEST_F(SnapshotRendererTests, FormatsMatchTheirGoldenPicture) {
  // The selection spans row indexes 2 to 3 and column indexes 1 to 2.
  expectMatchesGolden(draw(formatsWorkbook(), Selection({2, 1}, {3, 2}), QSize(900, 438)), "formats");
}

TEST_F(SnapshotRendererTests, FrozenPanesAndChineseTextMatchTheirGoldenPicture) {
  // A columns selection anchored at row index 40 selects all of column D while its anchor lies far
  // below the frozen row.
  expectMatchesGolden(
      draw(frozenChineseWorkbook(), Selection({40, 3}, {40, 3}, Selection::Kind::columns), QSize(640, 418)),
      "frozen_chinese");
}

TEST_F(SnapshotRendererTests, ZoomMatchesItsGoldenPicture) {
  expectMatchesGolden(draw(zoomedWorkbook(), Selection({1, 1}, {1, 1}), QSize(560, 318)), "zoomed");
}

TEST_F(SnapshotRendererTests, PicturesHaveTheRequestedSizeAndWriteAsPNG) {
  // An empty fixture and an empty selection isolate the size check from the content.
  const QImage image = draw(CanvasFixture(), Selection(), QSize(321, 123));
  EXPECT_EQ(image.size(), QSize(321, 123));
  const std::string path = QDir::tempPath().toStdString() + "/tavlo-snapshot-size.png";
  std::string error;
  ASSERT_TRUE(SnapshotRenderer::writePNG(image, path, error)) << error;
  EXPECT_EQ(QImage(QString::fromStdString(path)).size(), QSize(321, 123));
  QFile::remove(QString::fromStdString(path));
  // A folder that does not exist must make writePNG fail and fill in the error text.
  EXPECT_FALSE(SnapshotRenderer::writePNG(image, "/nonexistent-folder/x.png", error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace tavlo::SnapshotRendererTests
