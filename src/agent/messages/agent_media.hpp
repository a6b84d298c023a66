#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

struct StoredMediaBytes;

/// A piece of media at the engine's public boundary: where its data is, its media type as the
/// producer gave it, and optionally a file name. A plain value whose inline bytes are immutable
/// and shared by its copies, so that copying a message (into a session tree, a request or a
/// transcript) never copies an image. Media read from a stored history may keep its bytes in
/// the file, read back only where they are needed.
struct AgentMedia {
  /// Where the media's data is: a URL, stored as given, the bytes inline, or the bytes in
  /// the file the media was read from. A stored source is written and compared as the bytes
  /// it stands for.
  class Source {
   public:
    using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;
    enum class Kind { url, bytes, stored };

    static Source url(std::string url);
    static Source bytes(std::vector<uint8_t> bytes);
    static Source stored(StoredMediaBytes stored);

    /// An empty URL; exists so that readers can fill a value in place.
    Source() = default;

    [[nodiscard]] Kind kind() const noexcept;
    /// The URL when this is a `url` source, else null.
    [[nodiscard]] const std::string* urlIf() const noexcept;
    /// The bytes when this is a `bytes` source, else null.
    [[nodiscard]] const std::vector<uint8_t>* bytesIf() const noexcept;
    /// The buffer of a `bytes` source, for holders that keep the bytes beyond this value (a
    /// transcript's media), else null.
    [[nodiscard]] const SharedBytes* sharedBytesIf() const noexcept;
    /// Where the bytes are when this is a `stored` source, else null.
    [[nodiscard]] const StoredMediaBytes* storedIf() const noexcept;
    /// The bytes of a `bytes` or `stored` source, null for a URL. A stored source reads its
    /// file each time, so the transcript calls this on its decode thread; it throws
    /// StoredMediaError when the bytes can no longer be read.
    [[nodiscard]] SharedBytes loadBytes() const;
    /// As loadBytes, but null also for stored bytes that can no longer be read.
    [[nodiscard]] SharedBytes tryLoadBytes() const;

    /// URLs by canonical equivalence; bytes by content wherever they are, so that two sources
    /// standing for one place in one file are equal without reading it. Stored bytes that
    /// cannot be read equal nothing but their own place.
    friend bool operator==(const Source& left, const Source& right);

   private:
    struct Url {
      std::string value;
    };
    struct Bytes {
      SharedBytes value;
    };
    struct Stored {
      std::shared_ptr<const StoredMediaBytes> value;
    };
    explicit Source(std::variant<Url, Bytes, Stored> storage) : storage_(std::move(storage)) {}

    std::variant<Url, Bytes, Stored> storage_;
  };

  Source source{};
  std::string mediaType{};
  std::optional<std::string> filename{};

  friend bool operator==(const AgentMedia& left, const AgentMedia& right);
};

/// Stored bytes are written as the base64 text they were read from, the same as inline bytes
/// give; throws StoredMediaError when it can no longer be read.
void to_json(Json& json, const AgentMedia::Source& source);
/// Bytes that are not valid base64 fail as corrupted data.
void from_json(const Json& json, AgentMedia::Source& source);
void to_json(Json& json, const AgentMedia& media);
void from_json(const Json& json, AgentMedia& media);

}  // namespace brivel::agent
