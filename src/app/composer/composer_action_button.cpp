#include "app/composer/composer_action_button.hpp"

#include <QPainter>

#include "app/platform/tokens.hpp"

namespace brivel::app {

ComposerActionButton::ComposerActionButton(QWidget* parent) : QAbstractButton(parent) {
  setFixedSize(kSize, kSize);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setMode(ComposerPrimaryActionMode::disabled, "Send (Return)");
}

void ComposerActionButton::setMode(ComposerPrimaryActionMode mode, std::string_view help) {
  mode_ = mode;
  setEnabled(mode != ComposerPrimaryActionMode::disabled);
  setToolTip(QString::fromUtf8(help.data(), static_cast<qsizetype>(help.size())));
  update();
}

void ComposerActionButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor fill = mode_ == ComposerPrimaryActionMode::disabled
                          ? Tokens::withOpacity(palette().color(QPalette::WindowText), 0.18)
                          : palette().color(QPalette::Highlight);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
  painter.setBrush(Qt::white);
  if (mode_ == ComposerPrimaryActionMode::stop) {
    painter.drawRoundedRect(QRectF(8.5, 8.5, 9, 9), 1.5, 1.5);
    return;
  }
  painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawLine(QPointF(13, 19), QPointF(13, 7.5));
  painter.drawPolyline(QPolygonF({{8.5, 12}, {13, 7.5}, {17.5, 12}}));
}

}  // namespace brivel::app
