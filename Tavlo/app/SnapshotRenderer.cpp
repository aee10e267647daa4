#include "Tavlo/app/SnapshotRenderer.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>

#include "Tavlo/app/GridWidget.h"

namespace tavlo::SnapshotRenderer {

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
