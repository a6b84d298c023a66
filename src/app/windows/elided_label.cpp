#include "app/windows/elided_label.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <cmath>

#include <string_view>

#include "app/platform/plain_text_tool_tip.hpp"
#include "chat/text/engine_text.hpp"

namespace brivel::app {
namespace {

// The first `units` of `text`, not ending inside a surrogate pair.
QString headOf(const QString& text, qsizetype units) {
  if (units < text.size() && units > 0 && text[units - 1].isHighSurrogate()) --units;
  return text.first(units);
}

// The last `units` of `text`, not starting inside a surrogate pair.
QString tailOf(const QString& text, qsizetype units) {
  if (units < text.size() && units > 0 && text[text.size() - units].isLowSurrogate()) --units;
  return text.last(units);
}

// `text` cut to `ElidedLabel::maxShownUnits` where `mode` puts its ellipsis.
QString boundedForEliding(const QString& text, Qt::TextElideMode mode) {
  constexpr auto bound = ElidedLabel::maxShownUnits;
  if (text.size() <= bound) return text;
  const QString ellipsis(QChar(0x2026));
  switch (mode) {
    case Qt::ElideLeft:
      return ellipsis + tailOf(text, bound - 1);
    case Qt::ElideMiddle:
      return headOf(text, bound / 2) + ellipsis + tailOf(text, bound / 2 - 1);
    case Qt::ElideRight:
    case Qt::ElideNone:
      return headOf(text, bound - 1) + ellipsis;
  }
  return text;
}

// `text` on one line, as the text engine is given it: each line break a space, and a long run
// of characters joined to one letter cut (see engineText).
QString oneLine(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  for (auto& unit : text) {
    switch (unit.unicode()) {
      case u'\n':
      case u'\r':
      case u'\v':
      case u'\f':
      case u'\u0085':
      case u'\u2028':
      case u'\u2029':
        unit = QChar(u' ');
        break;
      default:
        break;
    }
  }
  const auto engine = chat::engineText(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(text.size())));
  return QString(reinterpret_cast<const QChar*>(engine.data()),
                 static_cast<qsizetype>(engine.size()));
}

}  // namespace

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
  setTextFormat(Qt::PlainText);
  // As wide as its text when there is room, down to nothing when there is not.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
  fullText_ = text;
  boundedText_ = boundedForEliding(text, mode_);
  lineText_ = oneLine(boundedText_);
  updateShownText();
  updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const {
  return {0, QFontMetrics(font()).height()};
}

QSize ElidedLabel::sizeHint() const {
  // Rounded up: at a width rounded down, a text that fits would be elided.
  return {static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(lineText_))),
          QFontMetrics(font()).height()};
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
  const auto shown = QFontMetrics(font()).elidedText(lineText_, mode_, width());
  setText(shown);
  setToolTip(shown == fullText_ ? QString() : plainTextToolTip(boundedText_));
}

}  // namespace brivel::app
