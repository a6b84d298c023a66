#pragma once

#include <cstddef>

#include "platform/page_buffer.hpp"

namespace brivel::chat {

/// A decoded bitmap as plain memory: premultiplied 32-bit ARGB pixels, row after row, in the
/// byte order of a native 32-bit integer (Qt's ARGB32_Premultiplied). Made on the decode pool's
/// thread, immutable once shared, and wrapped without a copy where it is drawn. The bytes are in
/// pages of their own, so an image the cache drops gives its memory back at once.
struct MediaPixels {
  int width = 0;
  int height = 0;
  std::size_t bytesPerLine = 0;
  platform::PageBuffer data;

  [[nodiscard]] std::size_t byteCount() const noexcept { return data.size(); }
};

}  // namespace brivel::chat
