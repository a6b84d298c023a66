#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/image_pixel_size.hpp"

namespace brivel::agent {

/// Media bytes left in the file they were read from: `length` bytes at `offset` that stand
/// between the quotes of a JSON string holding base64, "/" written as it is or as "\/", inside
/// a line of an append-only file whose lines are never rewritten, so the place stays valid
/// while the file exists. A plain value; reading it back touches the disk, so that is done off
/// the GUI thread.
struct StoredMediaBytes {
  std::filesystem::path path;
  uint64_t offset = 0;
  /// Of the text in the file.
  uint64_t length = 0;
  /// Of the bytes the text decodes to.
  uint64_t decodedSize = 0;
  /// The image's stored size, when the bytes start with an image header the reader knows;
  /// taken from the text's first bytes when it was read, so that the transcript can give the
  /// image its box before anything reads the file again.
  std::optional<platform::ImagePixelSize> pixelSize{};

  /// The base64 text, unescaped and checked to still be the text of `decodedSize` bytes.
  /// Throws StoredMediaError when the file is gone or short, or the text has changed.
  [[nodiscard]] std::string readText() const;
  /// The decoded bytes; throws as readText.
  [[nodiscard]] std::vector<uint8_t> read() const;

  bool operator==(const StoredMediaBytes&) const = default;
};

}  // namespace brivel::agent
