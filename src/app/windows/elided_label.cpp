#include "app/windows/elided_label.hpp"

#include <QEvent>
#include <QFontMetrics>

#include "app/platform/plain_text_tool_tip.hpp"

namespace brivel::app {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
  setTextFormat(Qt::PlainText);
  // As wide as its text when there is room, down to nothing when there is not.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
  fullText_ = text;
  updateShownText();
  updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const {
  return {0, QFontMetrics(font()).height()};
}

QSize ElidedLabel::sizeHint() const {
  return {QFontMetrics(font()).horizontalAdvance(fullText_), QFontMetrics(font()).height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  updateShownText();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) updateShownText();
}

void ElidedLabel::updateShownText() {
  const auto shown = QFontMetrics(font()).elidedText(fullText_, mode_, width());
  setText(shown);
  setToolTip(shown == fullText_ ? QString() : plainTextToolTip(fullText_));
}

}  // namespace brivel::app
