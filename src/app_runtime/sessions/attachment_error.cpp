/*
 * Builds the error for an attachment whose data is not valid base64, keeping the media type beside
 * the text so that callers need not parse the message.
 */
#include "app_runtime/sessions/attachment_error.hpp"

#include <utility>

namespace brivel::runtime {

AttachmentError AttachmentError::notBase64(std::string_view mediaType) {
  return AttachmentError(Kind::notBase64, std::string(mediaType),
                         "the " + std::string(mediaType) + " attachment is not valid base64 data");
}

AttachmentError::AttachmentError(Kind kind, std::string mediaType, const std::string& text)
    : std::runtime_error(text), kind_(kind), mediaType_(std::move(mediaType)) {}

}  // namespace brivel::runtime
