/*
 * Paints dividers, history holes and branch controls straight onto the given painter, and turns a
 * click on a branch control into an action. The two labelled kinds arrive with a finished text
 * layout, which is only centred and clipped, while the branch text is composed at paint time. The
 * branch's label and its click share one lookup of the active branch but treat a failed lookup
 * differently.
 */
#include "chat/view/small_row_painter.hpp"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <type_traits>

namespace brivel::chat {
namespace {

constexpr int kBranchLabelPixelSize = 11;

// The zero-based place of the active branch; none when its ID is not in the list, which includes
// an empty list.
std::optional<std::size_t> activeIndex(const BranchContent& content) {
  const auto found = std::ranges::find(content.branchIDs, content.activeBranchID);
  if (found == content.branchIDs.end()) return std::nullopt;
  return static_cast<std::size_t>(found - content.branchIDs.begin());
}

}  // namespace

QPointF SmallRowPainter::centredLabelOrigin(QSizeF rowSize, QSizeF labelSize) {
  // A label 40 high in a row 30 high would start at -5; held at 0, it loses its end to the clip in
  // paintLabel and keeps its beginning.
  return {std::max(0.0, (rowSize.width() - labelSize.width()) / 2),
          std::max(0.0, (rowSize.height() - labelSize.height()) / 2)};
}

std::string SmallRowPainter::branchLabel(const BranchContent& content) {
  return std::to_string(activeIndex(content).value_or(0) + 1) + " / " +
         std::to_string(content.branchIDs.size());
}

std::optional<ChatRowAction> SmallRowPainter::branchHit(const BranchContent& content) {
  const auto index = activeIndex(content);
  if (!index) return std::nullopt;
  // A found index means the list is not empty, so the modulo never divides by zero. With three
  // branches, index 2 leads to (2 + 1) % 3 = 0, and a single branch leads to itself.
  const auto& next = content.branchIDs[(*index + 1) % content.branchIDs.size()];
  return ChatRowAction{
      ChatRowAction::SwitchBranch{next, content.baseMessageID.value_or(MessageID(""))}};
}

void SmallRowPainter::paintLabel(QPainter& painter, const TextLayout& layout, const QRectF& rect,
                                 const QColor& color) {
  const auto size = layout.size();
  const auto origin = centredLabelOrigin(rect.size(), {size.width, size.height});
  painter.save();
  painter.setClipRect(rect);
  textPainter_.draw(painter, layout, rect.topLeft() + origin, color);
  painter.restore();
}

void SmallRowPainter::paint(QPainter& painter, const RowContent& content, const QRectF& rect,
                            Appearance appearance) {
  content.visit([&](const auto& value) {
    using Case = std::decay_t<decltype(value)>;
    if constexpr (std::is_same_v<Case, DividerContent>) {
      paintLabel(painter, value.labelLayout, rect,
                 ChatColors::resolve(ChatColorRole::dateSeparator, appearance));
    } else if constexpr (std::is_same_v<Case, HoleContent>) {
      paintLabel(painter, value.labelLayout, rect,
                 ChatColors::resolve(ChatColorRole::historyHole, appearance));
    } else if constexpr (std::is_same_v<Case, BranchContent>) {
      // This case does not save the painter's state as paintLabel does, so the font and pen stay
      // set after it.
      QFont font = painter.font();
      font.setPixelSize(kBranchLabelPixelSize);
      font.setWeight(QFont::Medium);
      painter.setFont(font);
      painter.setPen(ChatColors::resolve(ChatColorRole::branchLabel, appearance));
      painter.drawText(rect, Qt::AlignCenter, QString::fromStdString(branchLabel(value)));
    }
    // Text and tool rows have views of their own, media rows a painter; spacers and
    // unloaded rows draw nothing.
  });
}

}  // namespace brivel::chat
