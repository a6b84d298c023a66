#include "chat/media/chat_media_display_store.hpp"

#include <utility>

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
    recency_.splice(recency_.begin(), recency_, found->second.recency);
    return found->second.asset;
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
  insert(std::move(*key), decoded);
  return decoded;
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

// The newest entry stays even when it alone is over the budget: the row asking holds it anyway.
void ChatMediaDisplayStore::evictOverBudget() {
  while (cachedBytes_ > byteBudget_ && recency_.size() > 1) {
    const auto found = entries_.find(recency_.back());
    cachedBytes_ -= costOf(found->second.asset);
    entries_.erase(found);
    recency_.pop_back();
  }
}

}  // namespace brivel::chat
