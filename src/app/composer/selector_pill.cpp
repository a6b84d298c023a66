#include "app/composer/selector_pill.hpp"

#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

#include "app/platform/keyboard_focus.hpp"
#include "app/platform/tokens.hpp"
#include "app/windows/label_style.hpp"

namespace brivel::app {
namespace {

constexpr int kPillHeight = 22;
constexpr int kPillPadding = 8;
constexpr int kPillSpacing = 4;
constexpr int kPillIconSize = 11;
constexpr int kPillChevronSize = 8;

}  // namespace

SelectorPill::SelectorPill(std::optional<Symbol> symbol, QWidget* parent) : QAbstractButton(parent), symbol_(symbol) {
  setFont(chromeFont(12, QFont::Normal));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
}

void SelectorPill::setValue(const QString& text, bool active) {
  setText(text);
  active_ = active;
  updateGeometry();
  update();
}

void SelectorPill::setSymbol(std::optional<Symbol> symbol) {
  if (symbol == symbol_) return;
  symbol_ = symbol;
  updateGeometry();
  update();
}

int SelectorPill::chromeWidth() const {
  const int icon = symbol_ ? kPillIconSize + kPillSpacing : 0;
  return 2 * kPillPadding + icon + kPillSpacing + kPillChevronSize;
}

QSize SelectorPill::sizeHint() const {
  return {chromeWidth() + fontMetrics().horizontalAdvance(text()), kPillHeight};
}

QSize SelectorPill::minimumSizeHint() const { return sizeHint(); }

void SelectorPill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor accent = palette().color(QPalette::Highlight);
  const QColor foreground =
      active_ ? Tokens::Chrome::accentText(palette()) : Tokens::Transcript::secondaryText(palette());
  if (active_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Tokens::withOpacity(accent, Tokens::kAccentTint));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
  }
  if (hasFocus()) paintFocusRing(painter, QRectF(rect()), 6, palette());
  int x = kPillPadding;
  const int middle = height() / 2;
  if (symbol_) {
    symbolIcon(*symbol_, foreground, kPillIconSize).paint(&painter, QRect(x, middle - kPillIconSize / 2, kPillIconSize, kPillIconSize));
    x += kPillIconSize + kPillSpacing;
  }
  painter.setPen(foreground);
  // A pill given less than its width (see minimumSizeHint) shortens its value, never clips it.
  // (Only then: elidedText may shorten a text given exactly its own advance.)
  const int fullWidth = fontMetrics().horizontalAdvance(text());
  const int textWidth = std::min(fullWidth, std::max(0, width() - chromeWidth()));
  const QString shown = textWidth < fullWidth
                            ? fontMetrics().elidedText(text(), Qt::ElideRight, textWidth)
                            : text();
  painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
  x += textWidth + kPillSpacing;
  symbolIcon(Symbol::chevronDown, Tokens::withOpacity(foreground, 0.6), kPillChevronSize)
      .paint(&painter, QRect(x, middle - kPillChevronSize / 2, kPillChevronSize, kPillChevronSize));
}

void SelectorPill::keyPressEvent(QKeyEvent* event) {
  if (!clickOnActivationKey(*this, *event)) QAbstractButton::keyPressEvent(event);
}

}  // namespace brivel::app
