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

/// A piece of media at the engine's public boundary: where its data is, its media type as the
/// producer gave it, and optionally a file name. A plain value whose inline bytes are immutable
/// and shared by its copies, so that copying a message (into a session tree, a request or a
/// transcript) never copies an image.
struct AgentMedia {
  /// Where the media's data is: a URL, stored as given, or the bytes inline.
  class Source {
   public:
    using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;
    enum class Kind { url, bytes };

    static Source url(std::string url);
    static Source bytes(std::vector<uint8_t> bytes);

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

    /// Same case and equal payload: URLs by canonical equivalence, bytes by content.
    friend bool operator==(const Source& left, const Source& right);

   private:
    struct Url {
      std::string value;
    };
    struct Bytes {
      SharedBytes value;
    };
    explicit Source(std::variant<Url, Bytes> storage) : storage_(std::move(storage)) {}

    std::variant<Url, Bytes> storage_;
  };

  Source source{};
  std::string mediaType{};
  std::optional<std::string> filename{};

  friend bool operator==(const AgentMedia& left, const AgentMedia& right);
};

void to_json(Json& json, const AgentMedia::Source& source);
/// Bytes that are not valid base64 fail as corrupted data.
void from_json(const Json& json, AgentMedia::Source& source);
void to_json(Json& json, const AgentMedia& media);
void from_json(const Json& json, AgentMedia& media);

}  // namespace brivel::agent
