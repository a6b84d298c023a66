#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_set>

#include "chat/media/chat_media_display_asset.hpp"
#include "chat/media/chat_media_display_cache.hpp"
#include "chat/media/media_decode_result.hpp"
#include "chat/model/chat_media.hpp"
#include "chat/model/chat_media_target.hpp"
#include "chat/text/text_geometry.hpp"

namespace brivel::chat {

/// One transcript's way into the display cache: the display images of its rows, its rows' pins
/// and the decodes they wait for. Scrolling back and forth over near rows decodes nothing
/// again, since a row keeps its pin while it stays near (keepDecodesFor). Going, it lets go of
/// all its rows held in the cache, and none of what other transcripts hold.
///
/// Owned by the row measurer and confined to the render engine's thread. Once decodeOffThread()
/// was called, decoding runs on the cache's pool thread and its results come back through
/// accept() on the engine's thread; before that (a measurer used on its own) images are decoded
/// inside asset().
class ChatMediaDisplayStore {
 public:
  using Decoder = ChatMediaDisplayCache::Decoder;
  /// Hands a finished decode to the engine's thread; called on the pool's thread.
  using Deliver = ChatMediaDisplayCache::Deliver;

  static constexpr std::size_t kDefaultByteBudget = ChatMediaDisplayCache::kDefaultByteBudget;

  /// Over a cache of its own; with the default decoder, images are decoded by MediaImageDecoder.
  explicit ChatMediaDisplayStore(Decoder decoder = {}, std::size_t byteBudget = kDefaultByteBudget);
  /// Over `cache`, shared with other transcripts; a cache of its own when null.
  explicit ChatMediaDisplayStore(std::shared_ptr<ChatMediaDisplayCache> cache);
  ChatMediaDisplayStore(ChatMediaDisplayStore&& other) noexcept;
  ChatMediaDisplayStore& operator=(ChatMediaDisplayStore&& other) noexcept;
  ~ChatMediaDisplayStore();

  /// As ChatMediaDisplayCache::asset() for this transcript.
  [[nodiscard]] std::optional<ChatMediaDisplayAsset> asset(
      const ChatMedia& media, SizeF targetDisplaySize, double backingScale = 2.0,
      const std::optional<ChatMediaTarget>& requester = std::nullopt);
  /// Whether the part is an image whose outcome at that size is not known yet.
  [[nodiscard]] bool isDecoding(const ChatMedia& media, SizeF targetDisplaySize,
                                double backingScale = 2.0) const;

  /// From now on decodes run on the pool thread and `deliver` receives each result this
  /// transcript asked for, in the order they were asked for; it must hand the result to
  /// accept() on the engine's thread.
  void decodeOffThread(Deliver deliver);
  /// Keeps a delivered result and gives the rows that asked for it, to be measured again.
  std::unordered_set<ChatMediaTarget> accept(MediaDecodeResult result);
  /// Drops the decodes that wait only for rows outside `targets` (the rows near the viewport) and
  /// the pins of those rows; such a row asks again when it comes near.
  void keepDecodesFor(const std::unordered_set<ChatMediaTarget>& targets);

  /// The cache's figures, for every transcript on it.
  [[nodiscard]] std::size_t cachedBytes() const { return cache_->cachedBytes(); }
  [[nodiscard]] std::size_t entryCount() const { return cache_->entryCount(); }
  [[nodiscard]] std::size_t pinnedBytes() const { return cache_->pinnedBytes(); }

 private:
  void close() noexcept;

  std::shared_ptr<ChatMediaDisplayCache> cache_;  // null once moved from
  ChatMediaDisplayCache::ClientID client_ = 0;
};

}  // namespace brivel::chat
