#pragma once

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdlib>
#include <vector>

#include "app/platform/app_test_palettes.hpp"
#include "app/platform/with_application.hpp"

namespace brivel::app::testing {

/// The folder BRIVEL_APP_SHOTS names, made if missing, with the application started; empty when
/// the variable is unset, and then a screenshot test skips. The pictures are for a person to
/// look at, never compared.
inline QString screenshotFolder() {
  const char* folder = std::getenv("BRIVEL_APP_SHOTS");
  if (folder == nullptr) return {};
  ensureApplication();
  QDir().mkpath(folder);
  return folder;
}

/// Writes `widget` as "<folder>/<name>.png" once the events it waits on have run.
inline void saveScreenshot(QWidget& widget, const QString& folder, const QString& name) {
  QCoreApplication::processEvents();
  widget.grab().save(folder + "/" + name + ".png");
}

}  // namespace brivel::app::testing
