#include "app/windows/session_start_failure_view.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "app/platform/symbol_icon.hpp"
#include "app/platform/tokens.hpp"
#include "app/windows/label_style.hpp"

namespace brivel::app {
namespace {

constexpr int kMaxTextWidth = 460;
constexpr int kIconSize = 22;

}  // namespace

SessionStartFailureView::SessionStartFailureView(const QString& message,
                                                 std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent), message_(new QLabel(this)), retry_(new QPushButton(tr("Retry"), this)) {
  auto* column = new QVBoxLayout(this);
  column->setSpacing(10);
  column->addStretch(1);
  auto* icon = new QLabel(this);
  icon->setPixmap(symbolIcon(Symbol::warning, Tokens::Chrome::error(palette()), kIconSize)
                      .pixmap(kIconSize, kIconSize));
  column->addWidget(icon, 0, Qt::AlignHCenter);
  auto* title = new QLabel(tr("The agent could not start"), this);
  title->setTextFormat(Qt::PlainText);
  title->setFont(chromeFont(13, QFont::DemiBold));
  column->addWidget(title, 0, Qt::AlignHCenter);
  message_->setTextFormat(Qt::PlainText);
  message_->setText(message);
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignHCenter);
  message_->setMaximumWidth(kMaxTextWidth);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  message_->setFont(chromeFont(12, QFont::Normal));
  setTextColor(message_, Tokens::Transcript::secondaryText(palette()));
  column->addWidget(message_, 0, Qt::AlignHCenter);
  column->addSpacing(4);
  column->addWidget(retry_, 0, Qt::AlignHCenter);
  column->addStretch(1);
  connect(retry_, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] { onRetry(); });
}

}  // namespace brivel::app
