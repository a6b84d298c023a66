/*
 * Copies a fitted image into a new attachment draft and leaves the source unchanged, so it can
 * serve again.
 */
#include "app/core/prepared_attachment_image.hpp"

#include "platform/base64.hpp"
#include "platform/uuid.hpp"

namespace brivel::app {

runtime::AttachmentDraft makeAttachmentDraft(const PreparedAttachmentImage& image) {
  runtime::AttachmentDraft draft;
  // A new id at each call keeps two drafts of the same image apart.
  draft.id = platform::newUuidV4();
  draft.thumbnailData = image.output.data;
  draft.data = platform::encodeBase64(image.output.data);
  draft.mediaType = image.output.mediaType;
  draft.filename = image.filename;
  draft.originalPixelSize = image.output.originalPixelSize;
  draft.resizedPixelSize = image.output.resizedPixelSize;
  return draft;
}

}  // namespace brivel::app
