#include "app/sidebar/account_footer.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

#include "app/platform/symbol_icon.hpp"
#include "app/platform/tokens.hpp"

namespace brivel::app {

namespace {

constexpr int kGearFrame = 22;
constexpr int kGearSize = 14;

}  // namespace

AccountFooter::AccountFooter(std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 4, 10, 4);
  row->setSpacing(8);
  settings_ = new QToolButton(this);
  settings_->setAutoRaise(true);
  settings_->setFixedSize(kGearFrame, kGearFrame);
  settings_->setIconSize(QSize(kGearSize, kGearSize));
  settings_->setToolTip(tr("Settings"));
  settings_->setAccessibleName(tr("Settings"));
  connect(settings_, &QToolButton::clicked, this, [openSettings = std::move(openSettings)] {
    if (openSettings) openSettings();
  });
  row->addWidget(settings_);
  row->addStretch(1);
  refreshIcon();
}

void AccountFooter::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) refreshIcon();
  QWidget::changeEvent(event);
}

void AccountFooter::refreshIcon() {
  settings_->setIcon(
      symbolIcon(Symbol::gear, Tokens::Transcript::secondaryText(palette()), kGearSize));
}

}  // namespace brivel::app
