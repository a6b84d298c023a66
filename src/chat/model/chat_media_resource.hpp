#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace brivel::chat {

/// Where a medium's bytes are: a URL, held as the text it was given in, or the bytes in
/// memory with the media type that describes them. The bytes are one immutable buffer that
/// every copy shares, so copying a resource (and every message or timeline holding it) never
/// copies them. An immutable value, safe to read on any thread.
class ChatMediaResource {
 public:
  using Bytes = std::shared_ptr<const std::vector<uint8_t>>;
  enum class Kind { url, bytes };

  static ChatMediaResource url(std::string url);
  /// `bytes` must not be null.
  static ChatMediaResource bytes(Bytes bytes, std::string mediaType);

  [[nodiscard]] Kind kind() const noexcept;
  /// The URL text of a `url` resource, else null.
  [[nodiscard]] const std::string* urlIf() const noexcept;
  /// The shared buffer of a `bytes` resource, else null.
  [[nodiscard]] const Bytes* bytesIf() const noexcept;
  /// The media type of a `bytes` resource, else null.
  [[nodiscard]] const std::string* mediaTypeIf() const noexcept;

  /// Same case; URLs by text, bytes by content wherever they are stored, media types by text.
  friend bool operator==(const ChatMediaResource& left, const ChatMediaResource& right);

 private:
  struct Url {
    std::string url;
  };
  struct InMemory {
    Bytes bytes;
    std::string mediaType;
  };
  explicit ChatMediaResource(std::variant<Url, InMemory> value) : value_(std::move(value)) {}

  std::variant<Url, InMemory> value_;
};

}  // namespace brivel::chat

/// A key for caches of decoded previews: the case, the URL or the byte count with a bounded
/// prefix of the bytes, and the media type; consistent with equality.
template <>
struct std::hash<brivel::chat::ChatMediaResource> {
  [[nodiscard]] std::size_t operator()(const brivel::chat::ChatMediaResource& resource) const;
};
