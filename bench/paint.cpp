// Time to paint a 1600 x 900 grid of a 1,000,000-row sheet with mixed
// formatted cells (numbers, percentages, dates, texts that spill, fills,
// borders, bold headers): at the top, on the first frame after a jump to
// the middle, and while scrolling three rows a frame. Whole frames are
// painted (every pane, both headers, the scroll bars) under Qt's offscreen
// platform. Goal: each frame under 8 ms, half a 60 Hz frame. The processor
// time of the whole process is printed beside the wall-clock figure: on a
// machine shared with other work the first can be read where the second
// is inflated by waiting for a core.

#include <QApplication>
#include <QImage>
#include <QStyleFactory>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "Tavlo/app/FontBook.h"
#include "Tavlo/app/GridWidget.h"
#include "bench/BenchReport.h"
#include "core/model/Workbook.h"

namespace {

using namespace tavlo;
using Stopwatch = std::chrono::steady_clock;

constexpr int rowCount = 1'000'000;

Workbook millionRows() {
  StyleTable styles;
  styles.fonts = {FontStyle{.name = "Calibri", .size = 11.0},
                  FontStyle{.name = "Calibri", .size = 11.0, .bold = true}};
  styles.fills = StyleTable::defaultFills();
  styles.fills.push_back(FillStyle{.pattern = "solid", .foreground = StyleColor::rgb("FFDDEBF7")});
  const BorderEdge thin{"thin", StyleColor::rgb("FF808080")};
  styles.borders = {BorderStyle{}, BorderStyle{.left = thin, .right = thin, .top = thin, .bottom = thin}};
  styles.cellFormats = {
      CellFormat{},                                              // 0 general
      CellFormat{.numberFormatID = 4},                           // 1 #,##0.00
      CellFormat{.numberFormatID = 10},                          // 2 0.00%
      CellFormat{.numberFormatID = 14},                          // 3 date
      CellFormat{.fillID = 2},                                   // 4 filled
      CellFormat{.numberFormatID = 4, .borderID = 1},            // 5 bordered number
      CellFormat{.fontID = 1, .horizontalAlignment = "center"},  // 6 bold, centred
  };
  std::vector<Sheet> sheets;
  sheets.emplace_back(1, "Data");
  Sheet& sheet = sheets.front();
  for (int r = 0; r < rowCount; ++r) {
    const bool band = r % 5 == 0;
    sheet.cells.append(r, 0, Cell(CellValue::text("Item " + std::to_string(r)), std::nullopt, band ? 4 : 0));
    sheet.cells.append(r, 1,
                       Cell(CellValue::number(Decimal(r) * Decimal(37) / Decimal(10)), std::nullopt, 1));
    sheet.cells.append(r, 2, Cell(CellValue::number(Decimal(r % 1000) / Decimal(1000)), std::nullopt, 2));
    sheet.cells.append(r, 3, Cell(CellValue::number(Decimal(40000 + r % 5000)), std::nullopt, 3));
    if (r % 10 == 0) {
      sheet.cells.append(
          r, 4, Cell(CellValue::text("a note long enough to spill over its neighbours"), std::nullopt, 0));
    }
    sheet.cells.append(r, 8, Cell(CellValue::number(Decimal(r % 97)), std::nullopt, r % 3 == 0 ? 5 : 6));
    sheet.cells.append(r, 10, Cell(CellValue::boolean(r % 2 == 0), std::nullopt, 6));
  }
  sheet.freeze(1, 1);
  return Workbook(std::move(sheets), std::move(styles), DateSystem::from1900, {},
                  Workbook::defaultThemeColors());
}

double millisecondsSince(Stopwatch::time_point start) {
  return std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
}

double processorMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Times `frames` calls of body: wall clock and processor time per frame.
template <class F>
void timeFrames(const char* what, int frames, F&& body) {
  const double processorStart = processorMilliseconds();
  const auto start = Stopwatch::now();
  for (int i = 0; i < frames; ++i) body(i);
  const double wall = millisecondsSince(start) / frames;
  const double processor = (processorMilliseconds() - processorStart) / frames;
  std::printf(
      "paint 1600x900 of 1,000,000 rows, %-28s %6.2f ms per frame (%.2f ms processor time; goal: under 8 "
      "ms)\n",
      what, wall, processor);
  std::string workload = std::string("paint a 1600x900 frame of 1,000,000 rows ") + what;
  if (workload.ends_with(':')) workload.pop_back();
  bench::printFigure(workload, wall, "ms", "under 8 ms", wall < 8);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));

  const auto buildStart = Stopwatch::now();
  const Workbook workbook = millionRows();
  auto fonts = std::make_shared<FontBook>();
  const auto canvas =
      SheetCanvas::make(workbook, 0, std::make_shared<const StyleResolver>(workbook), 1, {}, fonts);
  std::printf("built the sheet and its canvas in %.0f ms\n", millisecondsSince(buildStart));

  GridWidget grid(fonts);
  grid.resize(1600, 900);
  grid.setCanvas(canvas);
  QImage image(1600, 900, QImage::Format_ARGB32_Premultiplied);
  const auto frame = [&] { grid.render(&image); };
  frame();  // fonts enter the cache

  constexpr int frames = 60;
  timeFrames("at the top:", frames, [&](int) { frame(); });

  const double rowHeight = canvas->geometry().rows().defaultSize();
  // Each jump lands somewhere new around the middle, so nothing is reused.
  timeFrames("after a jump to the middle:", frames, [&](int i) {
    grid.scrollTo({0, (rowCount / 2 + i * 997) * rowHeight});
    frame();
  });

  const double from = grid.scrollOffset().y;
  timeFrames("while scrolling 3 rows a frame:", 300, [&](int i) {
    grid.scrollTo({0, from + (i + 1) * 3 * rowHeight});
    frame();
  });
  return 0;
}
