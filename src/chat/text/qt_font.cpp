#include "chat/text/qt_font.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QString>
#include <utility>

namespace brivel::chat {
namespace {

// `font` in a fixed-pitch face. The family asked for, the platform's fixed font among them, may
// be missing here, and chosen by family alone the font standing in for it is the general one,
// proportional: the hints make it the system's fixed-pitch font. Where the font they find does
// not declare itself fixed pitch (the system's choice may be a font that fontconfig does not
// mark so, as Noto Sans Mono), the first family of this machine that does.
QFont withFixedPitch(QFont font) {
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  if (QFontInfo(font).fixedPitch()) return font;
  for (const auto& family : QFontDatabase::families()) {
    if (QFontDatabase::isFixedPitch(family)) {
      font.setFamily(family);
      return font;
    }
  }
  return font;
}

}  // namespace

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
  return request.monospaced ? withFixedPitch(std::move(font)) : font;
}

}  // namespace brivel::chat
