/*
 * Checks that cells travel through the system clipboard between two sessions. The copy puts a
 * Tavlo cell format and tab-separated text on the Qt clipboard. A paste from that format moves
 * relative formula references to the new place. Text placed on the clipboard by another program
 * pastes as typed values, split at tabs and line breaks.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "Tavlo/app/SystemClipboard.h"
#include "Tavlo/app/tests/QtTestApp.h"
#include "Tavlo/session/tests/SessionFixture.h"
#include "Tavlo/view/SpreadsheetCommands.h"
#include "display/tests/FakeMeasurer.h"

namespace tavlo::SystemClipboardTests {
namespace {

class SystemClipboardTests : public ::testing::Test {
 protected:
  // The Qt clipboard needs a running application object, so each test makes sure one exists first.
  void SetUp() override { testing::qtTestApp(); }
};

TEST_F(SystemClipboardTests, CellsCopiedInOneWindowPasteIntoAnotherWithMovedFormulas) {
  SystemClipboard clipboard;
  const auto fonts = std::make_shared<testing::FakeMeasurer>();
  Workbook book = makeBook();
  type(book, 0, "A1", "4");
  type(book, 0, "B1", "=A1+1");
  SheetSession first(book);
  SpreadsheetCommands copying(first, fonts);
  copying.clipboard = &clipboard;
  first.select(*CellRange::fromA1("A1:B1"));
  copying.copyToPasteboard();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  EXPECT_TRUE(data->hasFormat("app.tavlo.Tavlo.cells"));
  EXPECT_EQ(data->text().toStdString(), "4\t");  // not recalculated in the fixture: B1 shows nothing yet

  SheetSession second(makeBook());
  SpreadsheetCommands pasting(second, fonts);
  pasting.clipboard = &clipboard;
  second.select(*CellRange::fromA1("C5"));
  pasting.paste();
  // Row 4, column 3 is D5. Pasting A1:B1 at C5 shifts B1 by two columns and four rows, so B1's
  // =A1+1 becomes =C5+1 there.
  EXPECT_EQ(second.editText(4, 3), "=C5+1");

  // Plain text from another program pastes as typed values.
  QGuiApplication::clipboard()->setText("12\tplain\n=1+1\t");
  second.select(*CellRange::fromA1("A1"));
  pasting.paste();
  EXPECT_EQ(second.editText(0, 0), "12");
  EXPECT_EQ(second.editText(0, 1), "plain");
}

}  // namespace
}  // namespace tavlo::SystemClipboardTests
