/*
 * Turns a media row's content into its labels, its geometry, its click result and its pixels. Both
 * `paint` and `hit` build a `MediaRowGeometry` from the content and the row's size, so what is
 * drawn and what reacts to a click agree as long as they are given the same size. The geometry
 * takes its words from `statusText` and `actionText`, which yield nothing once a display asset
 * exists. A row therefore shows either an image that opens or a label that may offer a load.
 */
#include "chat/view/media_row_painter.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "chat/media/media_row_layout.hpp"
#include "chat/text/chat_theme.hpp"

namespace brivel::chat {
namespace {

constexpr int kActionPixelSize = 12;
// Tall enough that wrapped text is limited by its width alone when it is measured.
constexpr double kUnboundedHeight = 1e6;
// Shared by measuring and drawing: with different flags the text could wrap at other points than
// its frame was sized for.
constexpr int kLabelFlags = Qt::AlignHCenter | Qt::TextWordWrap;

QFont statusFont() {
  QFont font;
  font.setPixelSize(MediaRowLayout::captionFont().pixelSize);
  return font;
}

QFont actionFont() {
  QFont font;
  font.setPixelSize(kActionPixelSize);
  font.setWeight(QFont::Medium);
  return font;
}

// Word wrap does not split a single long word, so the measured width can exceed the one given; the
// cap keeps the label's frame inside the box.
QSizeF labelSize(const QFont& font, const QString& text, double width) {
  const auto bounds =
      QFontMetricsF(font).boundingRect(QRectF(0, 0, width, kUnboundedHeight), kLabelFlags, text);
  return {std::min(bounds.width(), width), bounds.height()};
}

// Half-open: the minimum edges belong to the rectangle, the maximum edges do not.
bool containsPoint(const QRectF& rect, QPointF point) {
  return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() &&
         point.y() < rect.bottom();
}

std::string percentText(double progress) {
  // NaN is caught first because `clamp` would pass it on and its conversion to int is undefined. A
  // progress of 0.456 reads 46%, one of 1.7 reads 100%.
  const double clamped = std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
  return "Downloading " + std::to_string(static_cast<int>(std::round(clamped * 100))) + "%";
}

// The part of the image that fills the box at the box's aspect, centred.
QRectF aspectFillSource(QSizeF image, QSizeF box) {
  // An empty side would lead to a division by zero below.
  if (box.isEmpty() || image.isEmpty()) return {QPointF(), image};
  // The larger ratio covers the box on both axes and crops the other one. A 400 by 200 image in a
  // 100 by 100 box gets scale 0.5, so a 200 by 200 part is taken, starting at x 100, y 0.
  const double scale = std::max(box.width() / image.width(), box.height() / image.height());
  const QSizeF shown(box.width() / scale, box.height() / scale);
  return {QPointF((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2),
          shown};
}

}  // namespace

std::optional<std::string> MediaRowPainter::statusText(const MediaContent& content) {
  // The asset outranks the state: with something to display, not even a failure is put into words.
  if (content.displayAsset) return std::nullopt;
  const auto& state = content.state();
  switch (state.which()) {
    case ChatMediaState::Case::remotePending:
      return "Waiting to load";
    case ChatMediaState::Case::downloading: {
      const auto& progress = state.getIf<ChatMediaState::Downloading>()->progress;
      return progress ? percentText(*progress) : "Downloading";
    }
    // Reached only without a display asset, so even a finished state has nothing to show here.
    case ChatMediaState::Case::available:
    case ChatMediaState::Case::ready:
      return "Preview unavailable";
    case ChatMediaState::Case::decoding:
      return "Preparing preview";
    case ChatMediaState::Case::failed: {
      const auto& message = state.getIf<ChatMediaState::Failed>()->message;
      return message.empty() ? "Preview failed" : message;
    }
  }
  return std::nullopt;
}

bool MediaRowPainter::isFailed(const MediaContent& content) {
  return content.state().which() == ChatMediaState::Case::failed;
}

// A failed row offers the retry whatever its kind, while a pending one names what it would load.
// The remaining states offer nothing, so a click during a download does nothing.
std::optional<std::string> MediaRowPainter::actionText(const MediaContent& content) {
  if (content.displayAsset) return std::nullopt;
  if (isFailed(content)) return retryText;
  if (content.state().which() != ChatMediaState::Case::remotePending) return std::nullopt;
  switch (content.kind()) {
    case ChatMediaKind::image:
      return "Load image";
    case ChatMediaKind::file:
      return "Load file";
    case ChatMediaKind::audio:
      return "Load audio";
    case ChatMediaKind::video:
      return "Load video";
  }
  return std::nullopt;
}

// Works in row coordinates, with the row's top left at the origin. The early returns leave
// `status` or `action` unset, and callers test these before they use the matching frames.
MediaRowGeometry MediaRowGeometry::of(const MediaContent& content, QSizeF rowSize) {
  MediaRowGeometry geometry;
  const double left = ChatTheme::Layout::columnLeft(rowSize.width());
  // A narrow row shrinks the box instead of letting it run past the right edge: with `left` at 20,
  // a 300 wide image in a 200 wide row gets 180. Below `left` the width stops at 0.
  geometry.displayFrame =
      QRectF(left, 0, std::min(content.displaySize.width, std::max(0.0, rowSize.width() - left)),
             std::min(content.displaySize.height, rowSize.height()));
  const auto& frame = geometry.displayFrame;
  if (content.caption) {
    const auto size = content.caption->size();
    geometry.captionFrame = QRectF(frame.left(), frame.bottom() + MediaRowLayout::captionTopGap,
                                   size.width, size.height);
  }
  const auto text = MediaRowPainter::statusText(content);
  if (!text) return geometry;
  geometry.status = QString::fromStdString(*text);
  const double labelWidth = std::max(0.0, frame.width() - 2 * labelInset);
  const auto status = labelSize(statusFont(), *geometry.status, labelWidth);
  const auto actionText = MediaRowPainter::actionText(content);
  if (actionText) geometry.action = QString::fromStdString(*actionText);
  const auto action = actionText ? labelSize(actionFont(), *geometry.action, labelWidth) : QSizeF();
  // Status and action are centred as one block. If the gap were 6, a status 16 high and an action
  // 14 high would make 36; around a centre at y 100 the status starts at 82 and the action at 104.
  const double blockHeight = status.height() + (actionText ? actionGap + action.height() : 0);
  const double statusY = frame.center().y() - blockHeight / 2;
  geometry.statusFrame = QRectF(QPointF(frame.center().x() - status.width() / 2, statusY), status);
  if (!actionText) return geometry;
  geometry.actionFrame =
      QRectF(QPointF(frame.center().x() - action.width() / 2, statusY + status.height() + actionGap),
             action);
  // Reaches past the painted text by the outsets, so a click just beside the words still counts.
  geometry.actionHitRect = geometry.actionFrame.adjusted(-actionHitOutsetH, -actionHitOutsetV,
                                                       actionHitOutsetH, actionHitOutsetV);
  return geometry;
}

// `point` is relative to the row's top left, and `rowSize` must be the size the row is painted
// with. The two results cannot compete, as an action exists only without a display asset.
std::optional<ChatRowAction> MediaRowPainter::hit(const MediaContent& content, QSizeF rowSize,
                                                  QPointF point) {
  const auto geometry = MediaRowGeometry::of(content, rowSize);
  if (geometry.action && containsPoint(geometry.actionHitRect, point)) {
    return ChatRowAction{ChatRowAction::RetryMedia{content.target}};
  }
  if (content.displayAsset && containsPoint(geometry.displayFrame, point)) {
    return ChatRowAction{ChatRowAction::OpenMedia{content.media}};
  }
  return std::nullopt;
}

void MediaRowPainter::paint(QPainter& painter, const MediaContent& content, const QRectF& rect,
                            Appearance appearance) {
  const auto geometry = MediaRowGeometry::of(content, rect.size());
  const auto at = [&](const QRectF& local) { return local.translated(rect.topLeft()); };
  const bool failed = isFailed(content);
  painter.save();
  // Cuts off whatever the geometry places beyond the row, such as a caption taller than the space
  // left.
  painter.setClipRect(rect);
  QPainterPath box;
  box.addRoundedRect(at(geometry.displayFrame), cornerRadius, cornerRadius);
  painter.fillPath(
      box, ChatColors::resolve(failed ? ChatColorRole::mediaFailedFill : ChatColorRole::mediaFill,
                               appearance));
  const auto& pixels = content.displayAsset ? content.displayAsset->image : nullptr;
  // An asset without usable pixels leaves the bare fill, with no status text either.
  if (pixels && pixels->width > 0 && pixels->height > 0) {
    // Wraps the decoded pixels without copying them; the content keeps them alive meanwhile.
    const QImage image(pixels->data.data(), pixels->width, pixels->height,
                       static_cast<qsizetype>(pixels->bytesPerLine),
                       QImage::Format_ARGB32_Premultiplied);
    painter.save();
    // Intersecting keeps the row's clip in force; replacing it would let the image paint outside
    // the row. The inner restore then lifts the rounded clip before the text is drawn.
    painter.setClipPath(box, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(at(geometry.displayFrame), image,
                      aspectFillSource(image.size(), geometry.displayFrame.size()));
    painter.restore();
  }
  if (geometry.status) {
    painter.setFont(statusFont());
    painter.setPen(ChatColors::resolve(
        failed ? ChatColorRole::mediaFailedStatus : ChatColorRole::mediaStatus, appearance));
    painter.drawText(at(geometry.statusFrame), kLabelFlags, *geometry.status);
  }
  // A box too narrow for any label gives the action a zero width, and then it is not drawn.
  if (geometry.action && !geometry.actionFrame.isEmpty()) {
    painter.setFont(actionFont());
    painter.setPen(ChatColors::resolve(ChatColorRole::mediaRetry, appearance));
    painter.drawText(at(geometry.actionFrame), kLabelFlags, *geometry.action);
  }
  if (content.caption) {
    textPainter_.draw(painter, *content.caption, at(geometry.captionFrame).topLeft(),
                      ChatColors::resolve(ChatColorRole::mediaCaption, appearance));
  }
  painter.restore();
}

}  // namespace brivel::chat
