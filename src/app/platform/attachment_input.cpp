/*
 * Gathers an image from a file path or a paste, and leaves the costly decoding to
 * loadPreparedImage. The path, the decoded image and the raw items are tried in that order; the
 * factories fill them, and loading only reads them.
 */
#include "app/platform/attachment_input.hpp"

#include <QFileInfo>
#include <QMimeData>

#include "app/core/image_resizer_error.hpp"
#include "app/platform/image_resizer.hpp"

namespace brivel::app {

AttachmentInput AttachmentInput::fileURL(QString path) {
  AttachmentInput input;
  input.path_ = std::move(path);
  return input;
}

AttachmentInput AttachmentInput::pasted(const QMimeData& mime) {
  AttachmentInput input;
  if (mime.hasImage()) input.pastedImage_ = qvariant_cast<QImage>(mime.imageData());
  for (const auto& type : fileTypes()) {
    if (!mime.hasFormat(type)) continue;
    QByteArray bytes = mime.data(type);
    // Checked before the bytes are stored; an item of exactly the limit is still kept. The flag
    // lets loading tell "too large" from "nothing readable".
    if (static_cast<std::size_t>(bytes.size()) > ImageResizer::maxInputBytes) {
      input.skippedOversized_ = true;
      continue;
    }
    input.pastedItems_.emplace_back(type, std::move(bytes));
  }
  return input;
}

bool AttachmentInput::hasPastedImage(const QMimeData& mime) {
  if (mime.hasImage()) return true;
  for (const auto& type : fileTypes()) {
    if (mime.hasFormat(type)) return true;
  }
  return false;
}

const std::vector<QString>& AttachmentInput::fileTypes() {
  static const std::vector<QString> types{"image/png",  "image/jpeg", "image/heic", "image/heif",
                                          "image/tiff", "image/bmp",  "image/gif",  "image/webp"};
  return types;
}

QString AttachmentInput::fileDialogFilter() {
  return QStringLiteral("Images (*.png *.jpg *.jpeg *.heic *.heif *.tif *.tiff *.bmp *.gif *.webp)");
}

PreparedAttachmentImage AttachmentInput::loadPreparedImage() const {
  if (path_) {
    return {ImageResizer::prepare(*path_), QFileInfo(*path_).fileName().toStdString()};
  }
  // Null when the paste offered no image or its data did not convert; the raw items then get their
  // turn.
  if (!pastedImage_.isNull()) return {ImageResizer::prepare(pastedImage_), std::nullopt};
  for (const auto& item : pastedItems_) {
    // Only a failed decode moves on to the next item; an error thrown by prepare ends the load.
    if (auto image = ImageResizer::decode(item.second)) return {ImageResizer::prepare(*image), std::nullopt};
  }
  // Reached when no kept item decoded, so a skipped one is the likelier reason to report.
  if (skippedOversized_) throw ImageResizerError::fileTooLarge();
  throw ImageResizerError::decodeFailed();
}

}  // namespace brivel::app
