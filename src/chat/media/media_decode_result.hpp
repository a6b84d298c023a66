#pragma once

#include <optional>
#include <unordered_set>

#include "chat/media/chat_media_display_asset.hpp"
#include "chat/media/chat_media_display_key.hpp"
#include "chat/model/chat_media_target.hpp"

namespace brivel::chat {

/// One finished decode on its way from the decode pool back to a transcript: the key it was
/// made for, the asset (none for bytes that are no image), and the rows of that transcript that
/// asked for it.
struct MediaDecodeResult {
  ChatMediaDisplayKey key;
  std::optional<ChatMediaDisplayAsset> asset;
  std::unordered_set<ChatMediaTarget> requesters;
};

}  // namespace brivel::chat
