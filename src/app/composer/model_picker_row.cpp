/*
 * Paints one model row of the picker and works out what its badge, tooltips and a click stand for.
 * The route choices and the meta line come from ModelPickerRules, fed with the row's own fields.
 * paint lays the row out from the right edge inwards: starRect fixes the star, badgeRect sets the
 * badge to its left, a selected row adds a checkmark, and the name and meta line get what is left.
 */
#include "app/composer/model_picker_row.hpp"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QWidget>
#include <algorithm>

#include "app/composer/route_symbol.hpp"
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
constexpr int kBadgeSymbolSize = 9;
constexpr int kSpacing = 6;

// Measures the tag in the same font and with the same insets that paint uses to draw it, so the
// two must change together. With the star at x 272 and a tag 30 wide, the badge is 6 + 9 + 4 + 30
// + 6 = 55 wide and starts at 211.
QRect badgeRect(const QString& tag, int starLeft) {
  const QFont font = chromeFont(10, QFont::DemiBold);
  const int width = 6 + kBadgeSymbolSize + 4 + QFontMetrics(font).horizontalAdvance(tag) + 6;
  return {starLeft - kSpacing - width, (ModelPickerRow::kHeight - kBadgeHeight) / 2, width,
          kBadgeHeight};
}

// The star is drawn by the style as the auto-raised tool button it stands for, so it looks
// and answers the pointer as one would.
void paintStar(QPainter& painter, const QRect& rect, const QWidget& widget, bool isFavorite,
               bool isSelected, ModelPickerRow::Look look) {
  QColor color = isFavorite ? Tokens::Chrome::accentText(widget.palette())
                            : Tokens::Transcript::tertiaryText(widget.palette());
  const QColor onAccent = Tokens::Chrome::onAccent(widget.palette());
  // On the accent fill an empty star differs from a full one by opacity as well as by shape.
  if (isSelected) color = isFavorite ? onAccent : Tokens::withOpacity(onAccent, 0.65);
  QStyleOptionToolButton star;
  star.initFrom(&widget);
  // initFrom copies the state of the whole widget, so a pointer anywhere over it would light every
  // star. Hover is put back below only for the star the look names.
  star.state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus);
  star.rect = QRect(QPoint(0, 0), rect.size());
  star.palette.setColor(QPalette::ButtonText, color);
  star.font = chromeFont(13, QFont::Medium);
  star.fontMetrics = QFontMetrics(star.font);
  star.text = isFavorite ? QString::fromUtf8("\u2605") : QString::fromUtf8("\u2606");
  star.toolButtonStyle = Qt::ToolButtonTextOnly;
  star.features = QStyleOptionToolButton::PopupDelay;
  star.subControls = QStyle::SC_ToolButton;
  star.activeSubControls = look.isStarPressed ? QStyle::SC_ToolButton : QStyle::SC_None;
  star.state |= QStyle::State_AutoRaise;
  star.state |= look.isStarPressed ? QStyle::State_Sunken : QStyle::State_Raised;
  if (look.isStarHovered) star.state |= QStyle::State_MouseOver;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.translate(rect.topLeft());
  widget.style()->drawComplexControl(QStyle::CC_ToolButton, &star, &painter, &widget);
  painter.restore();
}

}  // namespace

runtime::RouteOption ModelPickerRow::shownRoute() const {
  return ModelPickerRules::rowRoute(model, selectedModel, filterKind);
}

Symbol ModelPickerRow::badgeSymbol() const { return routeSymbol(shownRoute()); }

QString ModelPickerRow::metaText() const {
  return QString::fromStdString(ModelPickerRules::metaText(model));
}

QString ModelPickerRow::toolTip() const {
  // Names and vendors come from the catalogue: they show as their characters, never as markup.
  return plainTextToolTip(
      QString::fromStdString(ModelPickerRules::rowTooltip(model, shownRoute())));
}

QString ModelPickerRow::starToolTip() const {
  return isFavorite ? "Remove from favorites" : "Add to favorites";
}

// Unlike shownRoute, this leaves selectedModel out, so what a click hands on depends on the model
// and the filter alone.
std::optional<runtime::RouteOption> ModelPickerRow::routeToSelect() const {
  return ModelPickerRules::routeToSelect(model, filterKind);
}

QRect ModelPickerRow::starRect(int width) {
  // The star touches the right edge and is centred in height: in a row 300 wide it starts at x 272
  // and y 5.
  return {width - kStarWidth, (kHeight - kStarHeight) / 2, kStarWidth, kStarHeight};
}

// Expects the painter's origin at the row's top left corner. It leaves its pen, brush, font and
// antialiasing set, so the caller has to save and restore around it.
void ModelPickerRow::paint(QPainter& painter, int width, const QWidget& widget, Look look) const {
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& colors = widget.palette();
  const bool selected = isSelected;
  const QColor accent = colors.color(QPalette::Highlight);
  // Selection wins over the highlight: a row that is both gets the accent fill, and the text
  // colours below follow the selection alone.
  if (selected || look.isHighlighted) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(selected ? accent : Tokens::Chrome::hoverFill(colors));
    painter.drawRoundedRect(QRectF(0, 0, width, kHeight), 8, 8);
  }

  const QRect star = starRect(width);
  const QString tag = QString::fromStdString(shownRoute().shortTag());
  const QRect badge = badgeRect(tag, star.left());
  const QColor badgeForeground =
      selected ? Tokens::Chrome::onAccent(colors) : Tokens::Transcript::secondaryText(colors);
  painter.setPen(Qt::NoPen);
  painter.setBrush(selected ? Tokens::withOpacity(Tokens::Chrome::onAccent(colors), 0.18)
                            : Tokens::withOpacity(Tokens::Transcript::quaternaryText(colors), 0.5));
  painter.drawRoundedRect(QRectF(badge), 4, 4);
  symbolIcon(badgeSymbol(), badgeForeground, kBadgeSymbolSize)
      .paint(&painter, QRect(badge.left() + 6, badge.top() + (kBadgeHeight - kBadgeSymbolSize) / 2,
                             kBadgeSymbolSize, kBadgeSymbolSize));
  painter.setPen(badgeForeground);
  painter.setFont(chromeFont(10, QFont::DemiBold));
  painter.drawText(badge.adjusted(6 + kBadgeSymbolSize + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   tag);

  // With the badge at 211 the text ends at 197. In a selected row the checkmark starts at 186 and
  // the end moves to 176, which leaves 166 for text starting at x 10.
  int textRight = badge.left() - kSpacing - 8;
  if (selected) {
    symbolIcon(Symbol::checkmark, Tokens::Chrome::onAccent(colors), 11)
        .paint(&painter, QRect(textRight - 11, (kHeight - 11) / 2, 11, 11));
    textRight -= 11 + 10;
  }
  const QFont nameFont = chromeFont(12, QFont::Medium);
  const QFont metaFont = chromeFont(11, QFont::Normal);
  const int nameHeight = QFontMetrics(nameFont).height();
  const int metaHeight = QFontMetrics(metaFont).height();
  // Both lines and the gap of 2 are centred as one block: heights of 15 and 13 give a top of 6 and
  // a meta line at 23.
  const int top = (kHeight - nameHeight - 2 - metaHeight) / 2;
  const int textWidth = std::max(0, textRight - 10);
  painter.setFont(nameFont);
  painter.setPen(selected ? Tokens::Chrome::onAccent(colors) : Tokens::Transcript::primaryText(colors));
  // Cut in the middle, so the start and the end of a long name both stay readable; the meta line
  // loses its end instead.
  painter.drawText(QRect(10, top, textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(nameFont).elidedText(QString::fromStdString(model.label),
                                                     Qt::ElideMiddle, textWidth));
  painter.setFont(metaFont);
  painter.setPen(selected ? Tokens::withOpacity(Tokens::Chrome::onAccent(colors), 0.76)
                          : Tokens::Transcript::secondaryText(colors));
  painter.drawText(QRect(10, top + nameHeight + 2, textWidth, metaHeight),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(metaFont).elidedText(metaText(), Qt::ElideRight, textWidth));

  paintStar(painter, star, widget, isFavorite, selected, look);
}

}  // namespace brivel::app
