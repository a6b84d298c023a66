#include "app/composer/composer_action_button.hpp"

#include <QKeyEvent>
#include <QPainter>

#include "app/platform/keyboard_focus.hpp"
#include "app/platform/tokens.hpp"

namespace brivel::app {

ComposerActionButton::ComposerActionButton(QWidget* parent) : QAbstractButton(parent) {
  setFixedSize(kSize, kSize);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setMode(ComposerPrimaryActionMode::disabled, "Send (Return)");
}

void ComposerActionButton::setMode(ComposerPrimaryActionMode mode, std::string_view help) {
  mode_ = mode;
  // Named for what a press does now, as the tooltip says, without its key.
  switch (mode) {
    case ComposerPrimaryActionMode::send:
    case ComposerPrimaryActionMode::disabled:
      setAccessibleName(tr("Send"));
      break;
    case ComposerPrimaryActionMode::followUp:
      setAccessibleName(tr("Queue for next turn"));
      break;
    case ComposerPrimaryActionMode::stop:
      setAccessibleName(tr("Stop"));
      break;
  }
  setEnabled(mode != ComposerPrimaryActionMode::disabled);
  setToolTip(QString::fromUtf8(help.data(), static_cast<qsizetype>(help.size())));
  update();
}

void ComposerActionButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool isDisabled = mode_ == ComposerPrimaryActionMode::disabled;
  const QColor fill = isDisabled ? disabledFill(palette()) : palette().color(QPalette::Highlight);
  const QColor symbol = isDisabled ? disabledSymbol(palette()) : Tokens::Chrome::onAccent(palette());
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  // Focused, the disc draws smaller inside the ring, with a gap of the field between them: a
  // ring on the disc's edge would vanish into the accent fill, the focus colour itself.
  const double discInset = hasFocus() ? kFocusedDiscInset : 1;
  painter.drawEllipse(QRectF(rect()).adjusted(discInset, discInset, -discInset, -discInset));
  if (hasFocus()) paintFocusRing(painter, QRectF(rect()), kSize / 2.0, palette());
  painter.setBrush(symbol);
  if (mode_ == ComposerPrimaryActionMode::stop) {
    painter.drawRoundedRect(QRectF(8.5, 8.5, 9, 9), 1.5, 1.5);
    return;
  }
  painter.setPen(QPen(symbol, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawLine(QPointF(13, 19), QPointF(13, 7.5));
  painter.drawPolyline(QPolygonF({{8.5, 12}, {13, 7.5}, {17.5, 12}}));
}

QColor ComposerActionButton::disabledFill(const QPalette& palette) {
  return Tokens::withOpacity(palette.color(QPalette::Active, QPalette::WindowText), 0.12);
}

QColor ComposerActionButton::disabledSymbol(const QPalette& palette) {
  // Muted, as the disabled controls around it, yet still seen: a graphic's contrast over the
  // grey disc on the composer's field.
  const QColor field = Tokens::Chrome::controlBackground(palette);
  const QColor disc = Tokens::composite(disabledFill(palette), field);
  return Tokens::withContrast(Tokens::withOpacity(palette.color(QPalette::Active, QPalette::WindowText), 0.35),
                              disc, Tokens::kGraphicContrast);
}

void ComposerActionButton::keyPressEvent(QKeyEvent* event) {
  if (!clickOnActivationKey(*this, *event)) QAbstractButton::keyPressEvent(event);
}

}  // namespace brivel::app
