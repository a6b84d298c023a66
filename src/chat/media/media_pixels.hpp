#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brivel::chat {

/// A decoded bitmap as plain memory: premultiplied 32-bit ARGB pixels, row after row, in the
/// byte order of a native 32-bit integer (Qt's ARGB32_Premultiplied). Made on the render engine's
/// thread, immutable once shared, and wrapped without a copy where it is drawn.
struct MediaPixels {
  int width = 0;
  int height = 0;
  std::size_t bytesPerLine = 0;
  std::vector<uint8_t> data;

  [[nodiscard]] std::size_t byteCount() const noexcept { return data.size(); }
};

}  // namespace brivel::chat
