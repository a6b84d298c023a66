#include "app/settings/command_row.hpp"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

#include "app/platform/symbol_icon.hpp"
#include "app/platform/tokens.hpp"
#include "app/settings/settings_style.hpp"
#include "app/windows/elided_label.hpp"

namespace brivel::app {
namespace {

constexpr int kCopiedMilliseconds = 1500;
constexpr int kCopyButtonSize = 22;

}  // namespace

CommandRow::CommandRow(const QString& command, QWidget* parent)
    : QWidget(parent), command_(command) {
  setObjectName("commandRow");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 9, 12, 9);
  row->setSpacing(8);
  auto* text = new ElidedLabel(Qt::ElideRight, this);
  text->setObjectName("command");
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(kCalloutPixelSize);
  text->setFont(mono);
  text->setFullText(command_);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addWidget(text, 1);
  copyButton_ = new QToolButton(this);
  copyButton_->setObjectName("copyButton");
  copyButton_->setAutoRaise(true);
  copyButton_->setFixedSize(kCopyButtonSize, kCopyButtonSize);
  connect(copyButton_, &QToolButton::clicked, this, [this] { copy(); });
  row->addWidget(copyButton_);
  setCopied(false);
}

void CommandRow::copy() {
  // setText replaces every format on the clipboard, so only the command is left on it.
  QGuiApplication::clipboard()->setText(command_);
  setCopied(true);
  // Each press starts its own wait; the earliest to end resets the button. The row is the
  // timer's context, so a wait that ends after the row is gone does nothing.
  QTimer::singleShot(kCopiedMilliseconds, this, [this] { setCopied(false); });
}

void CommandRow::setCopied(bool isCopied) {
  isCopied_ = isCopied;
  const auto color = isCopied ? Tokens::systemGreen(palette())
                              : Tokens::Transcript::secondaryText(palette());
  copyButton_->setIcon(symbolIcon(isCopied ? Symbol::checkmark : Symbol::copy, color, 14));
  copyButton_->setToolTip(isCopied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
}

void CommandRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 64));
  painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

}  // namespace brivel::app
