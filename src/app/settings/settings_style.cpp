/*
 * Builds the labels, badges and divider lines the settings views place, and turns plain strings
 * and colour values into Qt's. Both kinds of badge go through tintedBadge, which paints the tinted
 * shape, hands the painter to a callback for the mark and returns a label holding the finished
 * pixmap. Theme colours are resolved from a palette at the time of the call, so a divider keeps
 * the colour it was made with.
 */
#include "app/settings/settings_style.hpp"

#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <functional>

#include "app/core/api_key_provider_style.hpp"
#include "app/core/providers_settings_texts.hpp"
#include "app/platform/tokens.hpp"
#include "app/windows/label_style.hpp"

namespace brivel::app {

QString toQString(std::string_view text) {
  // The length is passed along because a string_view need not end in a null character.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* plainLabel(const QString& text, int pixelSize, int weight, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Left at its default format, QLabel guesses from the text whether it is rich text.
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
  // Reached only by a value that none of the cases names.
  return Tokens::Transcript::secondaryText(palette);
}

QColor toQColor(const SRGBColor& color) {
  return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                          static_cast<float>(color.blue));
}

namespace {

// Drawn at twice the size, so the badge stays sharp on a high-density screen.
constexpr qreal kBadgeRatio = 2.0;

// A badge's tinted shape, with `drawMark` drawing its content in the full colour.
QLabel* tintedBadge(const QColor& color, int size, bool isCircle, QWidget* parent,
                    const std::function<void(QPainter&, const QRectF&)>& drawMark) {
  // A size of 52 gives a pixmap of 104 by 104 pixels; with the ratio set on it, painting still
  // uses coordinates from 0 to 52.
  QPixmap pixmap(static_cast<int>(size * kBadgeRatio), static_cast<int>(size * kBadgeRatio));
  pixmap.setDevicePixelRatio(kBadgeRatio);
  // A new pixmap's content is undefined, so the corners outside the shape must be cleared first.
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
  // The painter arrives with no pen and the tint as its brush, so the callback sets whatever its
  // mark needs.
  drawMark(painter, box);
  painter.end();
  auto* label = new QLabel(parent);
  label->setPixmap(pixmap);
  label->setFixedSize(size, size);
  return label;
}

}  // namespace

QLabel* badge(const QColor& color, const QString& glyph, int size, bool isCircle,
              QWidget* parent) {
  return tintedBadge(color, size, isCircle, parent, [&](QPainter& painter, const QRectF& box) {
    // Text is drawn with the pen, which was turned off for the shape.
    painter.setPen(color);
    painter.setFont(chromeFont(size / 2, QFont::DemiBold));
    painter.drawText(box, Qt::AlignCenter, glyph);
  });
}

QLabel* personAvatar(const QColor& color, int size, QWidget* parent) {
  return tintedBadge(color, size, true, parent, [&](QPainter& painter, const QRectF& box) {
    painter.setBrush(color);
    // The figure is laid out on a grid of 52 units and scaled to the badge. At size 26 a unit is
    // 0.5, so the upper circle is centred at y 10 with a radius of 3.5.
    const double unit = box.width() / 52.0;
    painter.drawEllipse(QPointF(box.center().x(), 20 * unit), 7 * unit, 7 * unit);
    painter.drawRoundedRect(QRectF(box.center().x() - 12 * unit, 30 * unit, 24 * unit, 11 * unit),
                            6 * unit, 6 * unit);
  });
}

void paintPanel(QWidget& widget) {
  QPainter painter(&widget);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Tokens::Chrome::subtleBorder(widget.palette()));
  painter.setBrush(Tokens::Chrome::panelBackground(widget.palette()));
  // Half a pixel in on each side keeps the one-pixel outline, which is centred on its path, within
  // the widget.
  painter.drawRoundedRect(QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

QWidget* divider(QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setFixedHeight(1);
  // A plain QWidget paints its Window colour only when this is on.
  line->setAutoFillBackground(true);
  QPalette colors = line->palette();
  // Read from the parent, which therefore must not be null.
  colors.setColor(QPalette::Window, Tokens::Chrome::divider(parent->palette()));
  line->setPalette(colors);
  return line;
}

QString providerGlyph(std::string_view displayName) {
  return displayName.empty() ? QString() : toQString(displayName.substr(0, 1));
}

}  // namespace brivel::app
