#include "app/settings/settings_style.hpp"

#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include "app/core/api_key_provider_style.hpp"
#include "app/core/providers_settings_texts.hpp"
#include "app/platform/tokens.hpp"
#include "app/windows/label_style.hpp"

namespace brivel::app {

QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* plainLabel(const QString& text, int pixelSize, int weight, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(chromeFont(pixelSize, static_cast<QFont::Weight>(weight)));
  return label;
}

QColor toneColor(StatusTone tone, const QPalette& palette) {
  switch (tone) {
    case StatusTone::secondary:
      return Tokens::Transcript::secondaryText(palette);
    case StatusTone::green:
      return Tokens::systemGreen(palette);
    case StatusTone::red:
      return Tokens::systemRed(palette);
    case StatusTone::orange:
      return Tokens::isDark(palette) ? QColor(255, 159, 10) : QColor(255, 149, 0);
  }
  return Tokens::Transcript::secondaryText(palette);
}

QColor toQColor(const SRGBColor& color) {
  return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                          static_cast<float>(color.blue));
}

QLabel* badge(const QColor& color, const QString& glyph, int size, bool isCircle,
              QWidget* parent) {
  const qreal ratio = 2.0;
  QPixmap pixmap(static_cast<int>(size * ratio), static_cast<int>(size * ratio));
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Tokens::withOpacity(color, 0.15));
  const QRectF box(0, 0, size, size);
  if (isCircle) {
    painter.drawEllipse(box);
  } else {
    painter.drawRoundedRect(box, size / 4.0, size / 4.0);
  }
  painter.setPen(color);
  painter.setFont(chromeFont(size / 2, QFont::DemiBold));
  painter.drawText(box, Qt::AlignCenter, glyph);
  painter.end();
  auto* label = new QLabel(parent);
  label->setPixmap(pixmap);
  label->setFixedSize(size, size);
  return label;
}

QWidget* divider(QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette colors = line->palette();
  colors.setColor(QPalette::Window, Tokens::Chrome::divider(parent->palette()));
  line->setPalette(colors);
  return line;
}

QString providerGlyph(std::string_view displayName) {
  return displayName.empty() ? QString() : toQString(displayName.substr(0, 1));
}

}  // namespace brivel::app
