#include "chat/view/visible_line_cache.hpp"

#include <QPainter>
#include <QTextLine>
#include <QTextOption>

#include "chat/view/visible_line.hpp"

namespace brivel::chat {
namespace {

// Wider than any cut line, within what the layout's fixed-point widths hold.
constexpr double kUnbounded = 1e6;

// A line's layout draws a hyphen for a soft hyphen that ends it, as where it broke a word
// there; the line drawn as one text shows none. The soft hyphens at the end draw nothing and
// take no room otherwise, and nothing follows them to be shaped with them, so they are left out.
QString withoutEndingSoftHyphens(QString text) {
  auto end = text.size();
  while (end > 0 && text.at(end - 1) == QChar::SoftHyphen) --end;
  text.truncate(end);
  return text;
}

}  // namespace

void VisibleLineCache::draw(QPainter& painter, std::string_view text, double reach,
                            const QPointF& pen) {
  const auto& font = painter.font();
  const auto direction = painter.layoutDirection();
  auto [found, isNew] = lines_.try_emplace(std::string(text));
  auto& shaped = found->second;
  if (isNew || shaped.reach != reach || shaped.font != font || shaped.direction != direction) {
    ++linesShaped_;
    const auto cut = VisibleLine::cut(text, reach, font, painter.device(), direction);
    // One line from the pen, as the painter sets a text drawn at a point: its own direction,
    // no wrap, nothing aligned.
    auto layout =
        std::make_unique<QTextLayout>(withoutEndingSoftHyphens(cut.text()), font, painter.device());
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    auto line = layout->createLine();
    if (line.isValid()) line.setLineWidth(kUnbounded);
    layout->endLayout();
    shaped = {reach, font, direction, std::move(layout), false};
  }
  shaped.isDrawn = true;
  if (shaped.layout->lineCount() == 0 || shaped.layout->text().isEmpty()) return;
  const auto line = shaped.layout->lineAt(0);
  // The line's top is its ascent above the pen's baseline.
  line.draw(&painter, QPointF(pen.x(), pen.y() - line.ascent()));
}

void VisibleLineCache::endPaint() {
  for (auto at = lines_.begin(); at != lines_.end();) {
    if (at->second.isDrawn) {
      at->second.isDrawn = false;
      ++at;
    } else {
      at = lines_.erase(at);
    }
  }
}

}  // namespace brivel::chat
