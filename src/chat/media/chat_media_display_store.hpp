#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

#include "chat/media/chat_media_display_asset.hpp"
#include "chat/media/chat_media_display_key.hpp"
#include "chat/media/chat_media_display_request.hpp"
#include "chat/model/chat_media.hpp"
#include "chat/text/text_geometry.hpp"

namespace brivel::chat {

/// Turns the bytes of image parts into bitmaps sized for where they are shown, and remembers the
/// outcome per (kind, resource, request), failures included, so a row measured again at the
/// same size costs a map lookup. The decoded pixels are bounded: entries beyond the byte budget
/// go, least recently used first (a row still holding an asset keeps its pixels alive).
///
/// Owned by the row measurer and confined to the render engine's thread: decoding runs there,
/// never on the GUI thread. Not synchronised.
class ChatMediaDisplayStore {
 public:
  /// Decodes bytes into an asset for the request, or gives none for bytes that are no image.
  using Decoder = std::function<std::optional<ChatMediaDisplayAsset>(
      const ChatMediaResource::Bytes& bytes, const std::optional<std::string>& mediaType,
      ChatMediaDisplayRequest request)>;

  static constexpr std::size_t kDefaultByteBudget = 64 * 1024 * 1024;

  /// With the default, images are decoded by MediaImageDecoder.
  explicit ChatMediaDisplayStore(Decoder decoder = {}, std::size_t byteBudget = kDefaultByteBudget);

  /// The display image of an image part that is available as bytes, decoded for a box of
  /// `targetDisplaySize` points at `backingScale`; none for other kinds, other states, a URL
  /// resource (never fetched here) and bytes that are no image.
  [[nodiscard]] std::optional<ChatMediaDisplayAsset> asset(const ChatMedia& media,
                                                           SizeF targetDisplaySize,
                                                           double backingScale = 2.0);

  /// What the cache holds against its budget: the pixel bytes, and a small fixed cost per
  /// remembered failure. At most the budget once asset() returns, unless the newest entry alone
  /// is larger.
  [[nodiscard]] std::size_t cachedBytes() const noexcept { return cachedBytes_; }
  [[nodiscard]] std::size_t entryCount() const noexcept { return entries_.size(); }

 private:
  struct Entry {
    std::optional<ChatMediaDisplayAsset> asset;  // none: the decode failed
    std::list<ChatMediaDisplayKey>::iterator recency;
  };

  void insert(ChatMediaDisplayKey key, std::optional<ChatMediaDisplayAsset> asset);
  void evictOverBudget();

  Decoder decoder_;
  std::size_t byteBudget_;
  std::size_t cachedBytes_ = 0;
  std::list<ChatMediaDisplayKey> recency_;  // most recent first
  std::unordered_map<ChatMediaDisplayKey, Entry> entries_;
};

}  // namespace brivel::chat
