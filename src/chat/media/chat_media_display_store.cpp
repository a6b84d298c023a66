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

}  // namespace

ChatMediaDisplayStore::ChatMediaDisplayStore(Decoder decoder, std::size_t byteBudget)
    : decoder_(decoder ? std::move(decoder) : Decoder(&MediaImageDecoder::decode)),
      byteBudget_(byteBudget) {}

std::optional<ChatMediaDisplayAsset> ChatMediaDisplayStore::asset(const ChatMedia& media,
                                                                  SizeF targetDisplaySize,
                                                                  double backingScale) {
  if (media.kind != ChatMediaKind::image) return std::nullopt;
  const auto* available = media.state.getIf<ChatMediaState::Available>();
  if (!available) return std::nullopt;
  ChatMediaDisplayKey key{media.kind, available->resource,
                          ChatMediaDisplayRequest::forTarget(targetDisplaySize, backingScale)};
  if (const auto found = entries_.find(key); found != entries_.end()) {
    recency_.splice(recency_.begin(), recency_, found->second.recency);
    return found->second.asset;
  }
  std::optional<ChatMediaDisplayAsset> decoded;
  if (const auto* bytes = key.resource.bytesIf()) {
    decoded = decoder_(*bytes, *key.resource.mediaTypeIf(), key.request);
  }
  insert(std::move(key), decoded);
  return decoded;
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
