/*
 * Builds a column of icon, title, failure message and retry button, held at mid-height by a
 * stretch at each end. The constructor sets everything up; after that the view itself changes only
 * the colours of the icon and the message, when the palette does. A click on the button goes
 * straight to the function the constructor was given.
 */
#include "app/windows/session_start_failure_view.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "app/platform/symbol_icon.hpp"
#include "app/platform/tokens.hpp"
#include "app/windows/label_style.hpp"

namespace brivel::app {
namespace {

// Applied as a fixed width, so a short message takes all of it too and is centred inside by its
// own alignment.
constexpr int kMaxTextWidth = 460;
constexpr int kFailureIconSize = 22;

}  // namespace

SessionStartFailureView::SessionStartFailureView(const QString& message,
                                                 std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent),
      icon_(new QLabel(this)),
      message_(new QLabel(this)),
      retry_(new QPushButton(tr("Retry"), this)) {
  auto* column = new QVBoxLayout(this);
  column->setSpacing(10);
  column->addStretch(1);
  column->addWidget(icon_, 0, Qt::AlignHCenter);
  auto* title = new QLabel(tr("The agent could not start"), this);
  title->setTextFormat(Qt::PlainText);
  title->setFont(chromeFont(13, QFont::DemiBold));
  column->addWidget(title, 0, Qt::AlignHCenter);
  message_->setTextFormat(Qt::PlainText);
  message_->setText(message);
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignHCenter);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  message_->setFont(chromeFont(12, QFont::Normal));
  // Centred by stretches, not by an alignment flag: an aligned label gets one line's height
  // whatever its text wraps to.
  auto* centred = new QHBoxLayout;
  centred->addStretch(1);
  message_->setFixedWidth(kMaxTextWidth);
  centred->addWidget(message_);
  centred->addStretch(1);
  column->addLayout(centred);
  column->addSpacing(4);
  column->addWidget(retry_, 0, Qt::AlignHCenter);
  column->addStretch(1);
  applyColors();
  // The lambda owns the function and calls it without testing it, so the caller must pass one that
  // is not empty.
  connect(retry_, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] { onRetry(); });
}

void SessionStartFailureView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) applyColors();
}

void SessionStartFailureView::applyColors() {
  // The pixmap is made with its colour in it, so a new palette needs a new pixmap.
  icon_->setPixmap(symbolIcon(Symbol::warning, Tokens::Chrome::error(palette()), kFailureIconSize)
                       .pixmap(kFailureIconSize, kFailureIconSize));
  setTextColor(message_, Tokens::Transcript::secondaryText(palette()));
}

}  // namespace brivel::app
