#include "Tavlo/app/SnapshotRenderer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QPainter>

#include "Tavlo/app/BottomBar.h"
#include "Tavlo/app/FormulaBar.h"
#include "Tavlo/app/GridWidget.h"
#include "Tavlo/app/WorkbookView.h"

namespace tavlo::SnapshotRenderer {

QImage renderWorkbook(std::shared_ptr<SheetSession> session, QSize size, std::shared_ptr<FontBook> fonts) {
  // A bare top-level holds the content at exactly the requested size: the
  // content's own layout would otherwise set the window's minimum size.
  QWidget host;
  host.setAttribute(Qt::WA_DontShowOnScreen);
  host.resize(size);
  auto* view = new WorkbookView(session, std::move(fonts), &host);
  view->setFormulaBar(new FormulaBar(session));
  // Nothing is clicked in a picture, so the tabs never need a window for their dialogs.
  view->setBottomBar(new BottomBar(session, nullptr));
  view->setGeometry(QRect(QPoint(0, 0), size));
  // Shown as far as the widgets can tell (they lay out and scroll the cursor
  // cell into view on showing) without a window on any screen.
  host.show();
  // The grid and the bars follow the session one turn later; a few turns let
  // every pass they post, and the passes those post, run before the capture.
  for (int turn = 0; turn < 4; ++turn) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  const qreal ratio = host.devicePixelRatioF();
  QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(view->palette().window().color());
  view->render(&image);
  host.hide();
  return image;
}

QImage render(std::shared_ptr<const SheetCanvas> canvas, const Selection& selection, QSize size,
              std::shared_ptr<FontBook> fonts) {
  GridWidget grid(std::move(fonts));
  grid.resize(size);
  grid.setCanvas(std::move(canvas));
  grid.setSelection(selection);
  grid.scrollCellIntoView(selection.cursor);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  grid.render(&image);
  return image;
}

bool writePNG(const QImage& image, const std::string& path, std::string& error) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (image.isNull() || !image.save(&buffer, "PNG")) {
    error = "the picture could not be encoded as PNG";
    return false;
  }
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    error = file.errorString().toStdString();
    return false;
  }
  return true;
}

}  // namespace tavlo::SnapshotRenderer
