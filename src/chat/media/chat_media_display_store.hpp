#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "chat/media/chat_media_display_asset.hpp"
#include "chat/media/chat_media_display_key.hpp"
#include "chat/media/chat_media_display_request.hpp"
#include "chat/media/media_decode_pool.hpp"
#include "chat/media/media_decode_result.hpp"
#include "chat/model/chat_media.hpp"
#include "chat/model/chat_media_target.hpp"
#include "chat/text/text_geometry.hpp"

namespace brivel::chat {

/// Turns the bytes of image parts into bitmaps sized for where they are shown, and remembers the
/// outcome per (kind, resource, request), failures included, so a row measured again at the
/// same size costs a map lookup. All decoded pixels count against one byte budget, those rows
/// hold included: a row near the viewport holds its pixels only through an entry it pins, pinned
/// entries are never evicted, and a near row whose pinning would pass the budget gets the image's
/// sizes without pixels. Entries nobody pins go beyond the budget, least recently used first.
/// A row keeps its pin while it stays near (keepDecodesFor), so scrolling back and forth over
/// near rows decodes nothing again.
///
/// Owned by the row measurer and confined to the render engine's thread. Not synchronised.
/// Once decodeOffThread() was called, decoding runs on a pool thread of the store's own and
/// its results come back through accept() on the engine's thread; before that (a measurer used
/// on its own) images are decoded inside asset().
class ChatMediaDisplayStore {
 public:
  /// Decodes bytes into an asset for the request, or gives none for bytes that are no image.
  using Decoder = std::function<std::optional<ChatMediaDisplayAsset>(
      const ChatMediaResource::Bytes& bytes, const std::optional<std::string>& mediaType,
      ChatMediaDisplayRequest request)>;

  static constexpr std::size_t kDefaultByteBudget = 64 * 1024 * 1024;

  /// Hands a finished decode to the engine's thread; called on the pool's thread.
  using Deliver = std::function<void(MediaDecodeResult)>;

  /// With the default, images are decoded by MediaImageDecoder.
  explicit ChatMediaDisplayStore(Decoder decoder = {}, std::size_t byteBudget = kDefaultByteBudget);
  ChatMediaDisplayStore(ChatMediaDisplayStore&&) noexcept;
  ChatMediaDisplayStore& operator=(ChatMediaDisplayStore&&) noexcept;
  ~ChatMediaDisplayStore();

  /// The display image of an image part that is available as bytes, decoded for a box of
  /// `targetDisplaySize` points at `backingScale`; none for other kinds, other states, a URL
  /// resource (never fetched here), bytes that are no image, and an image not decoded yet.
  ///
  /// Off the thread, an image without an outcome is queued for decoding when `requester` (the
  /// row asking) is given; a row far from the viewport passes none and reads the cache only.
  /// The requester pins the entry it gets (and unpins the one it held before); when the pinned
  /// pixels would pass the budget the asset comes without pixels.
  [[nodiscard]] std::optional<ChatMediaDisplayAsset> asset(
      const ChatMedia& media, SizeF targetDisplaySize, double backingScale = 2.0,
      const std::optional<ChatMediaTarget>& requester = std::nullopt);
  /// Whether the part is an image whose outcome at that size is not known yet.
  [[nodiscard]] bool isDecoding(const ChatMedia& media, SizeF targetDisplaySize,
                                double backingScale = 2.0) const;

  /// From now on decodes run on a pool thread and `deliver` receives each result, in the order
  /// they were asked for; it must hand the result to accept() on the engine's thread.
  void decodeOffThread(Deliver deliver);
  /// Keeps a delivered result and gives the rows that asked for it, to be measured again.
  std::unordered_set<ChatMediaTarget> accept(MediaDecodeResult result);
  /// Drops the decodes that wait only for rows outside `targets` (the rows near the viewport) and
  /// the pins of those rows; such a row asks again when it comes near.
  void keepDecodesFor(const std::unordered_set<ChatMediaTarget>& targets);

  /// What the cache holds against its budget: the pixel bytes, and a small fixed cost per
  /// remembered failure. At most the budget once asset() returns, unless the newest entry alone
  /// is larger.
  [[nodiscard]] std::size_t cachedBytes() const noexcept { return cachedBytes_; }
  [[nodiscard]] std::size_t entryCount() const noexcept { return entries_.size(); }
  /// The pixel bytes of the entries rows pin; never more than the budget.
  [[nodiscard]] std::size_t pinnedBytes() const noexcept { return pinnedBytes_; }

 private:
  struct Entry {
    std::optional<ChatMediaDisplayAsset> asset;  // none: the decode failed
    std::list<ChatMediaDisplayKey>::iterator recency;
    std::size_t pinCount = 0;
    /// The bytes of the pixels let go because the rows near the viewport left no room for
    /// them; 0 while the entry holds what it decoded.
    std::size_t droppedBytes = 0;
  };

  struct Pending {
    MediaDecodePool::JobID job = 0;
    std::unordered_set<ChatMediaTarget> requesters;
  };

  void insert(ChatMediaDisplayKey key, std::optional<ChatMediaDisplayAsset> asset);
  void evictOverBudget();
  void startDecode(const ChatMediaDisplayKey& key, const ChatMediaTarget& requester);
  /// The asset of `entry` for `requester`: with its pixels when the requester pins it.
  [[nodiscard]] std::optional<ChatMediaDisplayAsset> handOut(
      const ChatMediaDisplayKey& key, Entry& entry,
      const std::optional<ChatMediaTarget>& requester);
  void unpin(const ChatMediaTarget& target);

  Decoder decoder_;
  std::size_t byteBudget_;
  std::size_t cachedBytes_ = 0;
  std::size_t pinnedBytes_ = 0;
  std::unordered_map<ChatMediaTarget, ChatMediaDisplayKey> pins_;
  std::list<ChatMediaDisplayKey> recency_;  // most recent first
  std::unordered_map<ChatMediaDisplayKey, Entry> entries_;
  std::unordered_map<ChatMediaDisplayKey, Pending> pending_;
  Deliver deliver_;
  // Last: its thread is joined before the state above goes.
  std::unique_ptr<MediaDecodePool> pool_;
};

}  // namespace brivel::chat
