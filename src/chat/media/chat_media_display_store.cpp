#include "chat/media/chat_media_display_store.hpp"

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

}  // namespace

ChatMediaDisplayStore::ChatMediaDisplayStore(Decoder decoder, std::size_t byteBudget)
    : decoder_(decoder ? std::move(decoder) : Decoder(&MediaImageDecoder::decode)),
      byteBudget_(byteBudget) {}

ChatMediaDisplayStore::ChatMediaDisplayStore(ChatMediaDisplayStore&&) noexcept = default;
ChatMediaDisplayStore& ChatMediaDisplayStore::operator=(ChatMediaDisplayStore&&) noexcept = default;
ChatMediaDisplayStore::~ChatMediaDisplayStore() = default;

std::optional<ChatMediaDisplayAsset> ChatMediaDisplayStore::asset(
    const ChatMedia& media, SizeF targetDisplaySize, double backingScale,
    const std::optional<ChatMediaTarget>& requester) {
  auto key = keyOf(media, targetDisplaySize, backingScale);
  if (!key) return std::nullopt;
  if (const auto found = entries_.find(*key); found != entries_.end()) {
    const auto dropped = found->second.droppedBytes;
    if (dropped == 0 || pinnedBytes_ + dropped > byteBudget_) {
      recency_.splice(recency_.begin(), recency_, found->second.recency);
      return handOut(found->first, found->second, requester);
    }
    // There is room now for the pixels that were let go: decode them again.
    recency_.erase(found->second.recency);
    entries_.erase(found);
  }
  const auto* bytes = key->resource.bytesIf();
  if (!bytes) {
    insert(std::move(*key), std::nullopt);
    return std::nullopt;
  }
  if (pool_) {
    if (requester) startDecode(*key, *requester);
    return std::nullopt;
  }
  auto decoded = decoder_(*bytes, *key->resource.mediaTypeIf(), key->request);
  insert(*key, std::move(decoded));
  const auto inserted = entries_.find(*key);
  return handOut(inserted->first, inserted->second, requester);
}

std::optional<ChatMediaDisplayAsset> ChatMediaDisplayStore::handOut(
    const ChatMediaDisplayKey& key, Entry& entry, const std::optional<ChatMediaTarget>& requester) {
  if (!entry.asset || !requester || entry.droppedBytes > 0) return entry.asset;
  if (const auto pinned = pins_.find(*requester); pinned != pins_.end() && pinned->second == key) {
    return entry.asset;
  }
  unpin(*requester);
  const auto cost = costOf(entry.asset);
  if (entry.pinCount == 0 && pinnedBytes_ + cost > byteBudget_) {
    // The rows near the viewport already hold the whole budget: this one shows its box.
    ChatMediaDisplayAsset sizesOnly = *entry.asset;
    sizesOnly.image.reset();
    return sizesOnly;
  }
  if (entry.pinCount++ == 0) pinnedBytes_ += cost;
  pins_.emplace(*requester, key);
  return entry.asset;
}

void ChatMediaDisplayStore::unpin(const ChatMediaTarget& target) {
  const auto pinned = pins_.find(target);
  if (pinned == pins_.end()) return;
  if (const auto found = entries_.find(pinned->second); found != entries_.end()) {
    if (--found->second.pinCount == 0) pinnedBytes_ -= costOf(found->second.asset);
  }
  pins_.erase(pinned);
}

bool ChatMediaDisplayStore::isDecoding(const ChatMedia& media, SizeF targetDisplaySize,
                                       double backingScale) const {
  const auto key = keyOf(media, targetDisplaySize, backingScale);
  return pool_ && key && key->resource.bytesIf() && !entries_.contains(*key);
}

void ChatMediaDisplayStore::decodeOffThread(Deliver deliver) {
  deliver_ = std::move(deliver);
  pool_ = std::make_unique<MediaDecodePool>();
}

void ChatMediaDisplayStore::startDecode(const ChatMediaDisplayKey& key,
                                        const ChatMediaTarget& requester) {
  auto& pending = pending_[key];
  pending.requesters.insert(requester);
  if (pending.job != 0) return;
  // The job holds copies only: the bytes are shared, never copied, and the store may be gone
  // by the time the result is delivered.
  pending.job = pool_->submit([decoder = decoder_, deliver = deliver_, key] {
    auto decoded = decoder(*key.resource.bytesIf(), *key.resource.mediaTypeIf(), key.request);
    deliver(MediaDecodeResult{key, std::move(decoded)});
  });
}

std::unordered_set<ChatMediaTarget> ChatMediaDisplayStore::accept(MediaDecodeResult result) {
  std::unordered_set<ChatMediaTarget> requesters;
  if (const auto found = pending_.find(result.key); found != pending_.end()) {
    requesters = std::move(found->second.requesters);
    pending_.erase(found);
  }
  // A decode dropped while it already ran still delivers; its outcome is as good as any.
  if (!entries_.contains(result.key)) insert(std::move(result.key), std::move(result.asset));
  return requesters;
}

void ChatMediaDisplayStore::keepDecodesFor(const std::unordered_set<ChatMediaTarget>& targets) {
  std::vector<ChatMediaTarget> leaving;
  for (const auto& [target, key] : pins_) {
    if (!targets.contains(target)) leaving.push_back(target);
  }
  for (const auto& target : leaving) unpin(target);
  // The entries they unpinned may go now.
  evictOverBudget();
  for (auto entry = pending_.begin(); entry != pending_.end();) {
    auto& pending = entry->second;
    std::erase_if(pending.requesters,
                  [&](const ChatMediaTarget& target) { return !targets.contains(target); });
    if (!pending.requesters.empty()) {
      ++entry;
      continue;
    }
    pool_->cancel(pending.job);
    entry = pending_.erase(entry);
  }
}

void ChatMediaDisplayStore::insert(ChatMediaDisplayKey key,
                                   std::optional<ChatMediaDisplayAsset> asset) {
  cachedBytes_ += costOf(asset);
  recency_.push_front(key);
  entries_.emplace(std::move(key), Entry{std::move(asset), recency_.begin()});
  evictOverBudget();
}

// Pinned entries stay (rows show their pixels), and so does the newest entry: the row asking is
// about to take it. When the pinned entries leave no room for the newest, it keeps only its
// sizes, so that the bound holds; the row shows its box, and the pixels are decoded again once
// there is room (not before, or each re-measure of that row would decode it again).
void ChatMediaDisplayStore::evictOverBudget() {
  auto candidate = recency_.end();
  while (cachedBytes_ > byteBudget_ && candidate != recency_.begin()) {
    --candidate;
    if (candidate == recency_.begin()) break;
    const auto found = entries_.find(*candidate);
    if (found->second.pinCount > 0) continue;
    cachedBytes_ -= costOf(found->second.asset);
    entries_.erase(found);
    candidate = recency_.erase(candidate);
  }
  if (cachedBytes_ <= byteBudget_ || recency_.empty()) return;
  auto& newest = entries_.find(recency_.front())->second;
  if (newest.pinCount > 0 || !newest.asset || !newest.asset->image) return;
  newest.droppedBytes = costOf(newest.asset);
  cachedBytes_ -= newest.droppedBytes;
  newest.asset->image.reset();
}

}  // namespace brivel::chat
