#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "app/core/prepared_attachment_image.hpp"

class QMimeData;

namespace brivel::app {

/// One image on its way into the composer: a chosen file, or the image items of one paste
/// copied off the clipboard on the GUI thread. A value made once and loaded once, on any
/// thread.
class AttachmentInput {
 public:
  /// The file at `path`; its name becomes the attachment's name.
  [[nodiscard]] static AttachmentInput fileURL(QString path);
  /// The paste's image data: Qt's decoded image first, then the bytes of each file type the
  /// paste holds, in the order of fileTypes. Items past the read limit are not copied.
  [[nodiscard]] static AttachmentInput pasted(const QMimeData& mime);
  /// Whether a paste holds any image that pasted() would take.
  [[nodiscard]] static bool hasPastedImage(const QMimeData& mime);

  /// The MIME types of the files the composer takes, PNG first and WebP last.
  [[nodiscard]] static const std::vector<QString>& fileTypes();
  /// The open dialog's filter for those types.
  [[nodiscard]] static QString fileDialogFilter();

  /// Decodes, fits and encodes the image. A paste takes the first item that decodes; an item
  /// that does not decode passes to the next; no item at all is decodeFailed. Throws
  /// ImageResizerError.
  [[nodiscard]] PreparedAttachmentImage loadPreparedImage() const;

 private:
  AttachmentInput() = default;

  std::optional<QString> path_;
  QImage pastedImage_;
  std::vector<std::pair<QString, QByteArray>> pastedItems_;
  bool skippedOversized_ = false;
};

}  // namespace brivel::app
