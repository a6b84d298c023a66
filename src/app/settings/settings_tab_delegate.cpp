/*
 * Paints each tab in layers: the selection fill, then the focus ring, then the name, elided to
 * fit. The base class's paint is not called, so what a tab shows comes from here alone. Colours
 * come from the option's palette at every paint.
 */
#include "app/settings/settings_tab_delegate.hpp"

#include <QPainter>
#include <QRectF>

#include "app/platform/keyboard_focus.hpp"
#include "app/platform/tokens.hpp"

namespace brivel::app {

namespace {

constexpr double kTabCornerRadius = 6;
constexpr double kTabGap = 1;
constexpr int kTabTextInset = 10;
constexpr double kRingInset = 2;

}  // namespace

SettingsTabDelegate::SettingsTabDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void SettingsTabDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  // The view's painter is shared between items, so its pen, brush and font are put back at the
  // end.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const auto& palette = option.palette;
  const bool isSelected = (option.state & QStyle::State_Selected) != 0;
  // A 32-pixel row gets a fill 30 high, which leaves two pixels between neighbouring tabs.
  const QRectF fill = QRectF(option.rect).adjusted(0, kTabGap, 0, -kTabGap);
  if (isSelected) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(palette.color(QPalette::Highlight));
    painter->drawRoundedRect(fill, kTabCornerRadius, kTabCornerRadius);
  }
  if ((option.state & QStyle::State_HasFocus) != 0) {
    // On the selected tab the ring takes the colour drawn over the selection, inside the fill
    // with the fill on both sides: the list's light field is as light as the ring.
    if (isSelected) {
      paintFocusRing(*painter, fill.adjusted(kRingInset, kRingInset, -kRingInset, -kRingInset),
                     kTabCornerRadius - kRingInset, Tokens::Chrome::onAccent(palette));
    } else {
      paintFocusRing(*painter, fill, kTabCornerRadius, palette);
    }
  }
  painter->setFont(option.font);
  painter->setPen(isSelected ? Tokens::Chrome::onAccent(palette) : palette.color(QPalette::Text));
  const QRect text = option.rect.adjusted(kTabTextInset, 0, -kTabTextInset, 0);
  // Elided to the width of the same inset rectangle it is drawn in.
  painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                  Qt::ElideRight, text.width()));
  painter->restore();
}

}  // namespace brivel::app
