/*
 * Decodes one image, sizes the window to it while hidden, and paints it scaled down to fit.
 * setMedia() replaces the medium, the pixels, the title and the info line together and then asks
 * for a repaint. The picture is painted by the window itself: the layout holds only the info
 * label, and the image's place is worked out at each paint, so a resize leaves no stored geometry
 * to correct. Two units are in play: bitmap pixels, and window coordinates, which are those pixels
 * divided by the device pixel ratio.
 */
#include "app/windows/media_viewer_window.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "app/core/shown_title.hpp"
#include "app/platform/tokens.hpp"
#include "app/windows/label_style.hpp"
#include "chat/media/chat_media_display_request.hpp"
#include "chat/media/media_image_decoder.hpp"
#include "chat/media/media_pixels.hpp"

namespace brivel::app {
namespace {

constexpr int kMargin = 16;
constexpr int kInfoGap = 10;
constexpr int kInfoPixelSize = 11;
constexpr int kStatusPixelSize = 13;
constexpr QSize kMinimumSize(360, 280);
// Stands in when neither the widget nor the application has a screen, so the bounds derived from
// it are still non-zero.
constexpr QSize kFallbackScreen(1920, 1080);
// A new window covers at most this share of the screen, whatever the image's size.
constexpr double kMostOfScreen = 0.85;

QSize availableScreenSize(const QWidget& widget) {
  const auto* screen =
      widget.screen() != nullptr ? widget.screen() : QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry().size() : kFallbackScreen;
}

// Gives, for example, "800 × 600 pixels · image/png". Either part may be missing, and the
// separator appears only between two; with neither, the text is empty. The size is the asset's
// rounded pointSize, not that of the bitmap drawn.
QString infoText(const chat::ChatMedia& media, const chat::ChatMediaDisplayAsset* asset) {
  QString text;
  if (asset != nullptr) {
    text = QStringLiteral("%1 × %2 pixels")
               .arg(std::lround(asset->pointSize.width))
               .arg(std::lround(asset->pointSize.height));
  }
  if (media.mediaType && !media.mediaType->empty()) {
    if (!text.isEmpty()) text += QStringLiteral(" · ");
    text += QString::fromStdString(*media.mediaType);
  }
  return text;
}

}  // namespace

MediaViewerWindow::MediaViewerWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), info_(plainTextLabel({}, kInfoPixelSize, QFont::Normal, this)) {
  setMinimumSize(kMinimumSize);
  info_->setAlignment(Qt::AlignHCenter);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  // The stretch pushes the label to the bottom and leaves the space above it to paintEvent().
  column->addStretch(1);
  column->addWidget(info_);
  applyColors();
}

MediaViewerWindow::~MediaViewerWindow() = default;

void MediaViewerWindow::setMedia(const chat::ChatMedia& media) {
  media_ = media;
  // Dropped before the decode, so that a medium that fails does not leave the earlier picture
  // under the new title.
  pixels_.reset();
  std::optional<chat::ChatMediaDisplayAsset> asset;
  const auto resource = media.resource();
  // Stored bytes of the one image the user opened are read here, beside its decode; bytes
  // that can no longer be read show "Preview unavailable" as undecodable ones do.
  const auto bytes = media.kind == chat::ChatMediaKind::image && resource
                         ? resource->loadBytes()
                         : chat::ChatMediaResource::Bytes();
  if (bytes) {
    // The screen bounds the decode: a larger bitmap could never be shown whole.
    const auto screen = availableScreenSize(*this);
    // The longer screen edge in device pixels, rounded up: 1920 × 1080 at a ratio of 1.5 asks for
    // 2880.
    const chat::ChatMediaDisplayRequest request{static_cast<int64_t>(
        std::ceil(std::max(screen.width(), screen.height()) * devicePixelRatioF()))};
    asset = chat::MediaImageDecoder::decode(bytes, media.mediaType, request);
  }
  if (asset) pixels_ = asset->image;
  const auto caption = media.captionText();
  setWindowTitle(caption ? QString::fromStdString(ShownTitle::of(*caption)) : tr("Image"));
  info_->setText(infoText(media, asset ? &*asset : nullptr));
  // A visible window keeps its present size, and without pixels there is nothing to fit. The info
  // text is set before this, because the label's height counts below.
  if (!isVisible() && pixels_) {
    const QSize bound = (QSizeF(availableScreenSize(*this)) * kMostOfScreen).toSize();
    const QSizeF natural = naturalImageSize();
    // Adds back what imageArea() takes off, so the image fits unscaled. At a ratio of 1, an 800 ×
    // 600 image over a label 14 high wants 832 × 656.
    const QSize wanted(static_cast<int>(std::ceil(natural.width())) + 2 * kMargin,
                       static_cast<int>(std::ceil(natural.height())) + 2 * kMargin + kInfoGap +
                           info_->sizeHint().height());
    // The bound is raised to the minimum too, so on a small screen the minimum wins over the
    // share. A 1920 × 1080 screen bounds the window at 1632 × 918.
    resize(wanted.expandedTo(kMinimumSize).boundedTo(bound.expandedTo(kMinimumSize)));
  }
  update();
}

QSize MediaViewerWindow::imagePixelSize() const {
  return pixels_ ? QSize(pixels_->width, pixels_->height) : QSize();
}

// Without pixels the size is (-1, -1); divided by the ratio it stays negative, which imageFrame()
// takes as empty.
QSizeF MediaViewerWindow::naturalImageSize() const {
  return QSizeF(imagePixelSize()) / devicePixelRatioF();
}

QRectF MediaViewerWindow::imageArea() const {
  return QRectF(rect()).adjusted(kMargin, kMargin, -kMargin,
                                 -(kMargin + kInfoGap + info_->sizeHint().height()));
}

QRectF MediaViewerWindow::imageFrame() const {
  const auto natural = naturalImageSize();
  const auto area = imageArea();
  if (natural.isEmpty() || area.isEmpty()) return {};
  // The 1.0 keeps small images from being enlarged; otherwise the tighter side decides and the
  // proportions hold. A 1600 × 600 image in an 800 × 500 area gets min(1, 0.5, 0.83) = 0.5 and is
  // drawn at 800 × 300.
  const double scale =
      std::min({1.0, area.width() / natural.width(), area.height() / natural.height()});
  const QSizeF shown = natural * scale;
  return {area.center() - QPointF(shown.width() / 2, shown.height() / 2), shown};
}

void MediaViewerWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Tokens::Chrome::windowBackground(palette()));
  if (!pixels_ || pixels_->width <= 0 || pixels_->height <= 0) {
    // Before the first setMedia() there is no medium to call unavailable, so only the background
    // is painted.
    if (!media_) return;
    painter.setFont(chromeFont(kStatusPixelSize, QFont::Normal));
    painter.setPen(Tokens::Transcript::secondaryText(palette()));
    painter.drawText(imageArea(), Qt::AlignCenter, tr("Preview unavailable"));
    return;
  }
  // Wraps the decoded pixels without copying them; pixels_ keeps them alive meanwhile.
  const QImage image(pixels_->data.data(), pixels_->width, pixels_->height,
                     static_cast<qsizetype>(pixels_->bytesPerLine),
                     QImage::Format_ARGB32_Premultiplied);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(imageFrame(), image);
}

void MediaViewerWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MediaViewerWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The label holds a colour set earlier and must be given the new one; paintEvent() reads the
  // palette each time.
  if (event->type() == QEvent::PaletteChange) applyColors();
}

void MediaViewerWindow::applyColors() {
  setTextColor(info_, Tokens::Transcript::secondaryText(palette()));
}

}  // namespace brivel::app
