#include "app/windows/label_style.hpp"

#include <QApplication>
#include <QColor>
#include <QLabel>

namespace brivel::app {

QFont chromeFont(int pixelSize, QFont::Weight weight) {
  QFont font = QApplication::font();
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

void setTextColor(QLabel* label, const QColor& color) {
  QPalette colors = label->palette();
  colors.setColor(QPalette::WindowText, color);
  label->setPalette(colors);
}

}  // namespace brivel::app
