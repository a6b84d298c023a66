/*
 * Gives each image failure a log text and turns an exception into the words the user sees. The
 * constructor fixes what() from the kind, and friendlyAttachmentError() later falls back on that
 * text for kinds without words of their own.
 */
#include "app/core/image_resizer_error.hpp"

namespace brivel::app {
namespace {

const char* describe(ImageResizerError::Kind kind) {
  switch (kind) {
    case ImageResizerError::Kind::decodeFailed:
      return "the image could not be decoded";
    case ImageResizerError::Kind::encodeFailed:
      return "the image could not be encoded as JPEG";
    case ImageResizerError::Kind::payloadTooLarge:
      return "the image stays over the size limit at the lowest quality";
    case ImageResizerError::Kind::fileTooLarge:
      return "the file is larger than 64 MiB";
  }
  return "the image could not be prepared";
}

}  // namespace

ImageResizerError::ImageResizerError(Kind kind) : std::runtime_error(describe(kind)), kind_(kind) {}

std::string friendlyAttachmentError(const std::exception& error) {
  // The pointer form of the cast gives null for another exception type instead of throwing.
  if (const auto* resizer = dynamic_cast<const ImageResizerError*>(&error)) {
    if (resizer->kind() == ImageResizerError::Kind::decodeFailed) {
      return "Couldn't read that image. PNG / JPEG / TIFF / HEIC are supported.";
    }
    if (resizer->kind() == ImageResizerError::Kind::payloadTooLarge) {
      return "That image is too large even after compression \u2014 try cropping it first.";
    }
  }
  // Also takes encodeFailed and fileTooLarge, the latter as "Couldn't attach image: the file is
  // larger than 64 MiB".
  return std::string("Couldn't attach image: ") + error.what();
}

}  // namespace brivel::app
