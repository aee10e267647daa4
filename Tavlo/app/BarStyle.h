#pragma once
// What the bars around the grid share: interface fonts by logical pixel size
// (one per point of the design) and the watch that refreshes a bar once per
// turn of session changes.

#include <QFont>
#include <QMetaObject>
#include <QObject>
#include <functional>
#include <memory>

#include "Tavlo/view/SessionWatch.h"

namespace tavlo {

inline QFont uiFont(int pixels, QFont::Weight weight = QFont::Normal) {
  QFont font;
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

// Calls `refresh` on a later turn after any change of the session the bars read.
inline std::unique_ptr<SessionWatch> watchSession(QObject* owner, SheetSession& session,
                                                  std::function<void()> refresh) {
  return std::make_unique<SessionWatch>(
      session,
      [owner](std::function<void()> task) {
        QMetaObject::invokeMethod(owner, std::move(task), Qt::QueuedConnection);
      },
      SessionWatch::Actions{refresh, refresh, refresh});
}

}  // namespace tavlo
