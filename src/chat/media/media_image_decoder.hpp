#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "chat/media/chat_media_display_asset.hpp"
#include "chat/media/chat_media_display_request.hpp"
#include "chat/model/chat_media_resource.hpp"

namespace brivel::chat {

/// The display cache's image decoder over Qt's image readers. Callable on any thread.
struct MediaImageDecoder {
  /// Sources with more pixels than this are refused before anything is decoded: image bytes
  /// come from the outside, and a small file can claim a huge bitmap.
  static constexpr int64_t kMaxSourcePixels = 32LL * 1024 * 1024;

  /// Decodes the first image of `bytes` (format sniffed from the bytes, not taken from the
  /// media type), orientation applied, scaled down so that its longest side is at most the
  /// request's (never enlarged). None for bytes that are no image, a source without a size or
  /// past kMaxSourcePixels, or a failed decode.
  [[nodiscard]] static std::optional<ChatMediaDisplayAsset> decode(
      const ChatMediaResource::Bytes& bytes, const std::optional<std::string>& mediaType,
      ChatMediaDisplayRequest request);

  /// "image-bytes-<hash>-<byte count>-<media type or unknown>-<max pixel size>-<W>x<H>"; the
  /// hash is equal for equal bytes within one run.
  [[nodiscard]] static std::string assetID(const ChatMediaResource::Bytes& bytes,
                                           const std::optional<std::string>& mediaType,
                                           ChatMediaDisplayRequest request, int width, int height);
};

}  // namespace brivel::chat
