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

QLabel* plainTextLabel(const QString& text, int pixelSize, QFont::Weight weight,
                       QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(chromeFont(pixelSize, weight));
  return label;
}

void setTextColor(QLabel* label, const QColor& color) {
  QPalette colors = label->palette();
  colors.setColor(QPalette::WindowText, color);
  // A label draws in its parent's foreground role, Text over a Base background (the composer's
  // column): that role is set too, or the colour would not show there.
  colors.setColor(label->foregroundRole(), color);
  label->setPalette(colors);
}

}  // namespace brivel::app
