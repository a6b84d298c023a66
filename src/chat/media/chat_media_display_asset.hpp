#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "chat/media/media_pixels.hpp"
#include "chat/text/text_geometry.hpp"

namespace brivel::chat {

/// One decoded display image. Equal when the id, both sizes and the media type are equal and
/// both hold pixels or both do not, whatever bitmap object each holds: a new decode of the same
/// bytes at the same size is the same content to the rows, while an asset whose pixels were
/// released (its row far from the viewport) is not.
struct ChatMediaDisplayAsset {
  std::string id{};
  std::shared_ptr<const MediaPixels> image{};
  SizeF pixelSize{};
  /// The source's stored width and height in pixels, before any orientation is applied.
  SizeF pointSize{};
  std::optional<std::string> mediaType{};

  [[nodiscard]] std::size_t byteCount() const noexcept { return image ? image->byteCount() : 0; }

  bool operator==(const ChatMediaDisplayAsset& other) const {
    return id == other.id && pixelSize == other.pixelSize && pointSize == other.pointSize &&
           mediaType == other.mediaType && (image == nullptr) == (other.image == nullptr);
  }
};

}  // namespace brivel::chat
