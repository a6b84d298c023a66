#include "app/composer/selector_popover.hpp"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/composer/popover_panel.hpp"
#include "app/platform/keyboard_focus.hpp"
#include "app/platform/symbol_icon.hpp"
#include "app/platform/tokens.hpp"
#include "app/windows/label_style.hpp"

namespace brivel::app {
namespace {

constexpr int kSelectorPadding = 9;
constexpr int kRowIconSize = 12;
constexpr int kRowIconFrame = 14;
constexpr int kTextLeftPadding = 10;
constexpr int kTextRightPadding = 10;
constexpr int kCheckmarkFrame = 21;

class SelectorRow : public QAbstractButton {
 public:
  SelectorRow(SelectorItem item, QWidget* parent) : QAbstractButton(parent), item_(std::move(item)) {
    setText(item_.title);
    setToolTip({});
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(item_.title);
    if (item_.subtitle) setAccessibleDescription(*item_.subtitle);
    connect(this, &QAbstractButton::clicked, this, [this] {
      if (item_.action) item_.action();
    });
  }

  [[nodiscard]] bool isSelected() const { return item_.isSelected; }

  [[nodiscard]] QSize sizeHint() const override {
    const QFontMetrics title(chromeFont(12, QFont::Normal));
    const int titleHeight = title.height();
    // As wide as its longest line, so no line is cut (the popover's width is a minimum).
    const int chrome = textLeft() + kTextRightPadding + (item_.isSelected ? kCheckmarkFrame : 0);
    int textWidth = title.horizontalAdvance(item_.title);
    if (!item_.subtitle) return {chrome + textWidth, std::max(28, titleHeight)};
    const QFontMetrics subtitle(chromeFont(9, QFont::Normal));
    textWidth = std::max(textWidth, subtitle.horizontalAdvance(*item_.subtitle));
    return {chrome + textWidth, std::max(28, 6 + titleHeight + 1 + subtitle.height() + 6)};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hasFocus()) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(Tokens::Chrome::hoverFill(palette()));
      painter.drawRoundedRect(QRectF(rect()), 6, 6);
      paintFocusRing(painter, QRectF(rect()), 6, palette());
    }
    const QFont titleFont = chromeFont(12, QFont::Normal);
    const QFont subtitleFont = chromeFont(9, QFont::Normal);
    const int titleHeight = QFontMetrics(titleFont).height();
    const int subtitleHeight = QFontMetrics(subtitleFont).height();
    const int block = item_.subtitle ? titleHeight + 1 + subtitleHeight : titleHeight;
    int y = (height() - block) / 2;
    if (item_.symbol) {
      symbolIcon(*item_.symbol, Tokens::Transcript::secondaryText(palette()), kRowIconSize)
          .paint(&painter, QRect(kTextLeftPadding, (height() - kRowIconSize) / 2, kRowIconSize,
                                 kRowIconSize));
    }
    const int left = textLeft();
    const QRect text(left, 0,
                     width() - left - kTextRightPadding - (item_.isSelected ? kCheckmarkFrame : 0),
                     height());
    painter.setFont(titleFont);
    painter.setPen(Tokens::Transcript::primaryText(palette()));
    painter.drawText(QRect(text.left(), y, text.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(item_.title, Qt::ElideRight, text.width()));
    if (item_.subtitle) {
      y += titleHeight + 1;
      painter.setFont(subtitleFont);
      painter.setPen(Tokens::Transcript::tertiaryText(palette()));
      painter.drawText(QRect(text.left(), y, text.width(), subtitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       painter.fontMetrics().elidedText(*item_.subtitle, Qt::ElideRight, text.width()));
    }
    if (item_.isSelected) {
      symbolIcon(Symbol::checkmark, Tokens::Transcript::secondaryText(palette()), 11)
          .paint(&painter, QRect(width() - kTextRightPadding - 11, (height() - 11) / 2, 11, 11));
    }
  }

  void keyPressEvent(QKeyEvent* event) override {
    if (isActivationKey(*event)) {
      click();
      return;
    }
    // The rows are a column: the arrows walk it as Tab and Shift+Tab do.
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
      focusNextPrevChild(event->key() == Qt::Key_Down);
      return;
    }
    QAbstractButton::keyPressEvent(event);
  }

 private:
  [[nodiscard]] int textLeft() const {
    return item_.symbol ? kTextLeftPadding + kRowIconFrame + 8 : kTextLeftPadding;
  }

  SelectorItem item_;
};

}  // namespace

SelectorPopover::SelectorPopover(int contentWidth, std::vector<SelectorItem> items, QWidget* parent,
                                 const std::optional<QString>& title)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
  setAttribute(Qt::WA_NoMouseReplay);
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kSelectorPadding, kSelectorPadding, kSelectorPadding,
                             kSelectorPadding);
  layout->setSpacing(4);
  if (title) {
    auto* heading = new QLabel(*title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(chromeFont(10, QFont::DemiBold));
    heading->setContentsMargins(4, 0, 4, 2);
    setTextColor(heading, Tokens::Transcript::secondaryText(palette()));
    layout->addWidget(heading);
  }
  std::vector<SelectorRow*> rows;
  int width = contentWidth;
  for (auto& item : items) {
    rows.push_back(new SelectorRow(std::move(item), this));
    width = std::max(width, rows.back()->sizeHint().width());
  }
  for (auto* row : rows) {
    row->setFixedWidth(width);
    layout->addWidget(row);
  }
  adjustSize();
}

void SelectorPopover::popUp(QWidget* anchor) {
  anchor_ = anchor;
  popUpAtAnchor(*this, *anchor);
  // The keyboard starts on the value in force, as a menu opens on its checked item.
  auto rows = findChildren<SelectorRow*>(Qt::FindDirectChildrenOnly);
  if (rows.isEmpty()) return;
  auto* start = rows.front();
  for (auto* row : rows) {
    if (row->isSelected()) start = row;
  }
  start->setFocus(Qt::PopupFocusReason);
}

std::vector<QAbstractButton*> SelectorPopover::rows() const {
  std::vector<QAbstractButton*> rows;
  for (auto* row : findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) rows.push_back(row);
  return rows;
}

void SelectorPopover::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  if (onHidden_) onHidden_();
}

void SelectorPopover::mousePressEvent(QMouseEvent* event) {
  if (rect().contains(event->position().toPoint())) return QFrame::mousePressEvent(event);
  closeForPressOutside(*this, anchor_, *event);
}

void SelectorPopover::paintEvent(QPaintEvent*) {
  paintPopoverPanel(*this);
}

}  // namespace brivel::app
