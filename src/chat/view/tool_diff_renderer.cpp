/*
 * Paints the rows of an edit diff that meet a given band, and nothing outside that range of rows.
 * The constructor measures the font once; draw turns the band into row indexes, then lays down
 * fill, accent bar, number and text for each row, with the baseline shared by number and text. The
 * text goes through a line cache that belongs to the caller and outlives the renderer.
 */
#include "chat/view/tool_diff_renderer.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>


namespace brivel::chat {

ToolDiffRenderer::Palette ToolDiffRenderer::Palette::forAppearance(Appearance appearance) {
  const auto color = [appearance](ChatColorRole role) { return ChatColors::resolve(role, appearance); };
  // The values follow the order of Palette's fields. All are QColor, so a swapped pair would still
  // compile.
  return {color(ChatColorRole::diffAddedFill),     color(ChatColorRole::diffRemovedFill),
          color(ChatColorRole::diffAddedAccent),   color(ChatColorRole::diffRemovedAccent),
          color(ChatColorRole::diffContextAccent), color(ChatColorRole::diffLineNumber),
          color(ChatColorRole::diffCode),          color(ChatColorRole::diffSkipped)};
}

ToolDiffRenderer::ToolDiffRenderer(const EditDiffContent& content, Palette palette, QFont font,
                                   VisibleLineCache& lines)
    : content_(content), palette_(std::move(palette)), lines_(lines), font_(std::move(font)) {
  // Measures the member, as the parameter has already been moved from.
  const QFontMetricsF metrics(font_);
  ascent_ = metrics.ascent();
  descent_ = metrics.descent();
}

double ToolDiffRenderer::baseline(std::size_t index) const {
  const double rowTop = content_.verticalPadding + static_cast<double>(index) * content_.lineHeight;
  // With padding 6, line height 18, ascent 11 and descent 3, row 2 starts at 42, the offset is 2
  // and the baseline is 55.
  return rowTop + std::floor((content_.lineHeight - (ascent_ + descent_)) / 2) + ascent_;
}

void ToolDiffRenderer::draw(QPainter& painter, const QRectF& band) const {
  const auto& rows = content_.rows;
  // The row lookup below divides by the line height.
  if (rows.empty() || content_.lineHeight <= 0) return;
  const QFontMetricsF metrics(font_);
  const double top = band.top();
  const double bottom = band.bottom();
  const double codeReach = band.right() - content_.codeX();
  // Clamping keeps a band above the first row from becoming a negative index in the casts below.
  // With padding 6 and line height 18, a band from 30 to 70 gives 1.33 and 3.56, so rows 1 to 3
  // are drawn.
  const auto rowAt = [&](double y) {
    return std::clamp((y - content_.verticalPadding) / content_.lineHeight, 0.0,
                      static_cast<double>(rows.size()));
  };
  const auto first = static_cast<std::size_t>(std::floor(rowAt(top)));
  const auto end = static_cast<std::size_t>(std::ceil(rowAt(bottom)));
  painter.save();
  painter.setFont(font_);
  painter.setPen(Qt::NoPen);
  for (auto index = first; index < end && index < rows.size(); ++index) {
    const auto& row = rows[index];
    const double rowY = content_.verticalPadding + static_cast<double>(index) * content_.lineHeight;
    const QColor* accent = &palette_.contextAccent;
    if (row.kind == EditDiffRow::Kind::added) {
      painter.fillRect(QRectF(0, rowY, content_.width, content_.lineHeight), palette_.addedFill);
      accent = &palette_.addedAccent;
    } else if (row.kind == EditDiffRow::Kind::removed) {
      painter.fillRect(QRectF(0, rowY, content_.width, content_.lineHeight), palette_.removedFill);
      accent = &palette_.removedAccent;
    }
    // Comes after the row's fill, which starts at the same left edge and would cover it.
    painter.fillRect(QRectF(0, rowY, accentWidth, content_.lineHeight), *accent);
    const double y = baseline(index);
    if (row.kind == EditDiffRow::Kind::skipped) {
      painter.setPen(palette_.skipped);
      lines_.draw(painter, row.text, codeReach, QPointF(content_.codeX(), y));
      continue;
    }
    if (row.lineNumber) {
      const auto number = QString::fromStdString(*row.lineNumber);
      // The number ends at the column's right edge: in a column 30 wide, a number measuring 13.2
      // counts as 14 and starts 16 in.
      const double width = std::ceil(metrics.horizontalAdvance(number));
      painter.setPen(palette_.lineNumber);
      painter.drawText(
          QPointF(content_.lineNumberX() + content_.lineNumberColumnWidth - width, y), number);
    }
    painter.setPen(palette_.code);
    lines_.draw(painter, row.text, codeReach, QPointF(content_.codeX(), y));
  }
  painter.restore();
}

}  // namespace brivel::chat
