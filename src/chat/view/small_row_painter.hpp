#pragma once

#include <QRectF>
#include <optional>
#include <string>

#include "chat/rows/row_content.hpp"
#include "chat/view/chat_colors.hpp"
#include "chat/view/chat_row_action.hpp"
#include "chat/view/text_layout_painter.hpp"

class QPainter;

namespace brivel::chat {

/// Draws the rows that have no view of their own: day dividers and history holes as a centred
/// label in their colour, branch controls as "i / n", and spacers as nothing. Owned by the list
/// view; GUI thread only.
class SmallRowPainter {
 public:
  void paint(QPainter& painter, const RowContent& content, const QRectF& rect,
             Appearance appearance);

  /// Where a label of `labelSize` lies in a row `rowSize` large: centred, never left of or above
  /// the row's own origin, not rounded.
  [[nodiscard]] static QPointF centredLabelOrigin(QSizeF rowSize, QSizeF labelSize);
  /// "2 / 3" for the second of three branches; "1 / m" when the active branch is not listed.
  [[nodiscard]] static std::string branchLabel(const BranchContent& content);
  /// A click anywhere on the control moves to the branch after the active one, wrapping; nothing
  /// when the active branch is not listed.
  [[nodiscard]] static std::optional<ChatRowAction> branchHit(const BranchContent& content);

 private:
  void paintLabel(QPainter& painter, const TextLayout& layout, const QRectF& rect,
                  const QColor& color);

  TextLayoutPainter textPainter_;
};

}  // namespace brivel::chat
