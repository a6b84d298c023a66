#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "agent/messages/agent_media.hpp"

namespace brivel::chat {

/// Where a medium's bytes are: a URL, held as the text it was given in, the bytes in memory
/// with the media type that describes them, or the bytes left in the stored history they were
/// read from, with their media type. The bytes are one immutable buffer that every copy
/// shares, so copying a resource (and every message or timeline holding it) never copies them.
/// An immutable value, safe to read on any thread; only loadBytes touches the disk.
class ChatMediaResource {
 public:
  using Bytes = std::shared_ptr<const std::vector<uint8_t>>;
  enum class Kind { url, bytes, stored };

  static ChatMediaResource url(std::string url);
  /// `bytes` must not be null.
  static ChatMediaResource bytes(Bytes bytes, std::string mediaType);
  /// `source` must be a stored source.
  static ChatMediaResource stored(agent::AgentMedia::Source source, std::string mediaType);

  [[nodiscard]] Kind kind() const noexcept;
  /// The URL text of a `url` resource, else null.
  [[nodiscard]] const std::string* urlIf() const noexcept;
  /// The shared buffer of a `bytes` resource, else null.
  [[nodiscard]] const Bytes* bytesIf() const noexcept;
  /// Where the bytes of a `stored` resource are, else null.
  [[nodiscard]] const agent::StoredMediaBytes* storedIf() const noexcept;
  /// The media type of a `bytes` or `stored` resource, else null.
  [[nodiscard]] const std::string* mediaTypeIf() const noexcept;
  /// The bytes of a `bytes` or `stored` resource; null for a URL, and for stored bytes that
  /// can no longer be read (a preview shows those as it shows bytes that do not decode). A
  /// stored resource reads its file each time: the transcript reads on its decode thread, and
  /// only the image viewer reads on the GUI thread, the one image the user opened.
  [[nodiscard]] Bytes loadBytes() const;

  /// Same case and media type; URLs by text, bytes by content wherever they are stored, stored
  /// bytes by their place, so that comparing never reads a file.
  friend bool operator==(const ChatMediaResource& left, const ChatMediaResource& right);

 private:
  struct Url {
    std::string url;
  };
  struct InMemory {
    Bytes bytes;
    std::string mediaType;
  };
  struct InStore {
    agent::AgentMedia::Source source;
    std::string mediaType;
  };
  explicit ChatMediaResource(std::variant<Url, InMemory, InStore> value)
      : value_(std::move(value)) {}

  std::variant<Url, InMemory, InStore> value_;
};

}  // namespace brivel::chat

/// A key for caches of decoded previews: the case, the URL, the byte count with a bounded
/// prefix of the bytes, or the stored bytes' place, and the media type; consistent with
/// equality.
template <>
struct std::hash<brivel::chat::ChatMediaResource> {
  [[nodiscard]] std::size_t operator()(const brivel::chat::ChatMediaResource& resource) const;
};
