#pragma once

#include <optional>

#include "chat/media/chat_media_display_asset.hpp"
#include "chat/media/chat_media_display_key.hpp"

namespace brivel::chat {

/// One finished decode on its way from the decode pool back to the display store: the key it
/// was made for and the asset, or none for bytes that are no image.
struct MediaDecodeResult {
  ChatMediaDisplayKey key;
  std::optional<ChatMediaDisplayAsset> asset;
};

}  // namespace brivel::chat
