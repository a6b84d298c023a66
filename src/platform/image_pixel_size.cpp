#include "platform/image_pixel_size.hpp"

#include <cstddef>
#include <string_view>

namespace brivel::platform {
namespace {

using Bytes = std::span<const uint8_t>;

bool startsWith(Bytes bytes, std::size_t at, std::string_view text) {
  if (at > bytes.size() || bytes.size() - at < text.size()) return false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (bytes[at + index] != static_cast<uint8_t>(text[index])) return false;
  }
  return true;
}

uint32_t bigEndian16(Bytes bytes, std::size_t at) {
  return (uint32_t{bytes[at]} << 8) | bytes[at + 1];
}

uint32_t bigEndian32(Bytes bytes, std::size_t at) {
  return (bigEndian16(bytes, at) << 16) | bigEndian16(bytes, at + 2);
}

uint32_t littleEndian(Bytes bytes, std::size_t at, std::size_t count) {
  uint32_t value = 0;
  for (std::size_t index = count; index > 0; --index) value = (value << 8) | bytes[at + index - 1];
  return value;
}

std::optional<ImagePixelSize> sized(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  return ImagePixelSize{width, height};
}

// The signature, then the IHDR chunk, which must come first and hold 13 bytes.
std::optional<ImagePixelSize> readPng(Bytes bytes) {
  constexpr std::size_t kHeaderEnd = 24;
  if (bytes.size() < kHeaderEnd || bigEndian32(bytes, 8) != 13 || !startsWith(bytes, 12, "IHDR")) {
    return std::nullopt;
  }
  // Sizes above 2^31 - 1 are not allowed.
  constexpr uint32_t kMaxDimension = 0x7FFF'FFFF;
  const auto width = bigEndian32(bytes, 16);
  const auto height = bigEndian32(bytes, 20);
  if (width > kMaxDimension || height > kMaxDimension) return std::nullopt;
  return sized(width, height);
}

// The logical screen, which is the canvas every frame is drawn on and what decoders give.
std::optional<ImagePixelSize> readGif(Bytes bytes) {
  constexpr std::size_t kScreenEnd = 10;
  if (bytes.size() < kScreenEnd) return std::nullopt;
  return sized(littleEndian(bytes, 6, 2), littleEndian(bytes, 8, 2));
}

bool isStartOfFrame(uint8_t marker) {
  // C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning) share the range.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool standsAlone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// Walks the segments after the start-of-image marker up to the first frame header. Metadata
// (Exif, ICC profiles) may come first and be long; a prefix that ends inside it gives none.
// The orientation in the first directory of an Exif block's TIFF structure.
bool asksForQuarterTurn(Bytes segment) {
  constexpr std::string_view kExif("Exif\0\0", 6);
  constexpr std::size_t kTiffHeaderEnd = 8;
  if (!startsWith(segment, 0, kExif) || segment.size() - kExif.size() < kTiffHeaderEnd) {
    return false;
  }
  const auto tiff = segment.subspan(kExif.size());
  const bool isLittleEndian = startsWith(tiff, 0, "II");
  if (!isLittleEndian && !startsWith(tiff, 0, "MM")) return false;
  const auto read = [&](std::size_t at, std::size_t count) {
    if (isLittleEndian) return littleEndian(tiff, at, count);
    return count == 2 ? bigEndian16(tiff, at) : bigEndian32(tiff, at);
  };
  constexpr uint32_t kTiffMark = 42;
  if (read(2, 2) != kTiffMark) return false;
  const std::size_t directory = read(4, 4);
  if (directory > tiff.size() || tiff.size() - directory < 2) return false;
  const auto entries = read(directory, 2);
  constexpr std::size_t kEntryBytes = 12;
  constexpr uint32_t kOrientationTag = 0x0112;
  constexpr uint32_t kShortType = 3;
  for (std::size_t index = 0; index < entries; ++index) {
    const auto entry = directory + 2 + index * kEntryBytes;
    if (entry > tiff.size() || tiff.size() - entry < kEntryBytes) return false;
    if (read(entry, 2) != kOrientationTag) continue;
    // Orientations 5 to 8 mirror across a diagonal or turn by 90 degrees either way.
    const auto orientation = read(entry + 8, 2);
    return read(entry + 2, 2) == kShortType && orientation >= 5 && orientation <= 8;
  }
  return false;
}

std::optional<ImagePixelSize> readJpeg(Bytes bytes) {
  std::size_t at = 2;
  bool isTurned = false;
  while (true) {
    if (at >= bytes.size() || bytes[at] != 0xFF) return std::nullopt;
    // Any number of fill bytes may stand before a marker.
    while (at < bytes.size() && bytes[at] == 0xFF) ++at;
    if (at >= bytes.size()) return std::nullopt;
    const auto marker = bytes[at++];
    if (standsAlone(marker)) continue;
    // The image data or its end before any frame header: no size to be had.
    if (marker == 0x00 || marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return std::nullopt;
    if (bytes.size() - at < 2) return std::nullopt;
    const auto length = bigEndian16(bytes, at);
    if (length < 2) return std::nullopt;
    if (isStartOfFrame(marker)) {
      // Length, sample precision, then height and width.
      constexpr std::size_t kFrameSizeEnd = 7;
      if (length < kFrameSizeEnd + 1 || bytes.size() - at < kFrameSizeEnd) return std::nullopt;
      // A height of zero is given later by a DNL marker, past any prefix worth reading.
      auto size = sized(bigEndian16(bytes, at + 5), bigEndian16(bytes, at + 3));
      if (size) size->isTurned = isTurned;
      return size;
    }
    // The Exif block comes before the frame, so a prefix that reaches the frame holds it whole.
    constexpr uint8_t kApplication1 = 0xE1;
    if (marker == kApplication1 && bytes.size() - at >= length) {
      isTurned = isTurned || asksForQuarterTurn(bytes.subspan(at + 2, length - 2));
    }
    at += length;
  }
}

// RIFF, then the first chunk of the WebP container: a lossy or lossless bitstream, or the
// extended header with the canvas size.
std::optional<ImagePixelSize> readWebp(Bytes bytes) {
  constexpr std::size_t kChunkData = 20;
  if (startsWith(bytes, 12, "VP8 ")) {
    // A key frame's tag (bit 0 clear), its start code, then 14-bit sizes with 2 scale bits.
    constexpr std::size_t kSizesEnd = kChunkData + 10;
    if (bytes.size() < kSizesEnd || (bytes[kChunkData] & 1) != 0 ||
        !startsWith(bytes, kChunkData + 3, "\x9D\x01\x2A")) {
      return std::nullopt;
    }
    return sized(littleEndian(bytes, kChunkData + 6, 2) & 0x3FFF,
                 littleEndian(bytes, kChunkData + 8, 2) & 0x3FFF);
  }
  if (startsWith(bytes, 12, "VP8L")) {
    // The signature byte, then width - 1 and height - 1 in 14 bits each, an alpha bit and a
    // three-bit version that must be 0.
    constexpr std::size_t kSizesEnd = kChunkData + 5;
    if (bytes.size() < kSizesEnd || bytes[kChunkData] != 0x2F) return std::nullopt;
    const auto bits = littleEndian(bytes, kChunkData + 1, 4);
    if ((bits >> 29) != 0) return std::nullopt;
    return sized((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (startsWith(bytes, 12, "VP8X")) {
    // Flags and three reserved bytes, then canvas width - 1 and height - 1 in 24 bits each.
    constexpr std::size_t kSizesEnd = kChunkData + 10;
    if (bytes.size() < kSizesEnd) return std::nullopt;
    return sized(littleEndian(bytes, kChunkData + 4, 3) + 1,
                 littleEndian(bytes, kChunkData + 7, 3) + 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ImagePixelSize> readImagePixelSize(std::span<const uint8_t> bytes) noexcept {
  if (startsWith(bytes, 0, "\x89PNG\r\n\x1A\n")) return readPng(bytes);
  if (startsWith(bytes, 0, "\xFF\xD8")) return readJpeg(bytes);
  if (startsWith(bytes, 0, "GIF87a") || startsWith(bytes, 0, "GIF89a")) return readGif(bytes);
  if (startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WEBP")) return readWebp(bytes);
  return std::nullopt;
}

}  // namespace brivel::platform
