#include "app/composer/model_picker_row.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include "app/core/model_picker_rules.hpp"
#include "app/platform/plain_text_tool_tip.hpp"
#include "app/platform/symbol_icon.hpp"
#include "app/platform/tokens.hpp"
#include "app/windows/label_style.hpp"

namespace brivel::app {
namespace {

constexpr int kStarWidth = 28;
constexpr int kStarHeight = 32;
constexpr int kBadgeHeight = 18;
constexpr int kSpacing = 6;

}  // namespace

ModelPickerRow::ModelPickerRow(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      shownRoute_(ModelPickerRules::rowRoute(inputs_.model, inputs_.selectedModel, inputs_.filterKind)),
      star_(new QToolButton(this)) {
  setFixedHeight(kHeight);
  setCursor(Qt::PointingHandCursor);
  // Names and vendors come from the catalogue: they show as their characters, never as markup.
  setToolTip(plainTextToolTip(
      QString::fromStdString(ModelPickerRules::rowTooltip(inputs_.model, shownRoute_))));
  setAccessibleName(QString::fromStdString(inputs_.model.label));

  const QPalette& colors = palette();
  QColor starColor = inputs_.isFavorite ? colors.color(QPalette::Highlight) : Tokens::Transcript::tertiaryText(colors);
  if (inputs_.isSelected) starColor = inputs_.isFavorite ? QColor(Qt::white) : Tokens::withOpacity(Qt::white, 0.65);
  star_->setAutoRaise(true);
  star_->setFocusPolicy(Qt::NoFocus);
  star_->setFixedSize(kStarWidth, kStarHeight);
  star_->setText(inputs_.isFavorite ? QString::fromUtf8("\u2605") : QString::fromUtf8("\u2606"));
  star_->setFont(chromeFont(13, QFont::Medium));
  // A palette, not a style sheet: a style sheet per row made each keystroke in the picker's
  // search cost a style pass for every row it showed.
  QPalette starColors = star_->palette();
  starColors.setColor(QPalette::ButtonText, starColor);
  star_->setPalette(starColors);
  star_->setToolTip(inputs_.isFavorite ? "Remove from favorites" : "Add to favorites");
  connect(star_, &QToolButton::clicked, this, [this] {
    if (inputs_.onToggleFavorite) inputs_.onToggleFavorite(inputs_.model);
  });
}

QString ModelPickerRow::metaText() const { return QString::fromStdString(ModelPickerRules::metaText(inputs_.model)); }

void ModelPickerRow::select() {
  if (inputs_.onSelect) inputs_.onSelect(inputs_.model, ModelPickerRules::routeToSelect(inputs_.model, inputs_.filterKind));
}

void ModelPickerRow::setHighlighted(bool highlighted) {
  if (highlighted_ == highlighted) return;
  highlighted_ = highlighted;
  update();
}

QRect ModelPickerRow::badgeRect() const {
  const QFont font = chromeFont(10, QFont::DemiBold);
  const int width = 6 + 9 + 4 + QFontMetrics(font).horizontalAdvance(QString::fromStdString(shownRoute_.shortTag())) + 6;
  return {star_->x() - kSpacing - width, (height() - kBadgeHeight) / 2, width, kBadgeHeight};
}

void ModelPickerRow::paintEvent(QPaintEvent*) {
  star_->move(width() - kStarWidth, (height() - kStarHeight) / 2);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& colors = palette();
  const bool selected = inputs_.isSelected;
  const QColor accent = colors.color(QPalette::Highlight);
  if (selected || highlighted_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(selected ? accent : Tokens::Chrome::hoverFill(colors));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
  }

  const QRect badge = badgeRect();
  const QColor badgeForeground = selected ? QColor(Qt::white) : Tokens::Transcript::secondaryText(colors);
  painter.setPen(Qt::NoPen);
  painter.setBrush(selected ? Tokens::withOpacity(Qt::white, 0.18)
                            : Tokens::withOpacity(Tokens::Transcript::quaternaryText(colors), 0.5));
  painter.drawRoundedRect(QRectF(badge), 4, 4);
  // The route's own symbols are not all drawn here; a filled dot keeps the badge's rhythm.
  painter.setBrush(badgeForeground);
  painter.drawEllipse(QRectF(badge.left() + 6 + 1.5, badge.center().y() - 2.5, 6, 6));
  painter.setPen(badgeForeground);
  painter.setFont(chromeFont(10, QFont::DemiBold));
  painter.drawText(badge.adjusted(6 + 9 + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(shownRoute_.shortTag()));

  int textRight = badge.left() - kSpacing - 8;
  if (selected) {
    symbolIcon(Symbol::checkmark, Qt::white, 11).paint(&painter, QRect(textRight - 11, (height() - 11) / 2, 11, 11));
    textRight -= 11 + 10;
  }
  const QFont nameFont = chromeFont(12, QFont::Medium);
  const QFont metaFont = chromeFont(11, QFont::Normal);
  const int nameHeight = QFontMetrics(nameFont).height();
  const int metaHeight = QFontMetrics(metaFont).height();
  const int top = (height() - nameHeight - 2 - metaHeight) / 2;
  const int textWidth = std::max(0, textRight - 10);
  painter.setFont(nameFont);
  painter.setPen(selected ? QColor(Qt::white) : Tokens::Transcript::primaryText(colors));
  painter.drawText(QRect(10, top, textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(nameFont).elidedText(QString::fromStdString(inputs_.model.label), Qt::ElideMiddle, textWidth));
  painter.setFont(metaFont);
  painter.setPen(selected ? Tokens::withOpacity(Qt::white, 0.76) : Tokens::Transcript::secondaryText(colors));
  painter.drawText(QRect(10, top + nameHeight + 2, textWidth, metaHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(metaFont).elidedText(metaText(), Qt::ElideRight, textWidth));
}

void ModelPickerRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) select();
}

}  // namespace brivel::app
