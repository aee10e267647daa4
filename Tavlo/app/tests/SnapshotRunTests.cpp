#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QImage>
#include <chrono>
#include <fstream>
#include <sstream>

#include "Tavlo/app/BottomBar.h"
#include "Tavlo/app/FormulaBar.h"
#include "Tavlo/app/SnapshotRenderer.h"
#include "Tavlo/app/SnapshotRun.h"
#include "Tavlo/app/WorkbookView.h"
#include "Tavlo/app/tests/QtTestApp.h"
#include "Tavlo/document/DocumentController.h"
#include "Tavlo/view/GridLayout.h"
#include "Tavlo/view/tests/CanvasFixture.h"
#include "TavloFiles/XLSXWriter.h"
#include "platform/ManualExecutor.h"

namespace tavlo::SnapshotRunTests {
namespace {

class SnapshotRunTests : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::qtTestApp();
    folder = QDir::tempPath().toStdString() + "/tavlo-snapshot-run-" + std::to_string(::getpid());
    QDir().mkpath(QString::fromStdString(folder));
  }
  void TearDown() override { QDir(QString::fromStdString(folder)).removeRecursively(); }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // A workbook whose second sheet, "Other", has a red A1.
  std::string twoSheetWorkbook() {
    testing::CanvasFixture f;
    f.workbook = testing::workbookWithSheets({"Data", "Other"});
    f.sheetIndex = 1;
    f.put("A1", "x");
    f.fill("A1", "FF0000");
    const auto bytes = XLSXWriter::newPackage(f.workbook, std::chrono::system_clock::now()).data;
    return write("two.xlsx", std::string(bytes.begin(), bytes.end()));
  }

  std::string pipe(const std::string& name) {
    const std::string path = folder + "/" + name;
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
  }
  std::string link(const std::string& target, const std::string& name) {
    const std::string path = folder + "/" + name;
    EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    return path;
  }

  int run(std::vector<std::string> arguments) {
    out.str("");
    err.str("");
    arguments.insert(arguments.begin(), "tavlo");
    const auto request = SnapshotRequest::fromArguments(arguments);
    EXPECT_TRUE(request);
    return request ? SnapshotRun::run(*request, out, err) : -1;
  }

  // The colour inside cell A1 of a picture (default geometry, 100 rows), below
  // the formula bar and its separator.
  static QColor insideA1(const QImage& image) {
    return image.pixelColor(static_cast<int>(GridLayout::rowHeaderWidth(100)) + 20,
                            WorkbookView::barHeight + WorkbookView::separatorHeight +
                                static_cast<int>(GridLayout::columnHeaderHeight) + 3);
  }

  std::string folder;
  std::ostringstream out, err;
};

TEST_F(SnapshotRunTests, ATextTableIsDrawnAtTheRequestedSize) {
  const std::string input = write("table.CSV", "Name,Amount\nTea,12.5\nRice,3\n");
  const std::string output = folder + "/table.png";
  EXPECT_EQ(run({"--snapshot-input", input, "--snapshot-output", output, "--size", "640x480"}), 0);
  EXPECT_EQ(out.str(), "snapshot written to " + output + "\n");
  EXPECT_EQ(QImage(QString::fromStdString(output)).size(), QSize(640, 480));
}

TEST_F(SnapshotRunTests, SheetNamesMatchWithoutRegardToCase) {
  const std::string input = twoSheetWorkbook();
  const std::string output = folder + "/sheet.png";
  ASSERT_EQ(
      run({"--snapshot-input", input, "--snapshot-output", output, "--sheet", "OTHER", "--select", "D5"}), 0)
      << err.str();
  EXPECT_EQ(insideA1(QImage(QString::fromStdString(output))), QColor(255, 0, 0));
  // An unknown name keeps the first sheet; a selection that is no range is ignored.
  ASSERT_EQ(
      run({"--snapshot-input", input, "--snapshot-output", output, "--sheet", "Nope", "--select", "B2:"}), 0);
  EXPECT_NE(insideA1(QImage(QString::fromStdString(output))), QColor(255, 0, 0));
  EXPECT_EQ(QImage(QString::fromStdString(output)).size(), QSize(1280, 800));
}

// The picture is a whole window's content: the formula bar on top, the sheet
// tabs at the bottom. Where the name box and the tabs lie is read from bars
// laid out at the picture's width.
TEST_F(SnapshotRunTests, ThePictureShowsTheFormulaBarAndTheSheetTabs) {
  const std::string output = folder + "/window.png";
  ASSERT_EQ(run({"--snapshot-input", twoSheetWorkbook(), "--snapshot-output", output, "--sheet", "Other",
                 "--size", "640x300"}),
            0)
      << err.str();
  const QImage image(QString::fromStdString(output));
  ASSERT_EQ(image.size(), QSize(640, 300));

  auto session =
      std::make_shared<SheetSession>(DocumentLoader::load(folder + "/two.xlsx", std::nullopt).workbook);
  session->selectSheet(1);
  FormulaBar formulaBar(session);
  BottomBar bottomBar(session, nullptr);
  for (QWidget* bar : {static_cast<QWidget*>(&formulaBar), static_cast<QWidget*>(&bottomBar)}) {
    bar->setAttribute(Qt::WA_DontShowOnScreen);
    bar->resize(640, WorkbookView::barHeight);
    bar->show();
  }
  QCoreApplication::processEvents();
  const QColor window = formulaBar.palette().color(QPalette::Window);
  const QColor base = formulaBar.palette().color(QPalette::Base);
  ASSERT_NE(window, base);

  // Inside the name box, above its text: the bar's own colour.
  const QRect nameBox = formulaBar.nameBox()->geometry();
  EXPECT_EQ(image.pixelColor(nameBox.left() + 2, nameBox.top() + 2), window);
  // Inside the tabs, left of their names: the selected "Other" is filled, "Data" is not.
  ASSERT_EQ(bottomBar.tabButtons().size(), 2u);
  const int barTop = image.height() - WorkbookView::barHeight;
  const auto insideTab = [&](std::size_t index) {
    const QWidget* tab = bottomBar.tabButtons()[index];
    const QPoint corner = tab->mapTo(&bottomBar, QPoint(0, 0));
    return image.pixelColor(corner.x() + 6, barTop + corner.y() + tab->height() / 2);
  };
  EXPECT_EQ(insideTab(0), window);
  EXPECT_EQ(insideTab(1), base);
}

// A text table is opened as a window opens it: columns fitted to their text
// and the sheet named as far as a sheet name allows, so the picture equals
// the window's content.
TEST_F(SnapshotRunTests, ATextTableIsDrawnAsTheWindowShowsIt) {
  const std::string input =
      write("Q1: sales [draft].csv", "Item,Note\nTea,A rather long note that a fitted column shows whole\n");
  const std::string output = folder + "/fitted.png";
  ASSERT_EQ(run({"--snapshot-input", input, "--snapshot-output", output, "--size", "900x300"}), 0)
      << err.str();

  auto fonts = std::make_shared<FontBook>();
  ManualExecutor executor;
  DocumentEnvironment environment(executor);
  environment.measurer = fonts.get();
  DocumentController documents(environment);
  auto document = documents.openDocument(input);
  EXPECT_EQ(document->session()->currentSheet().name, "Q1 sales draft");
  const QImage window = SnapshotRenderer::renderWorkbook(document->session(), QSize(900, 300), fonts);
  EXPECT_TRUE(QImage(QString::fromStdString(output)).convertToFormat(window.format()) == window);
}

TEST_F(SnapshotRunTests, FailuresAreReportedWithStatusOne) {
  const std::string table = write("t.csv", "a,b\n");
  struct Case {
    const char* name;
    std::string input, output;
  };
  const Case cases[] = {
      {"missing input", folder + "/missing.xlsx", folder + "/x.png"},
      {"output folder missing", table, folder + "/no/such/folder/x.png"},
      {"not a workbook", write("broken.xlsx", "not a zip"), folder + "/x.png"},
      {"named pipe", pipe("pipe.csv"), folder + "/x.png"},
      {"link to a device", link("/dev/zero", "zero.xlsx"), folder + "/x.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run({"--snapshot-input", c.input, "--snapshot-output", c.output}), 1) << c.name;
    EXPECT_EQ(err.str().rfind("snapshot failed: ", 0), 0u) << c.name << ": " << err.str();
    EXPECT_EQ(out.str(), "") << c.name;
  }
}

}  // namespace
}  // namespace tavlo::SnapshotRunTests
