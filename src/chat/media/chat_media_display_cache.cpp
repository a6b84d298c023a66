#include "chat/media/chat_media_display_cache.hpp"

#include <utility>
#include <vector>

#include "chat/media/media_image_decoder.hpp"

namespace brivel::chat {
namespace {

// What a remembered failure counts against the budget, so that failures are bounded too.
constexpr std::size_t kFailureCost = 256;

std::size_t costOf(const std::optional<ChatMediaDisplayAsset>& asset) {
  return asset ? asset->byteCount() : kFailureCost;
}

std::optional<ChatMediaDisplayKey> keyOf(const ChatMedia& media, SizeF targetDisplaySize,
                                         double backingScale) {
  if (media.kind != ChatMediaKind::image) return std::nullopt;
  const auto* available = media.state.getIf<ChatMediaState::Available>();
  if (!available) return std::nullopt;
  return ChatMediaDisplayKey{media.kind, available->resource,
                             ChatMediaDisplayRequest::forTarget(targetDisplaySize, backingScale)};
}

bool hasBytes(const ChatMediaDisplayKey& key) {
  return key.resource.kind() != ChatMediaResource::Kind::url;
}

// Stored bytes are read here, on the thread that decodes; bytes that can no longer be read
// fail as undecodable bytes do, and the row shows its broken image.
std::optional<ChatMediaDisplayAsset> decodeKey(const ChatMediaDisplayCache::Decoder& decoder,
                                               const ChatMediaDisplayKey& key) {
  const auto bytes = key.resource.loadBytes();
  if (!bytes) return std::nullopt;
  return decoder(bytes, *key.resource.mediaTypeIf(), key.request);
}

}  // namespace

ChatMediaDisplayCache::ChatMediaDisplayCache(Decoder decoder, std::size_t byteBudget)
    : decoder_(decoder ? std::move(decoder) : Decoder(&MediaImageDecoder::decode)),
      byteBudget_(byteBudget) {}

// The pool goes first (declared last): the decode it runs finishes into the state still here.
ChatMediaDisplayCache::~ChatMediaDisplayCache() = default;

ChatMediaDisplayCache::ClientID ChatMediaDisplayCache::open() {
  std::scoped_lock lock(mutex_);
  const auto client = nextClient_++;
  clients_.emplace(client, Client{});
  return client;
}

void ChatMediaDisplayCache::close(ClientID client) {
  std::scoped_lock delivery(deliveryMutex_);
  std::scoped_lock lock(mutex_);
  const auto found = clients_.find(client);
  if (found == clients_.end()) return;
  std::vector<ChatMediaTarget> pinned;
  for (const auto& [target, key] : found->second.pins) pinned.push_back(target);
  for (const auto& target : pinned) unpin(found->second, target);
  dropRequesters(client, [](const ChatMediaTarget&) { return true; });
  clients_.erase(found);
  // What it alone pinned may go now.
  evictOverBudget();
}

std::optional<ChatMediaDisplayAsset> ChatMediaDisplayCache::asset(
    ClientID clientID, const ChatMedia& media, SizeF targetDisplaySize, double backingScale,
    const std::optional<ChatMediaTarget>& requester) {
  auto key = keyOf(media, targetDisplaySize, backingScale);
  if (!key) return std::nullopt;
  std::unique_lock lock(mutex_);
  if (auto found = cached(clients_.at(clientID), *key, requester)) return std::move(*found);
  if (!hasBytes(*key)) {
    insert(std::move(*key), std::nullopt);
    return std::nullopt;
  }
  if (clients_.at(clientID).deliver) {
    if (requester) startDecode(clientID, *key, *requester);
    return std::nullopt;
  }
  lock.unlock();
  auto decoded = decodeKey(decoder_, *key);
  lock.lock();
  // Another client may have kept the same image meanwhile; its outcome is as good.
  if (!entries_.contains(*key)) insert(*key, std::move(decoded));
  const auto inserted = entries_.find(*key);
  return handOut(clients_.at(clientID), inserted->first, inserted->second, requester);
}

std::optional<std::optional<ChatMediaDisplayAsset>> ChatMediaDisplayCache::cached(
    Client& client, const ChatMediaDisplayKey& key,
    const std::optional<ChatMediaTarget>& requester) {
  const auto found = entries_.find(key);
  if (found == entries_.end()) return std::nullopt;
  recency_.splice(recency_.begin(), recency_, found->second.recency);
  return handOut(client, found->first, found->second, requester);
}

std::optional<ChatMediaDisplayAsset> ChatMediaDisplayCache::handOut(
    Client& client, const ChatMediaDisplayKey& key, Entry& entry,
    const std::optional<ChatMediaTarget>& requester) {
  if (!entry.asset || !requester) return entry.asset;
  if (const auto pinned = client.pins.find(*requester);
      pinned != client.pins.end() && pinned->second == key) {
    return entry.asset;
  }
  unpin(client, *requester);
  if (entry.pinCount++ == 0) pinnedBytes_ += costOf(entry.asset);
  client.pins.emplace(*requester, key);
  return entry.asset;
}

void ChatMediaDisplayCache::unpin(Client& client, const ChatMediaTarget& target) {
  const auto pinned = client.pins.find(target);
  if (pinned == client.pins.end()) return;
  if (const auto found = entries_.find(pinned->second); found != entries_.end()) {
    if (--found->second.pinCount == 0) pinnedBytes_ -= costOf(found->second.asset);
  }
  client.pins.erase(pinned);
}

bool ChatMediaDisplayCache::isDecoding(ClientID client, const ChatMedia& media,
                                       SizeF targetDisplaySize, double backingScale) const {
  const auto key = keyOf(media, targetDisplaySize, backingScale);
  if (!key || !hasBytes(*key)) return false;
  std::scoped_lock lock(mutex_);
  return clients_.at(client).deliver && !entries_.contains(*key);
}

void ChatMediaDisplayCache::decodeOffThread(ClientID client, Deliver deliver) {
  std::scoped_lock lock(mutex_);
  clients_.at(client).deliver = std::move(deliver);
  if (!pool_) pool_ = std::make_unique<MediaDecodePool>();
}

// The pool's own mutex is a leaf (the pool never calls out while it holds it), so submitting
// and cancelling under mutex_ cannot deadlock.
void ChatMediaDisplayCache::startDecode(ClientID client, const ChatMediaDisplayKey& key,
                                        const ChatMediaTarget& requester) {
  auto& pending = pending_[key];
  pending.requesters[client].insert(requester);
  if (pending.job != 0) return;
  // The bytes are shared, never copied; the pool is joined before the cache goes.
  pending.job = pool_->submit([this, key] {
    auto decoded = decodeKey(decoder_, key);
    finish(MediaDecodeResult{key, std::move(decoded), {}});
  });
}

void ChatMediaDisplayCache::finish(MediaDecodeResult result) {
  std::vector<std::pair<Deliver, std::unordered_set<ChatMediaTarget>>> deliveries;
  std::scoped_lock delivery(deliveryMutex_);
  {
    std::scoped_lock lock(mutex_);
    if (const auto found = pending_.find(result.key); found != pending_.end()) {
      // A decode asked for again after this one was dropped while it ran waits behind it; this
      // outcome serves its rows too.
      pool_->cancel(found->second.job);
      for (auto& [client, targets] : found->second.requesters) {
        deliveries.emplace_back(clients_.at(client).deliver, std::move(targets));
      }
      pending_.erase(found);
    }
    // Kept here too, so that a client asking before the ones waiting took it finds it. A decode
    // dropped while it already ran still lands; its outcome is as good as any.
    if (!entries_.contains(result.key)) insert(result.key, result.asset);
  }
  for (auto& [deliver, targets] : deliveries) {
    deliver(MediaDecodeResult{result.key, result.asset, std::move(targets)});
  }
}

std::unordered_set<ChatMediaTarget> ChatMediaDisplayCache::accept(MediaDecodeResult result) {
  std::scoped_lock lock(mutex_);
  if (!entries_.contains(result.key)) insert(std::move(result.key), std::move(result.asset));
  return std::move(result.requesters);
}

void ChatMediaDisplayCache::keepDecodesFor(ClientID clientID,
                                           const std::unordered_set<ChatMediaTarget>& targets) {
  std::scoped_lock lock(mutex_);
  auto& client = clients_.at(clientID);
  std::vector<ChatMediaTarget> leaving;
  for (const auto& [target, key] : client.pins) {
    if (!targets.contains(target)) leaving.push_back(target);
  }
  for (const auto& target : leaving) unpin(client, target);
  // The entries they unpinned may go now.
  evictOverBudget();
  dropRequesters(clientID,
                 [&](const ChatMediaTarget& target) { return !targets.contains(target); });
}

void ChatMediaDisplayCache::dropRequesters(
    ClientID client, const std::function<bool(const ChatMediaTarget&)>& isLeaving) {
  for (auto entry = pending_.begin(); entry != pending_.end();) {
    auto& requesters = entry->second.requesters;
    if (const auto own = requesters.find(client); own != requesters.end()) {
      std::erase_if(own->second, isLeaving);
      if (own->second.empty()) requesters.erase(own);
    }
    if (!requesters.empty()) {
      ++entry;
      continue;
    }
    pool_->cancel(entry->second.job);
    entry = pending_.erase(entry);
  }
}

std::size_t ChatMediaDisplayCache::cachedBytes() const {
  std::scoped_lock lock(mutex_);
  return cachedBytes_;
}

std::size_t ChatMediaDisplayCache::entryCount() const {
  std::scoped_lock lock(mutex_);
  return entries_.size();
}

std::size_t ChatMediaDisplayCache::pinnedBytes() const {
  std::scoped_lock lock(mutex_);
  return pinnedBytes_;
}

void ChatMediaDisplayCache::insert(ChatMediaDisplayKey key,
                                   std::optional<ChatMediaDisplayAsset> asset) {
  cachedBytes_ += costOf(asset);
  recency_.push_front(key);
  entries_.emplace(std::move(key), Entry{std::move(asset), recency_.begin()});
  evictOverBudget();
}

// Pinned entries stay (rows show their pixels), and so does the newest entry: the row asking is
// about to take it.
void ChatMediaDisplayCache::evictOverBudget() {
  auto candidate = recency_.end();
  while (cachedBytes_ - pinnedBytes_ > byteBudget_ && candidate != recency_.begin()) {
    --candidate;
    if (candidate == recency_.begin()) break;
    const auto found = entries_.find(*candidate);
    if (found->second.pinCount > 0) continue;
    cachedBytes_ -= costOf(found->second.asset);
    entries_.erase(found);
    candidate = recency_.erase(candidate);
  }
}

}  // namespace brivel::chat
