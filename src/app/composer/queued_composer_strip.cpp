/*
 * Builds one row of widgets per waiting message inside an inner panel, and paints a card behind
 * them with rounded top corners and a square foot. Rows are made in setMessages alone, which
 * empties the panel, refills it and keeps a copy of the messages. A palette change goes through it
 * again with that copy, because labels and icons take their colours when a row is built. The
 * dividers and the card read the palette at each paint instead.
 */
#include "app/composer/queued_composer_strip.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/platform/symbol_icon.hpp"
#include "app/platform/tokens.hpp"
#include "app/windows/elided_label.hpp"
#include "app/windows/label_style.hpp"
#include "app/windows/spinner.hpp"

namespace brivel::app {
namespace {

constexpr qreal kTopCornerRadius = 10;

// A hairline between rows, in the divider colour at 40%.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), Tokens::withOpacity(Tokens::Chrome::divider(palette()), 0.4));
  }
};

// Every widget made here descends from the row, so deleting the row frees them all.
QWidget* makeRow(const QueuedComposerStripMessage& message, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(10, 7, 10, 7);
  layout->setSpacing(8);
  const auto secondary = Tokens::Transcript::secondaryText(row->palette());

  auto* icon = new QLabel(row);
  icon->setFixedWidth(16);
  icon->setPixmap(symbolIcon(Symbol::bubble, secondary, 12).pixmap(12, 12));
  icon->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon);

  auto* preview = new ElidedLabel(Qt::ElideRight, row);
  preview->setFont(chromeFont(12, QFont::Normal));
  setTextColor(preview, secondary);
  // One line: inner line breaks show as spaces.
  preview->setFullText(QString::fromStdString(queuedPreviewText(message)).replace('\n', ' '));
  preview->setObjectName("queuedPreview");
  // The stretch gives the preview the spare width, so it elides while the status keeps its own
  // size.
  layout->addWidget(preview, 1);
  layout->addSpacing(8);

  auto* status = new QWidget(row);
  auto* statusLayout = new QHBoxLayout(status);
  statusLayout->setContentsMargins(0, 0, 0, 0);
  statusLayout->setSpacing(4);
  statusLayout->addWidget(new Spinner(10, status));
  auto* queued = new QLabel("Queued", status);
  queued->setTextFormat(Qt::PlainText);
  queued->setFont(chromeFont(11, QFont::Medium));
  setTextColor(queued, secondary);
  statusLayout->addWidget(queued);
  status->setToolTip("Waiting for the agent to pick up this follow-up");
  status->setObjectName("queuedStatus");
  layout->addWidget(status);
  return row;
}

}  // namespace

QueuedComposerStrip::QueuedComposerStrip(QWidget* parent) : QWidget(parent), panel_(new QWidget(this)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(kOuterInset, 0, kOuterInset, 0);
  outer->addWidget(panel_);
  auto* rows = new QVBoxLayout(panel_);
  // One pixel stays free at the left, top and right, so rows and dividers don't cover the border
  // painted behind them.
  rows->setContentsMargins(1, 1, 1, 0);
  rows->setSpacing(0);
  setVisible(false);
}

void QueuedComposerStrip::setMessages(const std::vector<QueuedComposerStripMessage>& messages) {
  auto* layout = panel_->layout();
  // takeAt gives up the layout item but leaves its widget alive, so both are deleted, the widget
  // first because it is reached through the item.
  while (auto* child = layout->takeAt(0)) {
    delete child->widget();
    delete child;
  }
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // Shown at once: a child added to a visible panel would otherwise show only later, and
    // the size asked for now would leave it out.
    if (i > 0) {
      auto* divider = new Divider(panel_);
      layout->addWidget(divider);
      divider->show();
    }
    auto* row = makeRow(messages[i], panel_);
    layout->addWidget(row);
    row->show();
  }
  messages_ = messages;
  rowCount_ = static_cast<int>(messages.size());
  setVisible(rowCount_ > 0);
  updateGeometry();
}

void QueuedComposerStrip::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::PaletteChange || messages_.empty()) return;
  // Later, not here: a palette change is still being sent to the rows this would delete.
  QMetaObject::invokeMethod(
      this, [this] { setMessages(std::vector(messages_)); }, Qt::QueuedConnection);
}

void QueuedComposerStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the one-pixel border on whole pixels: with the panel at x = 12, the
  // left line is centred on 12.5 and fills 12 to 13.
  const QRectF box = QRectF(panel_->geometry()).adjusted(0.5, 0.5, -0.5, 0);
  QPainterPath shape;
  shape.moveTo(box.left(), box.bottom());
  shape.lineTo(box.left(), box.top() + kTopCornerRadius);
  shape.quadTo(box.topLeft(), {box.left() + kTopCornerRadius, box.top()});
  shape.lineTo(box.right() - kTopCornerRadius, box.top());
  shape.quadTo(box.topRight(), {box.right(), box.top() + kTopCornerRadius});
  shape.lineTo(box.right(), box.bottom());
  shape.closeSubpath();
  painter.fillPath(shape, Tokens::withOpacity(Tokens::Chrome::controlBackground(palette()), 0.72));
  painter.strokePath(shape, QPen(Tokens::Chrome::panelBorder(palette()), 1));
}

}  // namespace brivel::app
