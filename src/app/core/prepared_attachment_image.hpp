#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_runtime/sessions/attachment_draft.hpp"

namespace brivel::app {

/// An image fitted and encoded for sending: the JPEG bytes and the pixel sizes before and
/// after fitting. A plain value.
struct ImageResizerOutput {
  std::vector<uint8_t> data;
  std::string mediaType = "image/jpeg";
  runtime::PixelSize originalPixelSize;
  runtime::PixelSize resizedPixelSize;

  bool operator==(const ImageResizerOutput&) const = default;
};

/// A prepared image with the name it came with: a file's last path component; none for a
/// pasted image.
struct PreparedAttachmentImage {
  ImageResizerOutput output;
  std::optional<std::string> filename;

  bool operator==(const PreparedAttachmentImage&) const = default;
};

/// The draft the composer keeps: a fresh id, the JPEG bytes as its thumbnail and as padded
/// base64 for sending, the media type, name and sizes copied.
[[nodiscard]] runtime::AttachmentDraft makeAttachmentDraft(const PreparedAttachmentImage& image);

}  // namespace brivel::app
