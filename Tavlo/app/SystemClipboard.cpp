/*
 * Moves ClipboardContents to and from the system clipboard: the text as plain text for other
 * programs, the cells under the type cellClipType names, both in one QMimeData.
 */
#include "Tavlo/app/SystemClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tavlo {

ClipboardContents SystemClipboard::contents() const {
  ClipboardContents contents;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return contents;
  const QString type = QString::fromStdString(cellClipType());
  // Either part may be missing; a clipboard with no data gives contents with neither.
  if (data->hasFormat(type)) contents.cells = data->data(type).toStdString();
  if (data->hasText()) contents.text = data->text().toStdString();
  return contents;
}

void SystemClipboard::write(const ClipboardContents& contents) {
  auto* data = new QMimeData;  // the clipboard takes ownership
  if (contents.text) data->setText(QString::fromStdString(*contents.text));
  if (contents.cells)
    data->setData(QString::fromStdString(cellClipType()), QByteArray::fromStdString(*contents.cells));
  // Replaces everything on the clipboard, even when the contents hold neither part.
  QGuiApplication::clipboard()->setMimeData(data);
}

}  // namespace tavlo
