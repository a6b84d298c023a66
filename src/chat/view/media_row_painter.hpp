#pragma once

#include <QRectF>
#include <QString>
#include <optional>
#include <string>

#include "chat/media/media_content.hpp"
#include "chat/view/chat_colors.hpp"
#include "chat/view/chat_row_action.hpp"
#include "chat/view/text_layout_painter.hpp"

class QPainter;

namespace brivel::chat {

/// Where the parts of a media row lie, in row coordinates (origin at the row's top-left). The
/// painter draws and the hit test reads the same geometry.
struct MediaRowGeometry {
  static constexpr double labelInset = 16;
  static constexpr double actionGap = 7;
  static constexpr double actionHitOutsetH = 8;
  static constexpr double actionHitOutsetV = 4;

  /// The box: at the content column's left edge and the row's top, clipped to the row.
  QRectF displayFrame;
  /// Empty without a status line; the action frames also without an action label ("Retry" on
  /// a failure, "Load image" on a remote part the user has not asked for yet).
  QRectF statusFrame;
  QRectF actionFrame;
  QRectF actionHitRect;
  /// Empty without a caption.
  QRectF captionFrame;
  std::optional<QString> status;
  std::optional<QString> action;

  [[nodiscard]] static MediaRowGeometry of(const MediaContent& content, QSizeF rowSize);
};

/// Draws media rows: the decoded image filling its rounded box (cropped to keep its aspect),
/// or, without one, the box with a centred status line and under it an action label ("Retry"
/// when the part failed, "Load image" when a remote part waits for the user to ask for it),
/// and the caption under the box. Owned by the list view; GUI thread only.
class MediaRowPainter {
 public:
  static constexpr const char* retryText = "Retry";
  static constexpr double cornerRadius = 6;

  /// None with a display image; else what the part's state says ("Waiting to load",
  /// "Downloading 43%", "Preview unavailable", the failure's message, ...).
  [[nodiscard]] static std::optional<std::string> statusText(const MediaContent& content);
  [[nodiscard]] static bool isFailed(const MediaContent& content);
  /// "Retry" for a failed part; for a part waiting for its remote file, "Load image" (or
  /// "Load file", "Load audio", "Load video"); none otherwise. Nothing remote is fetched before
  /// the user clicks it.
  [[nodiscard]] static std::optional<std::string> actionText(const MediaContent& content);
  /// The action label's area asks for the part's download (a retry, or the first load); a shown
  /// image asks to be opened.
  [[nodiscard]] static std::optional<ChatRowAction> hit(const MediaContent& content, QSizeF rowSize,
                                                        QPointF point);

  void paint(QPainter& painter, const MediaContent& content, const QRectF& rect,
             Appearance appearance);

 private:
  TextLayoutPainter textPainter_;
};

}  // namespace brivel::chat
