#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/messages/content_block.hpp"

namespace brivel::runtime {

/// A size in pixels, as an image was taken in or encoded.
struct PixelSize {
  double width = 0;
  double height = 0;

  bool operator==(const PixelSize&) const = default;
};

/// An image the user attached in the composer and has not sent yet, already fitted and
/// encoded. A plain value made by the composer and handed to the session on send.
struct AttachmentDraft {
  /// A UUID text: the draft's identity in the composer's list.
  std::string id;
  /// The encoded bytes the composer shows as the preview.
  std::vector<uint8_t> thumbnailData;
  /// The encoded image as standard padded base64: what is sent.
  std::string data;
  std::string mediaType;
  std::optional<std::string> filename;
  PixelSize originalPixelSize;
  PixelSize resizedPixelSize;

  [[nodiscard]] bool wasResized() const noexcept {
    return originalPixelSize.width != resizedPixelSize.width ||
           originalPixelSize.height != resizedPixelSize.height;
  }
  /// "[Image: original 4032×3024, resized to 2000×1500 to fit limits]" with every size cut to
  /// whole pixels; none when the image was not resized.
  [[nodiscard]] std::optional<std::string> resizeNote() const;
  /// The image block a prompt carries: media type and data, never a URL or the file name.
  [[nodiscard]] agent::ContentBlock contentPart() const;

  bool operator==(const AttachmentDraft&) const = default;
};

}  // namespace brivel::runtime
