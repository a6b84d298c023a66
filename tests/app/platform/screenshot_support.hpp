#pragma once

#include <QCoreApplication>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace brivel::app::testing {

/// Writes `widget` as "<folder>/<name>.png" once the events it waits on have run; the pictures
/// are for a person to look at, never compared.
inline void saveScreenshot(QWidget& widget, const QString& folder, const QString& name) {
  QCoreApplication::processEvents();
  widget.grab().save(folder + "/" + name + ".png");
}

}  // namespace brivel::app::testing
