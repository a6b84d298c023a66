#include "app/windows/emoji_pictures.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSize>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "chat/text/emoji_sequences.hpp"

namespace brivel::app {

const QPixmap& EmojiPictures::picture(const QString& cluster, const QFont& font, const QColor& ink,
                                      const QSize& slot, qreal ratio) {
  const auto key = QStringLiteral("%1|%2|%3|%4x%5|%6")
                       .arg(cluster, font.key(), ink.name(QColor::HexArgb))
                       .arg(slot.width())
                       .arg(slot.height())
                       .arg(ratio);
  if (const auto found = pictures_.constFind(key); found != pictures_.cend()) return *found;
  // The pictures of a few screens at the most; once full, they are drawn again as they come.
  if (static_cast<std::size_t>(pictures_.size()) >= kCapacity) pictures_.clear();

  // The colour emoji font first, so that a character that other fonts also hold in outline
  // (U+1F600 in DejaVu Sans) is drawn in colour.
  QFont emojiFont = font;
  emojiFont.setFamilies(
      {QStringLiteral("Noto Color Emoji"), QStringLiteral("emoji"), font.family()});
  // Drawn with the selectors that would split it from the font's one glyph for it turned
  // into joiners, as the transcript sets it.
  QString shown = cluster;
  chat::joinSelectorsForEngine(
      {reinterpret_cast<char16_t*>(shown.data()), static_cast<std::size_t>(shown.size())});
  const QFontMetricsF metrics(emojiFont);
  const QSizeF natural(std::max(1.0, metrics.horizontalAdvance(shown)),
                       std::max(1.0, metrics.height()));
  QImage image(QSize(static_cast<int>(std::ceil(natural.width() * ratio)),
                     static_cast<int>(std::ceil(natural.height() * ratio))),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setFont(emojiFont);
    painter.setPen(ink);
    painter.drawText(QRectF(QPointF(0, 0), natural), Qt::AlignCenter, shown);
  }
  ++drawn_;
  const double scale =
      std::min({1.0, slot.width() / natural.width(), slot.height() / natural.height()});
  if (scale < 1.0) {
    image = image.scaled(std::max(1, static_cast<int>(std::floor(image.width() * scale))),
                         std::max(1, static_cast<int>(std::floor(image.height() * scale))),
                         Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(ratio);
  }
  return *pictures_.insert(key, QPixmap::fromImage(std::move(image)));
}

}  // namespace brivel::app
