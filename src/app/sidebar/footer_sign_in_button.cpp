/*
 * Draws a compact text button by hand and sizes it from its own text. The enter and leave handlers
 * only set a flag and ask for a repaint; paintEvent() then picks the fill from that flag and the
 * pressed state. Key presses go first to the shared activation helper and reach the base class
 * only if it declines them.
 */
#include "app/sidebar/footer_sign_in_button.hpp"

#include <QKeyEvent>
#include <QPainter>

#include "app/platform/keyboard_focus.hpp"
#include "app/platform/tokens.hpp"
#include "app/windows/label_style.hpp"

namespace brivel::app {

namespace {

// As tall as the gear beside it.
constexpr int kSignInHeight = 22;
constexpr int kSignInPadding = 6;
constexpr int kSignInPixelSize = 12;
constexpr double kSignInCornerRadius = 6;
constexpr double kSignInHoverOpacity = 0.07;

}  // namespace

FooterSignInButton::FooterSignInButton(QWidget* parent) : QAbstractButton(parent) {
  setText(tr("Sign in"));
  setFont(chromeFont(kSignInPixelSize, QFont::Medium));
  setCursor(Qt::PointingHandCursor);
  // Reached by Tab; a click opens the sheet, which takes the focus anyway.
  setFocusPolicy(Qt::TabFocus);
  // Fixed both ways, so a layout gives the button exactly its sizeHint().
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FooterSignInButton::sizeHint() const {
  // Padding counts once for each side: a text 40 pixels wide gives 40 + 2 * 6 = 52 by 22.
  return {fontMetrics().horizontalAdvance(text()) + 2 * kSignInPadding, kSignInHeight};
}

QSize FooterSignInButton::minimumSizeHint() const { return sizeHint(); }

void FooterSignInButton::enterEvent(QEnterEvent* event) {
  isHovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void FooterSignInButton::leaveEvent(QEvent* event) {
  isHovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void FooterSignInButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  const auto text = palette().color(QPalette::ButtonText);
  // Pressing doubles the opacity, from 0.07 to 0.14, and shows the fill even when the pointer is
  // not over the button.
  if (isHovered_ || isDown()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(
        Tokens::withOpacity(text, isDown() ? 2 * kSignInHoverOpacity : kSignInHoverOpacity));
    painter.drawRoundedRect(box, kSignInCornerRadius, kSignInCornerRadius);
  }
  if (hasFocus()) paintFocusRing(painter, box, kSignInCornerRadius, palette());
  // The fill may have left the painter with no pen, which would make the text invisible.
  painter.setPen(text);
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, this->text());
}

void FooterSignInButton::keyPressEvent(QKeyEvent* event) {
  if (!clickOnActivationKey(*this, *event)) QAbstractButton::keyPressEvent(event);
}

}  // namespace brivel::app
