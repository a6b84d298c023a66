/*
 * Draws the strip above the detail area and turns banner state, readiness and a window target into
 * what its trailing group shows. State comes in through setState, which picks the warning button
 * or the spinner and updates or hides the popover. Clicks go the other way, using the state and
 * target stored by the latest setState. Icons are drawn from the palette, so a palette change
 * redraws those already made.
 */
#include "app/windows/main_window_header_bar.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <QToolButton>

#include "app/platform/keyboard_focus.hpp"
#include "app/platform/plain_text_tool_tip.hpp"
#include "app/platform/symbol_icon.hpp"
#include "app/platform/tokens.hpp"
#include "app/windows/connection_diagnostics_popover.hpp"
#include "app/windows/spinner.hpp"

namespace brivel::app {

MainWindowHeaderBar::MainWindowHeaderBar(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kTitlebarAccessoryHeight);

  accessory_ = new QWidget(this);
  accessory_->setObjectName("main-window-accessory");
  auto* items = new QHBoxLayout(accessory_);
  items->setContentsMargins(0, 0, 0, 0);
  items->setSpacing(8);
  // The group has a fixed width, and this stretch pushes its items to the trailing edge.
  items->addStretch(1);

  warningButton_ = new QToolButton(accessory_);
  warningButton_->setAutoRaise(true);
  warningButton_->setIconSize(QSize(16, 16));
  items->addWidget(warningButton_);
  QObject::connect(warningButton_, &QToolButton::clicked, this, [this] { togglePopover(); });

  spinner_ = new Spinner(18, accessory_);
  spinner_->setToolTip(tr("Loading"));
  items->addWidget(spinner_);

  openWindowButton_ = new QToolButton(accessory_);
  openWindowButton_->setAutoRaise(true);
  openWindowButton_->setIconSize(QSize(16, 16));
  openWindowButton_->setToolTip(tr("Open in new window"));
  openWindowButton_->setAccessibleName(tr("Open in new window"));
  items->addWidget(openWindowButton_);
  QObject::connect(openWindowButton_, &QToolButton::clicked, this, [this] {
    // target_ is read at the click, so the callback gets the target of the latest setState.
    if (onOpenWindow_) onOpenWindow_(target_);
  });

  auto* bar = new QHBoxLayout(this);
  bar->setContentsMargins(0, 0, 6, 0);
  bar->addStretch(1);
  bar->addWidget(accessory_);

  applyIcons();
  // Comes last because setState touches every child made above; it gives the bar a consistent look
  // before the owner's first call.
  setState(std::nullopt, false, OpenWindowTarget::mainWindow());
}

void MainWindowHeaderBar::setState(const std::optional<ConnectionBannerState>& state, bool ready,
                                   const OpenWindowTarget& target) {
  state_ = state;
  target_ = target;
  status_ = titlebarAccessoryStatus(state.has_value(), ready);
  // The width comes from the same two inputs as the status, so the two change together.
  accessory_->setFixedSize(titlebarAccessoryWidth(state.has_value(), ready),
                           kTitlebarAccessoryHeight);
  const bool showsWarning = status_ == TitlebarAccessoryStatus::warning;
  // Drawn when it first shows: most windows start, and stay, without a problem to show.
  if (showsWarning && warningButton_->icon().isNull()) applyWarningIcon();
  warningButton_->setVisible(showsWarning);
  spinner_->setVisible(status_ == TitlebarAccessoryStatus::loading);
  if (state) {
    // The message is data: shown as plain text, never read as markup.
    warningButton_->setToolTip(plainTextToolTip(QString::fromStdString(state->message)));
    warningButton_->setAccessibleName(QString::fromStdString(state->message));
    // Refilled even while hidden, because togglePopover sets the content only when it creates the
    // popover.
    if (popover_ != nullptr) popover_->setContent(state->message, state->details);
  } else if (isPopoverPresented()) {
    popover_->hide();
  }
}

bool MainWindowHeaderBar::isPopoverPresented() const {
  return popover_ != nullptr && popover_->isVisible();
}

void MainWindowHeaderBar::togglePopover() {
  if (isPopoverPresented()) {
    popover_->hide();
    return;
  }
  // Without a banner state there is nothing to describe, so nothing opens.
  if (!state_) return;
  if (popover_ == nullptr) {
    // Made at the first opening: most windows never show it. Later states refill it.
    popover_ = new ConnectionDiagnosticsPopover(this);
    popover_->setContent(state_->message, state_->details);
  }
  // Must come before the placing below, which uses the popover's width to centre it.
  popover_->adjustSize();
  // Below the button, centred on it, kept inside the button's screen.
  const QPoint below =
      warningButton_->mapToGlobal(QPoint(warningButton_->width() / 2, warningButton_->height()));
  QRect frame(QPoint(below.x() - popover_->width() / 2, below.y() + 4), popover_->size());
  if (const QScreen* screen = warningButton_->screen()) {
    const QRect area = screen->availableGeometry();
    // On a screen spanning 0 to 1919, a popover 300 wide may start at 1620 at most, so a left edge
    // of 1700 moves to 1620. The inner max keeps the bounds in order when the popover is wider
    // than the screen, as std::clamp requires.
    frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)));
  }
  popover_->move(frame.topLeft());
  popover_->show();
}

void MainWindowHeaderBar::applyIcons() {
  openWindowButton_->setIcon(
      symbolIcon(Symbol::openWindow, Tokens::Transcript::secondaryText(palette()), 16));
  markToolButtonFocus(*openWindowButton_, palette());
  // A null icon means no warning was shown yet; skipping it keeps the drawing put off until
  // setState needs it.
  if (!warningButton_->icon().isNull()) applyWarningIcon();
}

void MainWindowHeaderBar::applyWarningIcon() {
  warningButton_->setIcon(
      symbolIcon(Symbol::warning, Tokens::Transcript::secondaryText(palette()), 16));
  markToolButtonFocus(*warningButton_, palette());
}

void MainWindowHeaderBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Tokens::Chrome::windowBackground(palette()));
  // Painted after the background so that it stays visible, on the bottom row: y = 37 in a bar 38
  // pixels high.
  painter.fillRect(QRect(0, height() - 1, width(), 1), Tokens::Chrome::divider(palette()));
}

void MainWindowHeaderBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The icons are pictures in the old palette's colours and would keep them; paintEvent reads the
  // palette on each painting.
  if (event->type() == QEvent::PaletteChange) applyIcons();
}

}  // namespace brivel::app
