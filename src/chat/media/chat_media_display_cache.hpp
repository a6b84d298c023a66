#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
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

/// The decoded display images of every open transcript. Each transcript
/// reaches it through a client of its own (a ChatMediaDisplayStore): rows pin entries per
/// client, decodes are asked for per client and handed back to every client that asked, and
/// closing a client lets go of all it held, so one transcript never unpins or drops what
/// another shows.
///
/// Turns the bytes of image parts into bitmaps sized for where they are shown, and remembers the
/// outcome per (kind, resource, request), failures included, so a row measured again at the
/// same size costs a map lookup. A row near a viewport holds its pixels through an entry it
/// pins, and pinned entries are never evicted: what the windows show, and the few rows either
/// side, always has its pixels, and costs what the windows' own pixels do. The entries nobody
/// pins are kept within a byte budget, least recently used going first, so that scrolling back
/// or opening a session again finds its images decoded.
///
/// Made by the app and handed to every transcript; tests and benchmarks make their own. Every
/// member may be called from any thread. Decodes of clients that asked for them off their
/// thread run one at a time on the cache's one pool thread, in the order they were asked for.
class ChatMediaDisplayCache {
 public:
  /// Decodes bytes into an asset for the request, or gives none for bytes that are no image.
  /// Called on the pool's thread or on the thread of the client asking, never under a lock.
  using Decoder = std::function<std::optional<ChatMediaDisplayAsset>(
      const ChatMediaResource::Bytes& bytes, const std::optional<std::string>& mediaType,
      ChatMediaDisplayRequest request)>;
  /// Hands a finished decode to its client's thread; called on the pool's thread, where it
  /// must not call back into the cache.
  using Deliver = std::function<void(MediaDecodeResult)>;
  using ClientID = uint64_t;

  /// About one screenshot at the largest box (3.3 MB), beyond what the rows pin. Rows pin their
  /// images a dozen rows before they come on screen, so an image scrolled back to is decoded
  /// again before it shows; what the budget keeps spares only that decode, and with ten windows
  /// open every megabyte here is one the app holds for images on no screen.
  static constexpr std::size_t kDefaultByteBudget = 4 * 1024 * 1024;

  /// With the default, images are decoded by MediaImageDecoder.
  explicit ChatMediaDisplayCache(Decoder decoder = {}, std::size_t byteBudget = kDefaultByteBudget);
  ~ChatMediaDisplayCache();
  ChatMediaDisplayCache(const ChatMediaDisplayCache&) = delete;
  ChatMediaDisplayCache& operator=(const ChatMediaDisplayCache&) = delete;

  /// A new client, which decodes inside asset() until it calls decodeOffThread().
  [[nodiscard]] ClientID open();
  /// Unpins every entry the client pins and drops its waiting decodes; once this returns, no
  /// result is delivered to it.
  void close(ClientID client);

  /// The display image of an image part that is available as bytes, decoded for a box of
  /// `targetDisplaySize` points at `backingScale`; none for other kinds, other states, a URL
  /// resource (never fetched here), bytes that are no image, and an image not decoded yet.
  ///
  /// For a client that decodes off its thread, an image without an outcome is queued for
  /// decoding when `requester` (the row asking) is given; a row far from the viewport passes none
  /// and reads the cache only. The requester pins the entry it gets (and unpins the one it held
  /// before), which then stays until the row lets go of it.
  [[nodiscard]] std::optional<ChatMediaDisplayAsset> asset(
      ClientID client, const ChatMedia& media, SizeF targetDisplaySize, double backingScale,
      const std::optional<ChatMediaTarget>& requester);
  /// Whether the part is an image whose outcome at that size the client waits for.
  [[nodiscard]] bool isDecoding(ClientID client, const ChatMedia& media, SizeF targetDisplaySize,
                                double backingScale) const;

  /// From now on the client's decodes run on the pool thread and `deliver` receives each result
  /// meant for it, with the client's rows that asked, in the order the decodes were asked for;
  /// it must hand the result to accept() on the client's thread.
  void decodeOffThread(ClientID client, Deliver deliver);
  /// Keeps a delivered result (it may have been evicted on its way) and gives the client's rows
  /// that asked for it, to be measured again.
  std::unordered_set<ChatMediaTarget> accept(MediaDecodeResult result);
  /// Drops the client's decodes that wait only for its rows outside `targets` (the rows near
  /// its viewport) and the pins of those rows; such a row asks again when it comes near.
  void keepDecodesFor(ClientID client, const std::unordered_set<ChatMediaTarget>& targets);

  /// What the cache holds: the pixel bytes, and a small fixed cost per remembered failure. Once
  /// asset() returns, what rows pin, the budget and at most the newest entry beyond it.
  [[nodiscard]] std::size_t cachedBytes() const;
  [[nodiscard]] std::size_t entryCount() const;
  /// The pixel bytes of the entries rows pin.
  [[nodiscard]] std::size_t pinnedBytes() const;

 private:
  struct Entry {
    std::optional<ChatMediaDisplayAsset> asset;  // none: the decode failed
    std::list<ChatMediaDisplayKey>::iterator recency;
    /// Pins of every client together.
    std::size_t pinCount = 0;
  };

  struct Pending {
    MediaDecodePool::JobID job = 0;
    std::unordered_map<ClientID, std::unordered_set<ChatMediaTarget>> requesters;
  };

  struct Client {
    Deliver deliver;  // empty: decodes inside asset()
    std::unordered_map<ChatMediaTarget, ChatMediaDisplayKey> pins;
  };

  // The helpers below run with mutex_ held.
  /// The entry's asset, or none when there is none yet.
  [[nodiscard]] std::optional<std::optional<ChatMediaDisplayAsset>> cached(
      Client& client, const ChatMediaDisplayKey& key,
      const std::optional<ChatMediaTarget>& requester);
  void insert(ChatMediaDisplayKey key, std::optional<ChatMediaDisplayAsset> asset);
  void evictOverBudget();
  void startDecode(ClientID client, const ChatMediaDisplayKey& key,
                   const ChatMediaTarget& requester);
  /// The asset of `entry` for `requester`: with its pixels when the requester pins it.
  [[nodiscard]] std::optional<ChatMediaDisplayAsset> handOut(
      Client& client, const ChatMediaDisplayKey& key, Entry& entry,
      const std::optional<ChatMediaTarget>& requester);
  void unpin(Client& client, const ChatMediaTarget& target);
  /// Drops the requesters of `client` that `isLeaving` picks, and the decodes nobody waits for.
  void dropRequesters(ClientID client,
                      const std::function<bool(const ChatMediaTarget&)>& isLeaving);
  /// On the pool's thread: keeps the outcome and hands it to each client that asked.
  void finish(MediaDecodeResult result);

  const Decoder decoder_;
  const std::size_t byteBudget_;
  // Held while results are handed to clients, and by close(), so that a closed client gets
  // none. Taken before mutex_, never while waiting for a decode.
  std::mutex deliveryMutex_;
  mutable std::mutex mutex_;
  std::size_t cachedBytes_ = 0;                               // guarded by mutex_
  std::size_t pinnedBytes_ = 0;                               // guarded by mutex_
  ClientID nextClient_ = 1;                                   // guarded by mutex_
  std::unordered_map<ClientID, Client> clients_;              // guarded by mutex_
  std::list<ChatMediaDisplayKey> recency_;                    // guarded by mutex_; newest first
  std::unordered_map<ChatMediaDisplayKey, Entry> entries_;    // guarded by mutex_
  std::unordered_map<ChatMediaDisplayKey, Pending> pending_;  // guarded by mutex_
  // Last: its thread, which calls finish(), is joined before the state above goes. Made when
  // the first client decodes off its thread.
  std::unique_ptr<MediaDecodePool> pool_;  // guarded by mutex_
};

}  // namespace brivel::chat
