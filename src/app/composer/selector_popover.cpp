#include "app/composer/selector_popover.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/composer/popover_panel.hpp"
#include "app/platform/symbol_icon.hpp"
#include "app/platform/tokens.hpp"
#include "app/windows/label_style.hpp"

namespace brivel::app {
namespace {

constexpr int kPopoverPadding = 9;
constexpr int kRowIconSize = 12;
constexpr int kRowIconFrame = 14;

class SelectorRow : public QAbstractButton {
 public:
  SelectorRow(SelectorItem item, QWidget* parent) : QAbstractButton(parent), item_(std::move(item)) {
    setText(item_.title);
    setToolTip({});
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
      if (item_.action) item_.action();
    });
  }

  [[nodiscard]] QSize sizeHint() const override {
    const int titleHeight = QFontMetrics(chromeFont(12, QFont::Normal)).height();
    if (!item_.subtitle) return {100, std::max(28, titleHeight)};
    const int subtitleHeight = QFontMetrics(chromeFont(9, QFont::Normal)).height();
    return {100, std::max(28, 6 + titleHeight + 1 + subtitleHeight + 6)};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont titleFont = chromeFont(12, QFont::Normal);
    const QFont subtitleFont = chromeFont(9, QFont::Normal);
    const int titleHeight = QFontMetrics(titleFont).height();
    const int subtitleHeight = QFontMetrics(subtitleFont).height();
    const int block = item_.subtitle ? titleHeight + 1 + subtitleHeight : titleHeight;
    int y = (height() - block) / 2;
    int left = 10;
    if (item_.symbol) {
      symbolIcon(*item_.symbol, Tokens::Transcript::secondaryText(palette()), kRowIconSize)
          .paint(&painter, QRect(left, (height() - kRowIconSize) / 2, kRowIconSize, kRowIconSize));
      left += kRowIconFrame + 8;
    }
    const QRect text(left, 0, width() - left - 10 - (item_.isSelected ? 21 : 0), height());
    painter.setFont(titleFont);
    painter.setPen(Tokens::Transcript::primaryText(palette()));
    painter.drawText(QRect(text.left(), y, text.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter, item_.title);
    if (item_.subtitle) {
      y += titleHeight + 1;
      painter.setFont(subtitleFont);
      painter.setPen(Tokens::Transcript::tertiaryText(palette()));
      painter.drawText(QRect(text.left(), y, text.width(), subtitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       *item_.subtitle);
    }
    if (item_.isSelected) {
      symbolIcon(Symbol::checkmark, Tokens::Transcript::secondaryText(palette()), 11)
          .paint(&painter, QRect(width() - 10 - 11, (height() - 11) / 2, 11, 11));
    }
  }

 private:
  SelectorItem item_;
};

}  // namespace

SelectorPopover::SelectorPopover(int contentWidth, std::vector<SelectorItem> items, QWidget* parent,
                                 const std::optional<QString>& title)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
  setAttribute(Qt::WA_NoMouseReplay);
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kPopoverPadding, kPopoverPadding, kPopoverPadding, kPopoverPadding);
  layout->setSpacing(4);
  if (title) {
    auto* heading = new QLabel(*title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(chromeFont(10, QFont::DemiBold));
    heading->setContentsMargins(4, 0, 4, 2);
    setTextColor(heading, Tokens::Transcript::secondaryText(palette()));
    layout->addWidget(heading);
  }
  for (auto& item : items) {
    auto* row = new SelectorRow(std::move(item), this);
    row->setFixedWidth(contentWidth);
    layout->addWidget(row);
  }
  adjustSize();
}

void SelectorPopover::popUp(QWidget* anchor) {
  popUpAtAnchor(*this, *anchor);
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

void SelectorPopover::paintEvent(QPaintEvent*) {
  paintPopoverPanel(*this);
}

}  // namespace brivel::app
