#pragma once

#include <QString>
#include <string_view>

class QFont;
class QPainter;
class QPaintDevice;
class QPointF;

namespace brivel::chat {

/// What one line of text shows in the `reach` points right of its pen, as a short text that
/// draws the same pixels there as the whole line drawn at that pen would (the line as the engine
/// is given it everywhere else, see `engineText`).
///
/// The line is cut by measured advance, after its bidi runs are turned: a run of characters
/// that draw nothing (control characters, default-ignorable marks and format characters such as
/// joiners, direction marks, soft hyphens, selectors and tags, and marks stacked on a letter past
/// what the engine joins to it) is passed over unmeasured, however long, and a right-to-left run
/// wider than the reach keeps the end that stands at its left. What is left out is replaced by
/// zero-width marks that keep the direction of what stays. A line is read only as far as it
/// shows while it runs left to right, and in a paragraph set left to right without
/// embeddings, overrides or isolates, up to a left-to-right letter past what shows; a line
/// whose right-to-left text runs on to its end, or that embeds before the reach is filled, is
/// read whole, a linear pass over its characters. What is shaped and drawn is about what
/// reaches into twice the points, at most about that many points /
/// `ToolCardMetrics::narrowestCharacter` clusters of characters that take room. GUI thread only.
class VisibleLine {
 public:
  /// The part of `text` (UTF-8; bytes that are not are drawn as replacement characters) that
  /// reaches into `reach` points, in `font` on `device`, for a painter set in `direction`.
  [[nodiscard]] static VisibleLine cut(std::string_view text, double reach, const QFont& font,
                                       const QPaintDevice* device, Qt::LayoutDirection direction);

  /// Draws it with the painter's font, pen and direction, `pen` being the whole line's origin on
  /// its baseline.
  void draw(QPainter& painter, const QPointF& pen) const;

  /// What is handed to the painter.
  [[nodiscard]] const QString& text() const { return text_; }

 private:
  QString text_;
};

}  // namespace brivel::chat
