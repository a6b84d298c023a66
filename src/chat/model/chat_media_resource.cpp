/*
 * Holds one of three forms of a medium in a variant, and compares and hashes them without reading
 * a stored file. The accessors return null for a form they do not serve, and equality and the hash
 * use that to pick their branch. loadBytes hands out the shared buffer or asks the stored source
 * for its bytes.
 */
#include "chat/model/chat_media_resource.hpp"

#include <algorithm>
#include <cassert>
#include <string_view>
#include <utility>

#include "agent/messages/stored_media_bytes.hpp"

namespace brivel::chat {

ChatMediaResource ChatMediaResource::url(std::string url) {
  return ChatMediaResource(Url{std::move(url)});
}

ChatMediaResource ChatMediaResource::bytes(Bytes bytes, std::string mediaType) {
  // Equality and the hash dereference the buffer without testing it, so this must hold from
  // construction on.
  assert(bytes && "a bytes resource needs a buffer");
  return ChatMediaResource(InMemory{std::move(bytes), std::move(mediaType)});
}

ChatMediaResource ChatMediaResource::stored(agent::AgentMedia::Source source,
                                            std::string mediaType) {
  assert(source.storedIf() && "a stored resource needs a stored source");
  return ChatMediaResource(InStore{std::move(source), std::move(mediaType)});
}

ChatMediaResource::Kind ChatMediaResource::kind() const noexcept {
  if (std::holds_alternative<Url>(value_)) return Kind::url;
  // Whatever is neither Url nor InMemory counts as stored, so a new alternative needs its own test
  // here.
  return std::holds_alternative<InMemory>(value_) ? Kind::bytes : Kind::stored;
}

// The pointer reaches into value_, so it must not outlive this resource.
const std::string* ChatMediaResource::urlIf() const noexcept {
  const auto* url = std::get_if<Url>(&value_);
  return url ? &url->url : nullptr;
}

const ChatMediaResource::Bytes* ChatMediaResource::bytesIf() const noexcept {
  const auto* inMemory = std::get_if<InMemory>(&value_);
  return inMemory ? &inMemory->bytes : nullptr;
}

const agent::StoredMediaBytes* ChatMediaResource::storedIf() const noexcept {
  const auto* inStore = std::get_if<InStore>(&value_);
  return inStore ? inStore->source.storedIf() : nullptr;
}

const std::string* ChatMediaResource::mediaTypeIf() const noexcept {
  if (const auto* inMemory = std::get_if<InMemory>(&value_)) return &inMemory->mediaType;
  const auto* inStore = std::get_if<InStore>(&value_);
  return inStore ? &inStore->mediaType : nullptr;
}

ChatMediaResource::Bytes ChatMediaResource::loadBytes() const {
  if (const auto* inMemory = std::get_if<InMemory>(&value_)) return inMemory->bytes;
  const auto* inStore = std::get_if<InStore>(&value_);
  return inStore ? inStore->source.tryLoadBytes() : nullptr;
}

bool operator==(const ChatMediaResource& left, const ChatMediaResource& right) {
  // Past this check both sides hold the same form, so a non-null accessor on the left means a
  // non-null one on the right.
  if (left.kind() != right.kind()) return false;
  if (const auto* url = left.urlIf()) return *url == *right.urlIf();
  if (*left.mediaTypeIf() != *right.mediaTypeIf()) return false;
  if (const auto* stored = left.storedIf()) return *stored == *right.storedIf();
  const auto& leftBytes = *left.bytesIf();
  const auto& rightBytes = *right.bytesIf();
  // Copies share one buffer, so the common case costs no byte comparison.
  return leftBytes == rightBytes || *leftBytes == *rightBytes;
}

}  // namespace brivel::chat

std::size_t std::hash<brivel::chat::ChatMediaResource>::operator()(
    const brivel::chat::ChatMediaResource& resource) const {
  constexpr auto kMixer = 0x9e3779b97f4a7c15ULL;
  const std::hash<std::string_view> hashText;
  if (const auto* url = resource.urlIf()) return hashText(*url);
  // The shift keeps two equal texts from cancelling under XOR: bytes that spell their own media
  // type would otherwise leave only the size term.
  const auto mediaType = hashText(*resource.mediaTypeIf()) << 1;
  if (const auto* stored = resource.storedIf()) {
    return hashText(stored->path.native()) ^ (stored->offset * kMixer) ^ mediaType;
  }
  // Enough of the bytes to tell previews apart without reading a whole file per lookup.
  constexpr std::size_t kHashedPrefixBytes = 256;
  const auto& bytes = **resource.bytesIf();
  const std::string_view prefix(reinterpret_cast<const char*>(bytes.data()),
                                std::min(bytes.size(), kHashedPrefixBytes));
  // Two buffers of 1000 and 2000 bytes with the same first 256 still differ through the size term.
  // With equal sizes they share a hash, and equality tells them apart.
  return hashText(prefix) ^ (bytes.size() * kMixer) ^ mediaType;
}
