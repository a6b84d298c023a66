#include "app/platform/app_icon.hpp"

#include <QIcon>
#include <QImageReader>
#include <QPixmap>

namespace brivel::app {

QIcon appIcon() {
  // Read by Qt's own PNG reader alone: told nothing, or even the format, Qt asks every image
  // format plugin whether it reads the file, loading them with the libraries of WebP, TIFF,
  // MNG and JPEG before the first window can show.
  QImageReader reader(QStringLiteral(":/brivel/brivel.png"), "png");
  reader.setAutoDetectImageFormat(false);
  return QIcon(QPixmap::fromImage(reader.read()));
}

}  // namespace brivel::app
