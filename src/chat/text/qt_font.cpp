#include "chat/text/qt_font.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QString>

namespace brivel::chat {

QFont qtFont(const FontRequest& request) {
  const auto standard = request.monospaced ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont;
  QFont font = request.family.empty() ? QFontDatabase::systemFont(standard)
                                      : QFont(QString::fromStdString(request.family));
  font.setPixelSize(request.pixelSize);
  switch (request.weight) {
    case FontWeight::regular:
      font.setWeight(QFont::Normal);
      break;
    case FontWeight::medium:
      font.setWeight(QFont::Medium);
      break;
  }
  if (request.bold) font.setBold(true);
  font.setItalic(request.italic);
  return font;
}

}  // namespace brivel::chat
