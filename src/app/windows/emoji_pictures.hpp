#pragma once

#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QString>
#include <cstddef>

class QFont;
class QSize;

namespace brivel::app {

/// Pictures of colour emoji, each drawn once for its cluster, font, size, colour and device
/// pixel ratio and kept, at most `kCapacity` of them: laying out a colour emoji decodes its
/// image, so a screen of the same emoji drawn from one picture decodes it once.
class EmojiPictures {
 public:
  static constexpr std::size_t kCapacity = 4'096;

  /// The picture of `cluster` in the colour emoji font at `font`'s size, for `ink` where a
  /// character has no colour glyph, fitted to `slot` (in logical pixels, keeping its aspect)
  /// at device pixel ratio `ratio`.
  const QPixmap& picture(const QString& cluster, const QFont& font, const QColor& ink,
                         const QSize& slot, qreal ratio);
  /// How many pictures were drawn so far.
  [[nodiscard]] std::size_t drawn() const noexcept { return drawn_; }
  [[nodiscard]] std::size_t kept() const noexcept {
    return static_cast<std::size_t>(pictures_.size());
  }

 private:
  QHash<QString, QPixmap> pictures_;
  std::size_t drawn_ = 0;
};

}  // namespace brivel::app
