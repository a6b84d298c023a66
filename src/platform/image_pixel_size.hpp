#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace brivel::platform {

/// An image's width and height in pixels as its encoded data stores them, before any
/// orientation its metadata asks for: the size a decoder reports before it decodes.
struct ImagePixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
  /// Whether the metadata asks for a quarter turn (a JPEG's Exif orientation 5 to 8), so that
  /// the image shows `height` wide.
  bool isTurned = false;

  bool operator==(const ImagePixelSize&) const = default;
};

/// The stored size of a PNG, JPEG, GIF or WebP image, read from the first bytes of its
/// encoded data, which may be only a prefix of it. None for any other format, a malformed
/// header, a zero width or height, and a prefix that ends before the size. Reads nothing past
/// `bytes` and allocates nothing, so it is cheap enough to call wherever image bytes pass by.
[[nodiscard]] std::optional<ImagePixelSize> readImagePixelSize(
    std::span<const uint8_t> bytes) noexcept;

}  // namespace brivel::platform
