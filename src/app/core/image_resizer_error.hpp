#pragma once

#include <stdexcept>
#include <string>

namespace brivel::app {

/// Why an image could not become an attachment. The composer turns the case into the text the
/// user sees (`friendlyAttachmentError`); what() names the case for logs.
class ImageResizerError final : public std::runtime_error {
 public:
  enum class Kind { decodeFailed, encodeFailed, payloadTooLarge, fileTooLarge };

  static ImageResizerError decodeFailed() { return ImageResizerError(Kind::decodeFailed); }
  static ImageResizerError encodeFailed() { return ImageResizerError(Kind::encodeFailed); }
  static ImageResizerError payloadTooLarge() { return ImageResizerError(Kind::payloadTooLarge); }
  /// A file or pasted item past the intake's read limit, refused before it is read.
  static ImageResizerError fileTooLarge() { return ImageResizerError(Kind::fileTooLarge); }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }

 private:
  explicit ImageResizerError(Kind kind);

  Kind kind_;
};

/// The composer's text for a failed intake: its own texts for an unreadable image and one too
/// large to send, "Couldn't attach image: " and the error's text for anything else.
[[nodiscard]] std::string friendlyAttachmentError(const std::exception& error);

}  // namespace brivel::app
