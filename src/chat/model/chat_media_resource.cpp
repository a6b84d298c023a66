#include "chat/model/chat_media_resource.hpp"

#include <algorithm>
#include <cassert>
#include <string_view>
#include <utility>

namespace brivel::chat {

ChatMediaResource ChatMediaResource::url(std::string url) {
  return ChatMediaResource(Url{std::move(url)});
}

ChatMediaResource ChatMediaResource::bytes(Bytes bytes, std::string mediaType) {
  assert(bytes && "a bytes resource needs a buffer");
  return ChatMediaResource(InMemory{std::move(bytes), std::move(mediaType)});
}

ChatMediaResource::Kind ChatMediaResource::kind() const noexcept {
  return std::holds_alternative<Url>(value_) ? Kind::url : Kind::bytes;
}

const std::string* ChatMediaResource::urlIf() const noexcept {
  const auto* url = std::get_if<Url>(&value_);
  return url ? &url->url : nullptr;
}

const ChatMediaResource::Bytes* ChatMediaResource::bytesIf() const noexcept {
  const auto* inMemory = std::get_if<InMemory>(&value_);
  return inMemory ? &inMemory->bytes : nullptr;
}

const std::string* ChatMediaResource::mediaTypeIf() const noexcept {
  const auto* inMemory = std::get_if<InMemory>(&value_);
  return inMemory ? &inMemory->mediaType : nullptr;
}

bool operator==(const ChatMediaResource& left, const ChatMediaResource& right) {
  if (left.kind() != right.kind()) return false;
  if (const auto* url = left.urlIf()) return *url == *right.urlIf();
  if (*left.mediaTypeIf() != *right.mediaTypeIf()) return false;
  const auto& leftBytes = *left.bytesIf();
  const auto& rightBytes = *right.bytesIf();
  // Copies share one buffer, so the common case costs no byte comparison.
  return leftBytes == rightBytes || *leftBytes == *rightBytes;
}

}  // namespace brivel::chat

std::size_t std::hash<brivel::chat::ChatMediaResource>::operator()(
    const brivel::chat::ChatMediaResource& resource) const {
  // Enough of the bytes to tell previews apart without reading a whole file per lookup.
  constexpr std::size_t kHashedPrefixBytes = 256;
  const std::hash<std::string_view> hashText;
  if (const auto* url = resource.urlIf()) return hashText(*url);
  const auto& bytes = **resource.bytesIf();
  const std::string_view prefix(reinterpret_cast<const char*>(bytes.data()),
                                std::min(bytes.size(), kHashedPrefixBytes));
  const auto contents = hashText(prefix) ^ (bytes.size() * 0x9e3779b97f4a7c15ULL);
  return contents ^ (hashText(*resource.mediaTypeIf()) << 1);
}
