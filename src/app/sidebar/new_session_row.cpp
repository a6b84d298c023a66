/*
 * Paints a full-width button row from the outside in: the fill rectangle, the content inside it,
 * then the symbol at the left, the hint at the right and the label between them. Hover events set
 * a flag and request a repaint, and paintEvent() reads it. The shortcut is only drawn as text
 * here; nothing in the row binds the key.
 */
#include "app/sidebar/new_session_row.hpp"

#include <QKeySequence>
#include <QPainter>

#include "app/platform/keyboard_focus.hpp"
#include "app/platform/symbol_icon.hpp"
#include "app/platform/tokens.hpp"

namespace brivel::app {

namespace {

constexpr int kRowOuterPadding = 10;
constexpr int kRowInnerPadding = 6;
constexpr int kRowItemSpacing = 6;
constexpr int kRowSymbolSize = 14;
constexpr int kRowHeight = 30;
constexpr double kHoverCornerRadius = 6;
constexpr double kHoverOpacity = 0.07;

// Asks Qt for the platform's own "New" binding in native notation, so the hint follows the
// system's conventions.
QString shortcutHint() { return QKeySequence(QKeySequence::New).toString(QKeySequence::NativeText); }

}  // namespace

NewSessionRow::NewSessionRow(QWidget* parent) : QAbstractButton(parent) {
  setText(tr("New Session"));
  setCursor(Qt::PointingHandCursor);
  // Reached by Tab; a click leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The width is only a preference, since the horizontal policy is Expanding; the height is binding
// because the vertical policy is Fixed.
QSize NewSessionRow::sizeHint() const { return {200, kRowHeight}; }

void NewSessionRow::enterEvent(QEnterEvent* event) {
  isHovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void NewSessionRow::leaveEvent(QEvent* event) {
  isHovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void NewSessionRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF fill = QRectF(rect()).adjusted(kRowOuterPadding, 0, -kRowOuterPadding, 0);
  if (isHovered_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Tokens::withOpacity(palette().color(QPalette::WindowText), kHoverOpacity));
    painter.drawRoundedRect(fill, kHoverCornerRadius, kHoverCornerRadius);
  }
  if (hasFocus()) paintFocusRing(painter, fill, kHoverCornerRadius, palette());
  // In a row 200 wide the fill spans x 10 to 190 and the content 16 to 184, which is 168 pixels.
  const auto content = fill.adjusted(kRowInnerPadding, 0, -kRowInnerPadding, 0).toRect();
  const auto text = palette().color(QPalette::WindowText);
  const QRect symbol(content.left(), content.center().y() - kRowSymbolSize / 2, kRowSymbolSize,
                     kRowSymbolSize);
  symbolIcon(Symbol::compose, text, kRowSymbolSize).paint(&painter, symbol);
  const auto hint = shortcutHint();
  const int hintWidth = fontMetrics().horizontalAdvance(hint);
  // Reserves room for the symbol and the hint, so a long label is elided rather than drawn under
  // them. With content 168 wide and a hint of 40, the label gets 168 - 20 - 46 = 102 pixels.
  QRect label =
      content.adjusted(kRowSymbolSize + kRowItemSpacing, 0, -(hintWidth + kRowItemSpacing), 0);
  // Needed after the hover fill, which leaves the painter without a pen.
  painter.setPen(text);
  painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(this->text(), Qt::ElideRight, label.width()));
  painter.setPen(Tokens::Transcript::secondaryText(palette()));
  painter.drawText(content, Qt::AlignRight | Qt::AlignVCenter, hint);
}

}  // namespace brivel::app
