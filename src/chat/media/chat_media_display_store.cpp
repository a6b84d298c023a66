/*
 * Ties one client of a ChatMediaDisplayCache to an object's lifetime. Construction opens the
 * client, the calls in between are forwarded to the cache, and close() gives the client up. A null
 * cache_ marks a store that holds no client any more, so after a move the source may only be
 * destroyed or assigned to.
 */
#include "chat/media/chat_media_display_store.hpp"

#include <utility>

namespace brivel::chat {

ChatMediaDisplayStore::ChatMediaDisplayStore(Decoder decoder, std::size_t byteBudget)
    : ChatMediaDisplayStore(
          std::make_shared<ChatMediaDisplayCache>(std::move(decoder), byteBudget)) {}

// cache_ is declared before client_, so it is already set, and not null, when open() is called on
// it.
ChatMediaDisplayStore::ChatMediaDisplayStore(std::shared_ptr<ChatMediaDisplayCache> cache)
    : cache_(cache ? std::move(cache) : std::make_shared<ChatMediaDisplayCache>()),
      client_(cache_->open()) {}

// The id is merely copied: with other.cache_ left null, other's destructor closes nothing.
ChatMediaDisplayStore::ChatMediaDisplayStore(ChatMediaDisplayStore&& other) noexcept
    : cache_(std::move(other.cache_)), client_(other.client_) {}

ChatMediaDisplayStore& ChatMediaDisplayStore::operator=(ChatMediaDisplayStore&& other) noexcept {
  if (this == &other) return *this;
  // Must come before client_ is overwritten, or the id needed to close the old client would be
  // lost.
  close();
  cache_ = std::move(other.cache_);
  client_ = other.client_;
  return *this;
}

ChatMediaDisplayStore::~ChatMediaDisplayStore() { close(); }

void ChatMediaDisplayStore::close() noexcept {
  if (cache_) cache_->close(client_);
  cache_.reset();
}

std::optional<ChatMediaDisplayAsset> ChatMediaDisplayStore::asset(
    const ChatMedia& media, SizeF targetDisplaySize, double backingScale,
    const std::optional<ChatMediaTarget>& requester) {
  return cache_->asset(client_, media, targetDisplaySize, backingScale, requester);
}

bool ChatMediaDisplayStore::isDecoding(const ChatMedia& media, SizeF targetDisplaySize,
                                       double backingScale) const {
  return cache_->isDecoding(client_, media, targetDisplaySize, backingScale);
}

void ChatMediaDisplayStore::decodeOffThread(Deliver deliver) {
  cache_->decodeOffThread(client_, std::move(deliver));
}

std::unordered_set<ChatMediaTarget> ChatMediaDisplayStore::accept(MediaDecodeResult result) {
  return cache_->accept(std::move(result));
}

void ChatMediaDisplayStore::keepDecodesFor(const std::unordered_set<ChatMediaTarget>& targets) {
  cache_->keepDecodesFor(client_, targets);
}

}  // namespace brivel::chat
