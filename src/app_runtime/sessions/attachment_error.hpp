#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace brivel::runtime {

/// An attachment of a prompt that cannot be sent as it is; what() is the user's text. Thrown
/// while the prompt's content is built, before anything goes out.
class AttachmentError final : public std::runtime_error {
 public:
  enum class Kind { notBase64 };

  /// "the <media type> attachment is not valid base64 data".
  static AttachmentError notBase64(std::string_view mediaType);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] const std::string& mediaType() const noexcept { return mediaType_; }

 private:
  AttachmentError(Kind kind, std::string mediaType, const std::string& text);

  Kind kind_;
  std::string mediaType_;
};

}  // namespace brivel::runtime
