/*
 * Shows pending attachments as rounded square thumbnails with a round remove button in the top
 * right corner. setItems rebuilds the whole strip from the list it is given, sizes it and shows or
 * hides the row. A press only passes the item's id to onRemove_; the thumbnail stays until
 * setItems is called again.
 */
#include "app/composer/attachment_preview_row.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "app/platform/plain_text_tool_tip.hpp"
#include "app/platform/tokens.hpp"

namespace brivel::app {
namespace {

constexpr int kThumbnailSpacing = 8;
constexpr int kThumbnailRadius = 8;
constexpr int kRemoveSize = 18;

// A thumbnail filling its square, cut at both ends of its longer side.
class Thumbnail : public QWidget {
 public:
  Thumbnail(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {
    setFixedSize(AttachmentPreviewRow::kThumbnailSize, AttachmentPreviewRow::kThumbnailSize);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    // The inset is half the 0.5 pen's width, so the outline stays inside the widget instead of
    // being cut at its edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), kThumbnailRadius, kThumbnailRadius);
    if (!image_.isNull()) {
      painter.save();
      painter.setClipPath(shape);
      // A 200 by 100 image scales to 112 by 56, so the target starts at x = -28 and the clip cuts
      // 28 pixels off each side.
      const QSizeF fill = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
      const QRectF target((width() - fill.width()) / 2, (height() - fill.height()) / 2, fill.width(),
                          fill.height());
      painter.drawImage(target, image_);
      painter.restore();
    }
    painter.setPen(QPen(Tokens::withOpacity(palette().color(QPalette::WindowText), 0.08), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
  }

 private:
  QImage image_;
};

// "xmark.circle.fill": a white cross on a black disc at 55%.
class RemoveButton : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 140));
    painter.drawEllipse(disc);
    painter.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
    // On the 18-pixel button the disc is 14 wide, so the inset is 4.48 and the cross spans about 5
    // pixels.
    const qreal inset = disc.width() * 0.32;
    const QRectF cross = disc.adjusted(inset, inset, -inset, -inset);
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());
  }
};

}  // namespace

QString removeAttachmentTooltip(const std::optional<QString>& filename) {
  // A file name is data: it shows as its characters, never as markup.
  return filename ? plainTextToolTip("Remove " + *filename) : QStringLiteral("Remove attachment");
}

AttachmentPreviewRow::AttachmentPreviewRow(QWidget* parent) : QScrollArea(parent), strip_(new QWidget) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The strip keeps its own size, so it can grow wider than the view and scroll; setItems has to
  // size it.
  setWidgetResizable(false);
  setFixedHeight(kThumbnailSize + 4);
  viewport()->setAutoFillBackground(false);
  strip_->setAutoFillBackground(false);
  auto* layout = new QHBoxLayout(strip_);
  layout->setContentsMargins(1, 2, 1, 2);
  layout->setSpacing(kThumbnailSpacing);
  setWidget(strip_);
  setVisible(false);
}

void AttachmentPreviewRow::setItems(const std::vector<AttachmentPreviewItem>& items) {
  auto* layout = strip_->layout();
  // A layout item does not own its widget, so both are deleted. The remove button goes with its
  // parent thumbnail.
  while (auto* child = layout->takeAt(0)) {
    delete child->widget();
    delete child;
  }
  for (const auto& item : items) {
    auto* thumbnail = new Thumbnail(item.thumbnail, strip_);
    auto* remove = new RemoveButton(thumbnail);
    remove->setGeometry(kThumbnailSize - kRemoveSize, 0, kRemoveSize, kRemoveSize);
    remove->setToolTip(removeAttachmentTooltip(item.filename));
    remove->setCursor(Qt::ArrowCursor);
    // The id is copied because the items are only borrowed for this call. The handler is looked up
    // at the press, so one set later still works.
    connect(remove, &QToolButton::clicked, this, [this, id = item.id] {
      if (onRemove_) onRemove_(id);
    });
    layout->addWidget(thumbnail);
    // Shown at once, so the strip's size below counts it.
    thumbnail->show();
  }
  // Three items give a strip 186 wide: 3 * 56, two gaps of 8 and a margin of 1 at each end.
  strip_->adjustSize();
  setVisible(!items.empty());
}

QStringList AttachmentPreviewRow::removeTooltips() const {
  QStringList tooltips;
  for (auto* button : strip_->findChildren<QToolButton*>()) tooltips << button->toolTip();
  return tooltips;
}

}  // namespace brivel::app
